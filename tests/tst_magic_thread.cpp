#include <QtTest>

#include <sched.h>

#include "magic_thread.h"

// The scanner thread with the real fping, in a network namespace of this test's own: a veth
// pair carries the "local" addresses, so only the test's own address ever answers and no
// packet leaves the namespace.

namespace {
QMutex debugMutex;
QStringList debugLines;

void recordDebug(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg) {
        QMutexLocker lock(&debugMutex);
        debugLines << text;
    } else {
        fprintf(stderr, "%s\n", qPrintable(text));
    }
}

QStringList commands(const QString &part)
{
    QMutexLocker lock(&debugMutex);
    return debugLines.filter(part);
}

bool ip(const QStringList &args)
{
    return QProcess::execute("ip", args) == 0;
}
} // namespace

class TestMagicThread : public QObject
{
    Q_OBJECT

    QString fping;

private slots:
    void initTestCase()
    {
        fping = QStandardPaths::findExecutable("fping");
        QVERIFY2(!fping.isEmpty(), "fping is installed by scripts/install-deps");
        QVERIFY(ip({ "link", "set", "lo", "up" }));
        // A veth pair whose far end has no address: pings to other hosts stay unanswered.
        QVERIFY(ip({ "link", "add", "scan0", "type", "veth", "peer", "name", "scan1" }));
        QVERIFY(ip({ "link", "set", "scan1", "up" }));
        QVERIFY(ip({ "addr", "add", "10.77.200.1/24", "dev", "scan0" }));
        QVERIFY(ip({ "link", "set", "scan0", "up" }));
        qInstallMessageHandler(recordDebug);
    }

    void refreshReportsOnlyAnsweringAddresses()
    {
        QPointer<Magic_Thread> thread = new Magic_Thread(nullptr);
        QSignalSpy spy(thread.data(), &Magic_Thread::S_refreshDeviceIP);
        thread->refreshDevice({ "10.77.200.1", "10.77.200.9" });
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 15000);
        QStringList alive = spy.at(0).at(0).toStringList();
        alive.removeAll(QString());
        QCOMPARE(alive, QStringList { "10.77.200.1" });
        QCOMPARE(commands("-r 2").value(0), "\"" + fping + "\" -a -r 2 -t 200 10.77.200.1 10.77.200.9");
        QTRY_VERIFY(thread.isNull()); // ended and deleted itself
    }

    // Without fping nothing is known: no report, which would show every device offline.
    void refreshWithoutFpingReportsNothing()
    {
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", emptyPath.path().toUtf8());
        QPointer<Magic_Thread> thread = new Magic_Thread(nullptr);
        QSignalSpy spy(thread.data(), &Magic_Thread::S_refreshDeviceIP);
        thread->refreshDevice({ "10.77.200.1" });
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 15000); // ended and deleted itself
        qputenv("PATH", path);
        QCOMPARE(spy.count(), 0);
    }

    // One sweep per /24 of each local address, four chains for a link-local address, each
    // repeated after a pause; an address that appears later gets its sweep within one period.
    void discoverySweeps()
    {
        QVERIFY(ip({ "addr", "add", "169.254.33.4/16", "dev", "scan0" }));
        {
            QMutexLocker lock(&debugMutex);
            debugLines.clear();
        }
        auto *thread = new Magic_Thread(nullptr);
        QSignalSpy spy(thread, &Magic_Thread::S_findDeviceIP);
        QElapsedTimer clock;
        clock.start();
        thread->findDevice();

        const QString sweep = "\"" + fping + "\" -a -r 0 -t 100 -g ";
        for (const char *network :
            { "10.77.200.0/24", "169.254.0.0/24", "169.254.64.0/24", "169.254.128.0/24", "169.254.192.0/24" })
            QTRY_COMPARE_WITH_TIMEOUT(commands(sweep + network).size(), 1, 10000);
        QVERIFY(commands("127.0.0").isEmpty());
        QElapsedTimer sinceFirst;
        sinceFirst.start();

        // The test's own address answers; the batch is what fping printed.
        auto found = [&spy](const QString &address) {
            for (const QList<QVariant> &batch : spy)
                if (batch.at(0).toStringList().contains(address))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(found("10.77.200.1"), 15000);

        // The first link-local chain goes on with its next network at once.
        // The link-local chains go on with their next networks at once: a sweep of a /24 takes under
        // three seconds here, so a chain that waited for the pause first would start its next one
        // more than seven seconds after its first.
        QTRY_COMPARE_WITH_TIMEOUT(commands(sweep + "169.254.1.0/24").size(), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(commands(sweep + "169.254.65.0/24").size(), 1, 15000);
        QVERIFY2(sinceFirst.elapsed() < 6000, qPrintable(QString::number(sinceFirst.elapsed())));

        // The ordinary chain repeats its /24, but only after the pause.
        QTRY_COMPARE_WITH_TIMEOUT(commands(sweep + "10.77.200.0/24").size(), 2, 30000);
        QVERIFY2(clock.elapsed() >= 5000, qPrintable(QString::number(clock.elapsed())));

        QVERIFY(ip({ "addr", "add", "10.77.201.1/24", "dev", "scan0" }));
        QTRY_COMPARE_WITH_TIMEOUT(commands(sweep + "10.77.201.0/24").size(), 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(found("10.77.201.1"), 15000);
        // Addresses already swept start nothing new.
        QCOMPARE(commands(sweep + "169.254.0.0/24").size(), 1);

        delete thread; // stops the sweeps and their processes
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists, so the scanner's threads and their fping runs inherit it.
    if (unshare(CLONE_NEWNET) != 0) {
        perror("unshare(CLONE_NEWNET)");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestMagicThread test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_magic_thread.moc"
