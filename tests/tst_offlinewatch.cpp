#include <QtTest>

#include "offlinewatch.h"

class tst_offlinewatch : public QObject
{
    Q_OBJECT

private slots:
    void oneNoticeAfterTheSetTimeAndOneWhenBack();
    void shortDropsRaiseNothing();
    void expectedRestartStaysQuiet();
    void expectationOutlivesThePollsBeforeTheRestart();
    void upgradeCountsFromItsEnd();
    void forgottenDevicesSayNothing();
    void expectedRestartWaitsForTheRowAtItsAddress();
};

void tst_offlinewatch::oneNoticeAfterTheSetTimeAndOneWhenBack()
{
    OfflineWatch w;
    w.setThresholdMs(15000);
    QCOMPARE(w.observe("a", true, 0), OfflineWatch::Notice::None);
    QCOMPARE(w.observe("a", false, 1000), OfflineWatch::Notice::None);
    QVERIFY(w.due(15999).isEmpty());
    QCOMPARE(w.due(16000), QStringList { "a" });
    // Only one notice, however long it stays away.
    QCOMPARE(w.observe("a", false, 17000), OfflineWatch::Notice::None);
    QVERIFY(w.due(60000).isEmpty());
    QVERIFY(w.notified("a"));
    QCOMPARE(w.observe("a", true, 61000), OfflineWatch::Notice::Back);
    QCOMPARE(w.observe("a", true, 62000), OfflineWatch::Notice::None);
    // A second drop is a new story.
    w.observe("a", false, 70000);
    QCOMPARE(w.due(85000), QStringList { "a" });
}

void tst_offlinewatch::shortDropsRaiseNothing()
{
    OfflineWatch w;
    w.setThresholdMs(15000);
    w.observe("a", false, 0);
    w.observe("b", false, 0);
    QCOMPARE(w.observe("a", true, 10000), OfflineWatch::Notice::None);
    QCOMPARE(w.due(20000), QStringList { "b" });
    QVERIFY(!w.notified("a"));
}

void tst_offlinewatch::expectedRestartStaysQuiet()
{
    OfflineWatch w;
    w.setThresholdMs(15000);
    w.expect("a", 60000);
    w.observe("a", false, 1000);
    QVERIFY(w.due(30000).isEmpty());
    QVERIFY(w.due(60000).isEmpty());
    // Back within the expected time: nothing, and the next drop counts normally.
    QCOMPARE(w.observe("a", true, 40000), OfflineWatch::Notice::None);
    w.observe("a", false, 41000);
    QCOMPARE(w.due(56000), QStringList { "a" });

    // Still away after the expected time: the set time counts from its end.
    w.expect("b", 60000);
    w.observe("b", false, 1000);
    QVERIFY(w.due(74999).isEmpty());
    QCOMPARE(w.due(75000), QStringList { "b" });
}

void tst_offlinewatch::expectationOutlivesThePollsBeforeTheRestart()
{
    OfflineWatch w;
    w.setThresholdMs(8000);
    w.observe("a", true, 0);
    w.expect("a", 180000);
    // The device is still seen for a few polls before it goes down.
    QCOMPARE(w.observe("a", true, 1000), OfflineWatch::Notice::None);
    QCOMPARE(w.observe("a", true, 2000), OfflineWatch::Notice::None);
    w.observe("a", false, 5000);
    QVERIFY(w.due(20000).isEmpty());
    QCOMPARE(w.observe("a", true, 25000), OfflineWatch::Notice::None);
    // Back: the next drop is no longer expected.
    w.observe("a", false, 30000);
    QCOMPARE(w.due(38000), QStringList { "a" });
}

void tst_offlinewatch::upgradeCountsFromItsEnd()
{
    OfflineWatch w;
    w.setThresholdMs(15000);
    for (qint64 t = 0; t <= 100000; t += 1000) {
        w.observe("a", false, t, true);
        QVERIFY(w.due(t).isEmpty());
    }
    w.observe("a", false, 101000, false);
    QVERIFY(w.due(114000).isEmpty());
    QCOMPARE(w.due(115000), QStringList { "a" });
}

void tst_offlinewatch::forgottenDevicesSayNothing()
{
    OfflineWatch w;
    w.setThresholdMs(1000);
    w.observe("a", false, 0);
    w.unlisted("a", 0);
    QVERIFY(w.due(5000).isEmpty());
    QVERIFY(w.devices().isEmpty());
}

// A restart expected at an address no row is at yet (where a restored device comes back): the row
// listed there later is quiet while the device is away for it, and noticed once it is over.
void tst_offlinewatch::expectedRestartWaitsForTheRowAtItsAddress()
{
    OfflineWatch w;
    w.setThresholdMs(15000);
    w.expect("s", 180000);
    w.observe("gone", false, 0); // nothing expected: dropped with its row
    w.expect("past", 500);
    for (qint64 t = 1000; t <= 3000; t += 1000) {
        w.unlisted("s", t);
        w.unlisted("gone", t);
        w.unlisted("past", t);
    }
    QCOMPARE(w.devices(), QStringList { "s" });
    QCOMPARE(w.observe("s", true, 4000), OfflineWatch::Notice::None);
    QCOMPARE(w.observe("s", false, 5000), OfflineWatch::Notice::None);
    QVERIFY(w.due(60000).isEmpty());
    QCOMPARE(w.observe("s", true, 61000), OfflineWatch::Notice::None);
    // Back from its restart: a drop now is the device's own.
    QCOMPARE(w.observe("s", false, 62000), OfflineWatch::Notice::None);
    QVERIFY(w.due(76999).isEmpty());
    QCOMPARE(w.due(77000), QStringList { "s" });
}

QTEST_GUILESS_MAIN(tst_offlinewatch)
#include "tst_offlinewatch.moc"
