#pragma once

#include <QtTest>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "configvalues.h"
#include "corvane.h"
#include "guistall.h"
#include "inputui.h"
#include "item.h"
#include "lab.h"
#include "testpaths.h"
#include "windowdriver.h"

// The window of a fault lab test, with all lab devices listed, and what its tests share: reading
// back a device's values, waiting until a selected device has been read, measuring the GUI thread's
// stalls around each fault.
// A test class derives from it and calls setUp, tearDown, begin and end from its initTestCase,
// cleanupTestCase, init and cleanup.
class FaultLabWindow : public QObject
{
protected:
    void setUp()
    {
        QVERIFY(TestPaths::useTemporaryAppData(m_appData));
        m_lab = Lab::current();
        QVERIFY(m_lab);
        m_mirel = m_lab->addresses(QStringLiteral("MIREL"));
        m_path = qgetenv("PATH");
        m_window = new Corvane;
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        for (const QString &ip : m_mirel)
            QTRY_VERIFY_WITH_TIMEOUT(device(ip), 120000);
    }
    void tearDown() { delete m_window; }
    void begin() { m_meter.start(); }
    void end()
    {
        qputenv("PATH", m_path);
        for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
            QTest::qWait(50);
        }
        m_meter.stop();
    }

    template <typename T> T *child(const char *name) const
    {
        T *w = m_window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    Item *device(const QString &ip) const { return WindowDriver::deviceItem(m_window, ip); }
    QString readBack(const QString &ip, const QString &param) const
    {
        QString out;
        m_lab->ctl({ "get", ip, param }, &out);
        return out.section(' ', 1).trimmed();
    }
    // Every configuration parameter of the device has been read and stored on its row.
    bool allRead(const QString &ip) const
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &p : ConfigValues::configParams(true))
                    if (!device(ip) || !device(ip)->value(p.toUtf8().constData()).isValid())
                        return false;
                return true;
            },
            30000);
    }
    // Selects the device and waits until its whole configuration is in the form.
    bool selectAndRead(const QString &ip)
    {
        return WindowDriver::selectDevice(m_window, ip) && allRead(ip)
            && QTest::qWaitFor(
                [&] { return child<Inputui>("eParam_NDIName")->text() == readBack(ip, "eParam_NDIName"); }, 10000);
    }
    // The longest stall allowed: 100 ms, longer only in a build known to run the code slower.
    static constexpr qint64 kStallBoundMs = 100 * CORVANE_BUILD_SLOWDOWN;

    // What every status message of the device carries: its name.
    QString statusMarker(const QString &ip) const
    {
        return QStringLiteral("\"device\":\"%1\"").arg(readBack(ip, "eParam_DeviceName"));
    }
    // Selects and reads the device, then waits until its status messages show in the Stream area.
    bool selectAndHear(const QString &ip)
    {
        const QString marker = statusMarker(ip);
        auto *stream = child<QPlainTextEdit>("plainTextEdit_Stream");
        return selectAndRead(ip) && QTest::qWaitFor([&] { return stream->toPlainText().contains(marker); }, 15000);
    }

    // Ends the stall measurement begun by init() or a later m_meter.start().
    void checkStall(const char *what)
    {
        m_meter.stop();
        qInfo(
            "%s: longest stall %lld ms (%lld ms with waits for a core)", what, m_meter.longest(), m_meter.longestRaw());
        QVERIFY2(m_meter.longest() < kStallBoundMs,
            qPrintable(QStringLiteral("%1 stalled %2 ms (bound %3 ms)").arg(what).arg(m_meter.longest()).arg(kStallBoundMs)));
    }

    Lab *m_lab = nullptr;
    Corvane *m_window = nullptr;
    QTemporaryDir m_appData;
    QStringList m_mirel;
    GuiStallMeter m_meter;
    QByteArray m_path;
};
