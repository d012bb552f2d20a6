#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>

#include <memory>

#include "caselog.h"
#include "faultlabwindow.h"
#include "logcounter.h"
#include "modalanswerer.h"

// A device back under another address; the tools the window runs (curl, fping) missing from PATH.
class lab_fault_tools : public FaultLabWindow
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_caseLog = std::make_unique<CaseLog>();
        setUp();
    }
    void cleanupTestCase() { tearDown(); }
    void init() { begin(); }
    void cleanup()
    {
        end();
        m_caseLog->endCase();
    }
    void backUnderAnotherAddress();
    void curlMissing();
    void fpingMissing();

private:
    std::unique_ptr<CaseLog> m_caseLog; // the window's log lines, shown for a failed case only
};

void lab_fault_tools::backUnderAnotherAddress()
{
    const QString ip = m_mirel.at(2);
    const QString moved = QStringLiteral("10.77.0.240");
    QVERIFY(!device(moved));
    // A row is followed by its MAC address: it must have been read (slow on a loaded machine).
    QTRY_VERIFY_WITH_TIMEOUT(!device(ip)->value("MACAddress").toString().isEmpty(), 30000);
    QVERIFY(m_lab->ctl({ "move", ip, moved }));
    // The sweep finds it at its new address, and its row follows it there: one row per device.
    QTRY_VERIFY_WITH_TIMEOUT(device(moved), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(!device(ip), 30000);
    QVERIFY(selectAndRead(moved));
    QCOMPARE(child<Inputui>("eParam_NDIName")->text(), readBack(moved, "eParam_NDIName"));
}

void lab_fault_tools::curlMissing()
{
    // Every write goes through curl: without it a save and a recording say they failed.
    const QString ip = m_mirel.at(0);
    QVERIFY(selectAndRead(ip));
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    m_meter.start();
    {
        ModalAnswerer answerer;
        child<QAbstractButton>("save")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.shown.isEmpty(), 20000);
        QCOMPARE(answerer.shown, QStringList { QStringLiteral("设置参数部分失败,请检查MIREL网络状态后重试.") });
    }
    auto *recode = child<QCheckBox>("recode");
    QVERIFY(!recode->isChecked());
    // Every command the window starts logs its end, after what it did about the command's outcome.
    LogCounter ended(QStringLiteral("执行Curl 停止"));
    recode->click();
    QVERIFY(recode->isChecked());
    // The start was never sent: once its command has ended, the box must not say the device records.
    QVERIFY(ended.waitForMore(1, 5000));
    QVERIFY(!recode->isChecked());
    checkStall("curl missing");
}

void lab_fault_tools::fpingMissing()
{
    // Without fping the poll cannot tell who is there: the listed devices keep their state, and
    // reads still work.
    const QString ip = m_mirel.at(1);
    QTRY_VERIFY_WITH_TIMEOUT(device(ip)->value("online").toBool(), 30000);
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    m_meter.start();
    // A whole poll that could not run fping (each poll logs its command line first, and the one
    // before has reported by then).
    LogCounter polls(LogCounter::poll());
    QVERIFY(polls.waitForMore(2, 60000));
    for (const QString &d : m_mirel.mid(0, 2)) // the third one has moved
        QVERIFY2(device(d)->value("online").toBool(), qPrintable(d));
    checkStall("fping missing");
    QVERIFY(selectAndRead(ip));
}

CORVANE_LAB_MAIN(lab_fault_tools, "--mirel", "3", "--reboot-seconds", "2")
#include "lab_fault_tools.moc"
