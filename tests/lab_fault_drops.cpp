#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "faultlabwindow.h"
#include "modalanswerer.h"

// Devices that drop off the network while the user works with them and come back: no crash, no
// stall of the GUI thread over 100 ms, no failure shown as success, the device usable once back.
class lab_fault_drops : public FaultLabWindow
{
    Q_OBJECT

private slots:
    void initTestCase() { setUp(); }
    void cleanupTestCase() { tearDown(); }
    void init() { begin(); }
    void cleanup() { end(); }
    void dropDuringSave();
    void dropDuringRecording();
    void dropDuringSelection();
    void dropDuringStatusSession();
    void switchAwayWhileConnecting();
};

void lab_fault_drops::dropDuringSave()
{
    const QString ip = m_mirel.at(0);
    QVERIFY(selectAndRead(ip));
    m_meter.start();
    const int from = m_lab->requests().size();
    ModalAnswerer answerer;
    // The device goes once the save's first write has reached it.
    QTimer::singleShot(0, this, [&] {
        m_lab->waitForRequest(
            [&](const QJsonObject &r) { return r.value("device") == ip && r.value("method") == "POST"; }, 10000, from);
        m_lab->ctl({ "offline", ip });
    });
    child<QAbstractButton>("save")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.shown.isEmpty(), 120000);
    QCOMPARE(answerer.shown, QStringList { QStringLiteral("设置参数部分失败,请检查MIREL网络状态后重试.") });
    QVERIFY(m_lab->requests(ip, "/config").size() > 0);
    checkStall("save");
    // The save gives up within seconds now, before the status poll has seen the device go.
    QTRY_VERIFY_WITH_TIMEOUT(!device(ip)->value("online").toBool(), 30000);
    // Back on the network, the status poll shows it online and reads it again.
    QVERIFY(m_lab->ctl({ "set", ip, "eParam_NDIName", "Back-After-Save" }));
    QVERIFY(m_lab->ctl({ "online", ip }));
    QTRY_VERIFY_WITH_TIMEOUT(device(ip)->value("online").toBool(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(child<Inputui>("eParam_NDIName")->text(), QStringLiteral("Back-After-Save"), 30000);
}

void lab_fault_drops::dropDuringRecording()
{
    // The running time comes from the Stream channel: when the channel drops, it goes back to zero
    // instead of standing still at the last time it was told.
    const QString ip = m_mirel.at(1);
    QVERIFY(selectAndRead(ip));
    auto *recode = child<QCheckBox>("recode");
    auto *time = child<QLabel>("recodeTime");
    QVERIFY(!recode->isChecked());
    recode->click();
    QTRY_VERIFY_WITH_TIMEOUT(!device(ip)->value("recodefilename").toString().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QTime::fromString(time->text(), "hh:mm:ss.zzz") > QTime(0, 0, 0, 500), 15000);
    m_meter.start();
    QVERIFY(m_lab->ctl({ "offline", ip }));
    QTRY_COMPARE_WITH_TIMEOUT(time->text(), QStringLiteral("00:00:00.000"), 10000);
    QTest::qWait(1500); // nothing brings a stale time back while it is away
    QCOMPARE(time->text(), QStringLiteral("00:00:00.000"));
    checkStall("recording");
    QVERIFY(m_lab->ctl({ "online", ip }));
    // Back again, the device is still recording and the channel shows its time again.
    QTRY_VERIFY_WITH_TIMEOUT(QTime::fromString(time->text(), "hh:mm:ss.zzz") > QTime(0, 0, 1), 20000);
    ModalAnswerer answerer;
    recode->click();
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.shown.isEmpty(), 10000);
    QVERIFY(!recode->isChecked());
}

void lab_fault_drops::dropDuringSelection()
{
    // Selected while it is gone: the reads fail, the form keeps what it showed; once the device is
    // back the poll reads it again and the form follows.
    const QString ip = m_mirel.at(2);
    auto *name = child<Inputui>("eParam_NDIName");
    QVERIFY(m_lab->ctl({ "set", ip, "eParam_NDIName", "Selected-While-Away" }));
    const QString shown = name->text();
    QVERIFY(shown != readBack(ip, "eParam_NDIName"));
    QVERIFY(m_lab->ctl({ "offline", ip }));
    m_meter.start();
    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    QTest::qWait(3000);
    QCOMPARE(name->text(), shown);
    checkStall("selection");
    QTRY_VERIFY_WITH_TIMEOUT(!device(ip)->value("online").toBool(), 30000);
    QVERIFY(m_lab->ctl({ "online", ip }));
    QTRY_VERIFY_WITH_TIMEOUT(device(ip)->value("online").toBool(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(name->text(), readBack(ip, "eParam_NDIName"), 30000);
}

void lab_fault_drops::dropDuringStatusSession()
{
    const QString ip = m_mirel.at(3);
    auto *stream = child<QPlainTextEdit>("plainTextEdit_Stream");
    QVERIFY(selectAndHear(ip));
    const QString marker = statusMarker(ip);
    m_meter.start();
    QVERIFY(m_lab->ctl({ "offline", ip }));
    const QString retry = QStringLiteral("尝试重新连接 ws://%1:8001").arg(ip);
    QTRY_VERIFY_WITH_TIMEOUT(stream->toPlainText().contains(retry), 10000);
    checkStall("status session");
    QVERIFY(m_lab->ctl({ "online", ip }));
    // A reconnect clears the area and subscribes again: the device's messages come back.
    QTRY_VERIFY_WITH_TIMEOUT(!stream->toPlainText().contains(retry) && stream->toPlainText().contains(marker), 20000);
}

void lab_fault_drops::switchAwayWhileConnecting()
{
    // Leaving a device whose channels are still connecting (it is away) is no drop: neither area
    // shows a reconnect line for it, and the device moved to fills them with its own messages.
    const QString away = m_mirel.at(3);
    const QString next = m_mirel.at(2);
    auto *stream = child<QPlainTextEdit>("plainTextEdit_Stream");
    auto *media = child<QPlainTextEdit>("plainTextEdit_Media");
    QVERIFY(selectAndHear(next));
    const QString marker = statusMarker(next);
    QVERIFY(m_lab->ctl({ "offline", away }));

    QObject watch; // every text either area showed that names the device left
    QStringList stale;
    for (QPlainTextEdit *area : { stream, media }) {
        connect(area, &QPlainTextEdit::textChanged, &watch, [&stale, area, away] {
            const QString text = area->toPlainText();
            if (text.contains(QStringLiteral("ws://%1:").arg(away)))
                stale << text.right(200);
        });
    }
    const int from = m_lab->requests().size();
    QVERIFY(WindowDriver::selectDevice(m_window, away));
    QVERIFY(WindowDriver::selectDevice(m_window, next));
    // Both channels subscribe again (each connection clears its area first), and the messages come.
    for (const int port : { 8001, 8002 }) {
        QVERIFY(!m_lab
                     ->waitForRequest(
                         [&](const QJsonObject &r) {
                             return r.value("device") == next && r.value("port").toInt() == port
                                 && r.value("message") == QLatin1String("hx_meta=on");
                         },
                         15000, from)
                     .isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(stream->toPlainText().contains(marker) && media->toPlainText().contains(marker), 15000);
    QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QStringLiteral("\n---\n"))));

    QVERIFY(m_lab->ctl({ "online", away }));
    QTRY_VERIFY_WITH_TIMEOUT(device(away)->value("online").toBool(), 30000);
}

CORVANE_LAB_MAIN(lab_fault_drops, "--mirel", "4", "--reboot-seconds", "2")
#include "lab_fault_drops.moc"
