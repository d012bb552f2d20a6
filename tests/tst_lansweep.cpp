/*
 * Checks the helpers behind the network scan without starting fping. Local addresses are filtered,
 * each one becomes one or more sweep chains held in a QVariantMap, sweepArguments turns a chain's
 * current state into an argument list, and nextSweep moves the chain on. The map is the chain's
 * only state, so it has to be passed from one call to the next. Other tests cover the lookup of
 * the program and the cutting of output that arrives in arbitrary pieces.
 */
#include <QtTest>

#include "lansweep.h"

// Which networks the scanner sweeps, the fping argument lists and how fping's output is cut.
class TestLanSweep : public QObject
{
    Q_OBJECT

    static QStringList networksOf(const QList<QVariantMap> &sweeps)
    {
        // The network is the last argument, so it is read from the very list fping would get and
        // not from the map's own fields.
        QStringList out;
        for (const QVariantMap &s : sweeps)
            out << LanSweep::sweepArguments(s).last();
        return out;
    }

private slots:
    void localAddresses_data()
    {
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two networks in order") << QStringList { "127.0.0.1", "192.168.1.23", "::1", "10.0.5.7" }
                                               << QStringList { "192.168.1.23", "10.0.5.7" };
        QTest::newRow("link-local kept") << QStringList { "169.254.33.4", "fe80::1", "10.77.0.1" }
                                         << QStringList { "169.254.33.4", "10.77.0.1" };
        QTest::newRow("every loopback address dropped")
            << QStringList { "127.0.0.1", "127.0.1.1", "127.5.6.7" } << QStringList {};
        QTest::newRow("IPv6 only") << QStringList { "::1", "2001:db8::5", "fe80::2" } << QStringList {};
        // QHostAddress can convert such an address to IPv4, so a filter that relied on the
        // conversion alone would let it through.
        QTest::newRow("IPv4-mapped IPv6 is not IPv4") << QStringList { "::ffff:10.77.0.9" } << QStringList {};
    }
    void localAddresses()
    {
        QFETCH(QStringList, interfaces);
        QFETCH(QStringList, expected);
        QList<QHostAddress> all;
        for (const QString &text : interfaces) {
            QHostAddress address;
            // Stops on a mistyped address in the table, which would otherwise join the list as a
            // null address.
            QVERIFY2(address.setAddress(text), qPrintable(text));
            all << address;
        }
        QCOMPARE(LanSweep::localAddresses(all), expected);
    }

    void sweepsFor_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("networks");
        QTest::addColumn<QList<int>>("minMax"); // min, max per chain
        // Min and max bound the third octet; an ordinary address has a single value for both, here
        // 1.
        QTest::newRow("ordinary") << "192.168.1.23" << QStringList { "192.168.1.0/24" } << QList<int> { 1, 1 };
        QTest::newRow("other ordinary") << "10.0.5.7" << QStringList { "10.0.5.0/24" } << QList<int> { 5, 5 };
        QTest::newRow("link-local: four chains")
            << "169.254.33.4"
            << QStringList { "169.254.0.0/24", "169.254.64.0/24", "169.254.128.0/24", "169.254.192.0/24" }
            << QList<int> { 0, 63, 64, 127, 128, 191, 192, 255 };
        QTest::newRow("169.253 is ordinary")
            << "169.253.7.9" << QStringList { "169.253.7.0/24" } << QList<int> { 7, 7 };
        // Text that isn't an IPv4 address, such as an error message, gives no chain at all.
        QTest::newRow("not an address") << "fping: option requires an argument" << QStringList {} << QList<int> {};
        QTest::newRow("empty") << "" << QStringList {} << QList<int> {};
        QTest::newRow("octet out of range") << "10.0.300.1" << QStringList {} << QList<int> {};
    }
    void sweepsFor()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, networks);
        QFETCH(QList<int>, minMax);
        const QList<QVariantMap> sweeps = LanSweep::sweepsFor(address);
        // Has to come before the loop: once the number of chains is known to match, the indexes
        // into minMax stay in range.
        QCOMPARE(networksOf(sweeps), networks);
        for (int i = 0; i < sweeps.size(); ++i) {
            // Chain i owns entries 2i and 2i + 1: for the third link-local chain, i = 2 reads 128
            // and 191. The current position v starts at min.
            QCOMPARE(sweeps[i].value("min").toInt(), minMax[2 * i]);
            QCOMPARE(sweeps[i].value("max").toInt(), minMax[2 * i + 1]);
            QCOMPARE(sweeps[i].value("v").toInt(), minMax[2 * i]);
        }
    }

    void sweepArgumentsExact()
    {
        const QVariantMap s = LanSweep::sweepsFor("10.77.0.1").first();
        QCOMPARE(LanSweep::sweepArguments(s), (QStringList { "-a", "-r", "0", "-t", "100", "-g", "10.77.0.0/24" }));
        QCOMPARE(s.value("ip1").toInt(), 10);
        QCOMPARE(s.value("ip2").toInt(), 77);
    }

    // An ordinary chain repeats its own /24 after a pause; a link-local chain walks its 64
    // networks back to back and pauses only after the last one.
    void chainsAdvance()
    {
        QVariantMap ordinary = LanSweep::sweepsFor("192.168.1.23").first();
        bool wrapped = false;
        ordinary = LanSweep::nextSweep(ordinary, &wrapped);
        // With min equal to max, the first step already passes the end, so each sweep of an
        // ordinary chain is followed by a pause.
        QVERIFY(wrapped);
        QCOMPARE(LanSweep::sweepArguments(ordinary).last(), QString("192.168.1.0/24"));

        const QList<QVariantMap> chains = LanSweep::sweepsFor("169.254.10.2");
        for (int c = 0; c < 4; ++c) {
            QVariantMap s = chains[c];
            QStringList walked { LanSweep::sweepArguments(s).last() };
            int pauses = 0;
            // Steps 0 to 62 lead to the chain's remaining 63 networks and step 63 wraps to the
            // start. With the starting network, walked ends up with 65 entries.
            for (int step = 0; step < 64; ++step) {
                s = LanSweep::nextSweep(s, &wrapped);
                // The bool adds 0 or 1, so this counts the wraps.
                pauses += wrapped;
                walked << LanSweep::sweepArguments(s).last();
                if (step < 63)
                    QVERIFY2(!wrapped, qPrintable(walked.last()));
            }
            QCOMPARE(pauses, 1);
            QCOMPARE(walked[1], QString("169.254.%1.0/24").arg(c * 64 + 1));
            QCOMPARE(walked[63], QString("169.254.%1.0/24").arg(c * 64 + 63));
            QCOMPARE(walked[64], walked[0]); // back at the start after the pause
            QCOMPARE(s.value("ip1").toInt(), 169);
            QCOMPARE(s.value("ip2").toInt(), 254);
        }
    }

    void refreshArguments()
    {
        // A refresh names its addresses one by one, without -g, and allows two retries and a
        // longer time-out than a sweep, which has no retries.
        QCOMPARE(LanSweep::refreshArguments({ "192.168.1.10", "192.168.1.11" }),
            (QStringList { "-a", "-r", "2", "-t", "200", "192.168.1.10", "192.168.1.11" }));
    }

    void commandLineForDebugOutput()
    {
        // Only the program path is put in quotes; the arguments follow, separated by single
        // spaces.
        QCOMPARE(LanSweep::commandLine(
                     "/opt/corvane/fping/fping", LanSweep::sweepArguments(LanSweep::sweepsFor("10.0.5.7").first())),
            QString("\"/opt/corvane/fping/fping\" -a -r 0 -t 100 -g 10.0.5.0/24"));
        QCOMPARE(
            LanSweep::commandLine("/usr/bin/fping", LanSweep::refreshArguments({ "192.168.1.10", "192.168.1.11" })),
            QString("\"/usr/bin/fping\" -a -r 2 -t 200 192.168.1.10 192.168.1.11"));
    }

    // Takes one directory through three states: no bundled file, a file that can't be executed,
    // and an executable one. Only the last may replace the fping found through PATH, so the steps
    // must stay in this order.
    void bundledFpingWins()
    {
        QTemporaryDir app;
        QVERIFY(app.isValid());
        const QString system = QStandardPaths::findExecutable("fping");
        QVERIFY2(!system.isEmpty(), "fping is installed by scripts/install-deps");
        QCOMPARE(LanSweep::fpingProgram(app.path()), system);

        QVERIFY(QDir(app.path()).mkpath("fping"));
        QFile tool(app.path() + "/fping/fping");
        QVERIFY(tool.open(QIODevice::WriteOnly));
        // The content doesn't matter, as the file is looked up but never run.
        tool.write("#!/bin/sh\n");
        tool.close();
        QCOMPARE(LanSweep::fpingProgram(app.path()), system); // not executable: not taken
        // Adds the owner's execute bit and keeps the permissions the file already has.
        QVERIFY(tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner));
        QCOMPARE(LanSweep::fpingProgram(app.path()), app.path() + "/fping/fping");
    }

    void takeLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QStringList>>("batches"); // one per chunk, then one for the end
        // A chunk that ends in a line break leaves an empty last entry in its batch, as a split at
        // each line break does. The final call has nothing left and returns an empty batch.
        QTest::newRow("two addresses, each ended") << QList<QByteArray> { "10.77.0.2\n10.77.0.3\n" }
                                                   << QList<QStringList> { { "10.77.0.2", "10.77.0.3", "" }, {} };
        QTest::newRow("address cut between reads") << QList<QByteArray> { "10.77.0.2\n10.77.0.1",
            "2\n" } << QList<QStringList> { { "10.77.0.2", "" }, { "10.77.0.12", "" }, {} };
        QTest::newRow("no line end in a read")
            << QList<QByteArray> { "10.77", ".0.9\n" } << QList<QStringList> { {}, { "10.77.0.9", "" }, {} };
        // The flushed rest has no line break behind it, so its batch carries no empty last entry.
        QTest::newRow("unended last line flushed at the end")
            << QList<QByteArray> { "10.77.0.2\n10.77.0.5" }
            << QList<QStringList> { { "10.77.0.2", "" }, { "10.77.0.5" } };
        QTest::newRow("empty lines kept") << QList<QByteArray> { "\n\n" } << QList<QStringList> { { "", "", "" }, {} };
        QTest::newRow("nothing") << QList<QByteArray> { "" } << QList<QStringList> { {}, {} };
        // A stray NUL byte must not cut off the rest of the batch.
        QTest::newRow("NUL byte inside") << QList<QByteArray> { QByteArray("10.77.0.2\n\0\n10.77.0.3\n",
            22) } << QList<QStringList> { { "10.77.0.2", QString(QChar(0)), "10.77.0.3", "" }, {} };
    }
    void takeLines()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QStringList>, batches);
        // Carries the unfinished line from one call to the next, so it must live outside the loop
        // and be the same buffer for the final flush.
        QByteArray pending;
        for (int i = 0; i < chunks.size(); ++i)
            QCOMPARE(LanSweep::takeLines(pending, chunks[i], false), batches[i]);
        // Passing true marks the end of the output: whatever is still pending comes out as a last
        // line, and the buffer must then be empty.
        QCOMPARE(LanSweep::takeLines(pending, QByteArray(), true), batches.last());
        QVERIFY(pending.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLanSweep)
#include "tst_lansweep.moc"
