#include <QtTest>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>

#include "faultlabwindow.h"
#include "modalanswerer.h"

// Devices that answer badly: slowly, cut short, with no JSON, with JSON of the wrong types, with
// far too much. The window selects each, reads it and saves to it: it must not crash, its GUI
// thread must not stall for 100 ms, it must take no spoilt value into the form, and a save must
// end in a message that says what happened.
class lab_fault_replies : public FaultLabWindow
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setUp();
        QVERIFY(m_mirel.size() >= 7);
    }
    void cleanupTestCase() { tearDown(); }
    void init() { begin(); }
    void cleanup() { end(); }
    void badReplies_data();
    void badReplies();
    void logFolderNotWritable();

private:
    // Presses save and returns the one message it ended with.
    QString save();
};

QString lab_fault_replies::save()
{
    ModalAnswerer answerer;
    child<QAbstractButton>("save")->click();
    if (!QTest::qWaitFor([&] { return !answerer.shown.isEmpty(); }, 90000))
        return QStringLiteral("(no message)");
    QTest::qWait(200);
    return answerer.shown.join(QLatin1Char('/'));
}

void lab_fault_replies::badReplies_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<bool>("readable"); // the form takes the device's values
    QTest::addColumn<QString>("saved"); // the message a save ends with; empty: no save tried

    const QString success = QStringLiteral("设置参数成功.");
    const QString failure = QStringLiteral("设置参数部分失败,请检查MIREL网络状态后重试.");
    // Under the 2 s time-out with room for a loaded machine's own delays; a read that waits behind
    // the six per host still has to get its full time.
    QTest::newRow("slow 1.5 s") << 0 << QStringList { "slow", "1500" } << true << success;
    QTest::newRow("slow 2.5 s") << 1 << QStringList { "slow", "2500" } << false << QString();
    QTest::newRow("truncated") << 2 << QStringList { "truncated" } << false << failure;
    QTest::newRow("not JSON") << 3 << QStringList { "garbage" } << false << failure;
    QTest::newRow("wrong JSON types") << 4 << QStringList { "wrong-types" } << false << failure;
    // Far more than any reply: refused as no answer, by reads and writes alike.
    QTest::newRow("10 MB body") << 5 << QStringList { "oversized", "10485760" } << false << failure;
}

void lab_fault_replies::badReplies()
{
    QFETCH(int, index);
    QFETCH(QStringList, fault);
    QFETCH(bool, readable);
    QFETCH(QString, saved);
    const QString ip = m_mirel.at(index);
    auto *name = child<Inputui>("eParam_NDIName");
    const QString own = readBack(ip, "eParam_NDIName");
    QVERIFY(!own.isEmpty());

    // The form holds the device's own values first, so that a save writes nothing new.
    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    QTRY_COMPARE_WITH_TIMEOUT(name->text(), own, 30000);
    QVERIFY(allRead(ip));

    // Selecting it again reads it again, now with the fault.
    QVERIFY(m_lab->ctl(QStringList { "fault", ip } + fault));
    device(ip)->setValue("eParam_NDIName", QVariant());
    m_meter.start();
    QVERIFY(WindowDriver::clickDevice(m_window, ip));
    if (readable) {
        QTRY_COMPARE_WITH_TIMEOUT(device(ip)->value("eParam_NDIName").toString(), own, 30000);
        QVERIFY(allRead(ip));
    } else {
        // Every read has been answered (or timed out) by then.
        QTest::qWait(6000);
        QCOMPARE(name->text(), own);
        QVERIFY(!device(ip)->value("eParam_NDIName").isValid());
        for (const QString &p : ConfigValues::configParams(true)) {
            const QString stored = device(ip)->value(p.toUtf8().constData()).toString();
            QVERIFY2(stored.isEmpty() || !stored.contains(QLatin1String("<")), qPrintable(p + "=" + stored));
        }
    }
    checkStall(QTest::currentDataTag());
    if (!saved.isEmpty()) {
        m_meter.start();
        QCOMPARE(save(), saved);
        checkStall("save");
    }
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
}

void lab_fault_replies::logFolderNotWritable()
{
    // A log folder the program cannot write to loses the log, nothing else: reads and saves go on.
    const QString ip = m_mirel.at(6);
    const QString logDir = m_appData.path() + "/Corvane/log";
    // Root may write anywhere whatever the mode says: a file in the folder's place makes it unusable.
    QVERIFY(QDir(logDir).removeRecursively());
    {
        QFile blocker(logDir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    m_meter.start();
    QVERIFY(selectAndRead(ip));
    checkStall("unwritable log folder");
    QCOMPARE(save(), QStringLiteral("设置参数成功."));
    QVERIFY(QFileInfo(logDir).isFile());
    QVERIFY(QFile::remove(logDir));
}

CORVANE_LAB_MAIN(lab_fault_replies, "--mirel", "7")
#include "lab_fault_replies.moc"
