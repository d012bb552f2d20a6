#include <QtTest>

#include <signal.h>

#include "lab.h"
#include "testpaths.h"

// scripts/lab's own life cycle: what `up` makes, that `down` and a failed `up` leave nothing
// behind, that `up` replaces a stale lab, and that a lab test killed half-way has its lab removed.
namespace {

QString tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QStringList namespaces()
{
    QStringList names;
    for (const QString &line : tool("ip", { "netns", "list" }).split('\n', Qt::SkipEmptyParts))
        names << line.section(' ', 0, 0);
    return names;
}

bool alive(qint64 pid)
{
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Processes whose command line mentions text (to find a simulator left behind).
QList<qint64> processesMentioning(const QString &text)
{
    QList<qint64> pids;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile f("/proc/" + entry + "/cmdline");
        if (isPid && pid != QCoreApplication::applicationPid() && f.open(QIODevice::ReadOnly)
            && f.readAll().contains(text.toLocal8Bit()))
            pids << pid;
    }
    return pids;
}

QString uniqueName(const char *tag)
{
    return QStringLiteral("lc%1%2").arg(QCoreApplication::applicationPid()).arg(tag);
}

} // namespace

class TestLabLifecycle : public QObject
{
    Q_OBJECT

    // Kills the lab's user outright (it gets no chance to clean up) and checks that its lab goes all
    // the same: the folder, the namespaces and the simulator.
    void killLeavesNothing(QProcess &user, const QString &name)
    {
        const QString dir = "/tmp/corvane-lab-" + name;
        QFile pidFile(dir + "/sim.pid");
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 simPid = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(alive(simPid));
        QCOMPARE(user.state(), QProcess::Running); // a pid of 0 would signal our whole group
        ::kill(static_cast<pid_t>(user.processId()), SIGKILL);
        QVERIFY(user.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(dir), 60000);
        QVERIFY(namespaces().filter(QRegularExpression("^" + name + "-")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!alive(simPid), 10000);
    }
private slots:
    void upMakesTheLabAndDownRemovesIt()
    {
        const QString linksBefore = tool("ip", { "-o", "link" });
        Lab lab;
        const QString name = uniqueName("a");
        QVERIFY2(lab.up(name, { "--mirel", "2", "--atelier", "0", "--rivulet", "0", "--lumo", "1" }),
            qPrintable(lab.errorString()));
        QCOMPARE(lab.addresses(), (QStringList { "10.77.0.2", "10.77.0.3", "10.77.0.4" }));
        QCOMPARE(lab.addresses("LUMO"), QStringList { "10.77.0.4" });
        QVERIFY(namespaces().contains(name + "-pc"));
        QVERIFY(namespaces().contains(name + "-dev"));
        const qint64 pid = lab.simPid();
        QVERIFY(alive(pid));
        for (const char *file : { "devices.txt", "sim.log", "sim.pid" })
            QVERIFY2(QFileInfo::exists(lab.dir() + "/" + file), file);
        QVERIFY(QFileInfo(lab.dir() + "/sim.sock").exists());
        // Nothing of the lab shows in the namespace that made it.
        QCOMPARE(tool("ip", { "-o", "link" }), linksBefore);

        QVERIFY2(lab.down(), qPrintable(lab.errorString()));
        QVERIFY(!namespaces().contains(name + "-pc"));
        QVERIFY(!namespaces().contains(name + "-dev"));
        QVERIFY(!alive(pid));
        QVERIFY(!QFileInfo::exists(lab.dir()));
        QCOMPARE(tool("ip", { "-o", "link" }), linksBefore);
    }

    void upReplacesAStaleLab()
    {
        Lab first;
        Lab second;
        const QString name = uniqueName("b");
        QVERIFY2(first.up(name, { "--mirel", "1" }), qPrintable(first.errorString()));
        const qint64 oldPid = first.simPid();
        QVERIFY(alive(oldPid));
        QVERIFY2(second.up(name, { "--mirel", "3", "--lumo", "0" }), qPrintable(second.errorString()));
        QCOMPARE(second.devices().size(), 5);
        QVERIFY(!alive(oldPid));
        QVERIFY(alive(second.simPid()));
        QCOMPARE(namespaces().filter(QRegularExpression("^" + name + "-")).size(), 2);
        QVERIFY(second.down());
        QVERIFY(namespaces().filter(QRegularExpression("^" + name + "-")).isEmpty());
    }

    void failedUpLeavesNothing_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("simulator ends") << QByteArray("#!/bin/sh\necho cannot bind >&2\nexit 3\n") << "cannot bind";
        QTest::newRow("simulator never ready") << QByteArray("#!/bin/sh\nsleep 600\n") << "not ready within";
        QTest::newRow("simulator never ready, renamed")
            << QByteArray("#!/bin/bash\nexec -a \"$0 sleeping\" sleep 600\n") << "not ready within";
    }
    void failedUpLeavesNothing()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, message);
        QTemporaryDir fake;
        QVERIFY(fake.isValid());
        QFile sim(fake.path() + "/mirel-sim");
        QVERIFY(sim.open(QIODevice::WriteOnly));
        sim.write(script);
        sim.close();
        sim.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray binaryDir = qgetenv("CORVANE_BINARY_DIR");
        qputenv("CORVANE_BINARY_DIR", fake.path().toLocal8Bit());
        qputenv("CORVANE_LAB_READY_TIMEOUT", "2");
        Lab lab;
        const QString name = uniqueName("c");
        const bool ok = lab.up(name);
        qputenv("CORVANE_BINARY_DIR", binaryDir);
        qunsetenv("CORVANE_LAB_READY_TIMEOUT");
        QVERIFY(!ok);
        QVERIFY2(lab.errorString().contains(message), qPrintable(lab.errorString()));
        QVERIFY(namespaces().filter(QRegularExpression("^" + name + "-")).isEmpty());
        QVERIFY(!QFileInfo::exists(lab.dir()));
        QCOMPARE(processesMentioning(fake.path()), QList<qint64>());
    }

    // A lab test killed outright (as a time-out does) still has its lab removed.
    void killedLabTestLeavesNothing()
    {
        QProcess test;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        test.setProcessEnvironment(env);
        test.setProgram(TestPaths::binaryDir() + "/tests/lab_lab");
        test.setArguments({ "sweepFindsExactlyTheLab" });
        test.start();
        QVERIFY(test.waitForStarted());
        const QString name = QStringLiteral("t%1").arg(test.processId());
        // Its first test function ran: the lab is up and the test lives in it.
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += test.readAllStandardOutput()).contains("PASS   : TestLab::initTestCase()"), 120000);
        QVERIFY(namespaces().contains(name + "-pc"));
        killLeavesNothing(test, name);
    }

    // So is the lab of a program that uses Lab directly (the lab benchmark), killed in its largest lab.
    void killedLabUserLeavesNothing()
    {
        QProcess bench;
        bench.setProgram(TestPaths::binaryDir() + "/bench/bench_lab");
        bench.start();
        QVERIFY(bench.waitForStarted());
        const QString name = QStringLiteral("b%1").arg(bench.processId());
        const QString dir = "/tmp/corvane-lab-" + name;
        auto largeLabUp = [&] {
            QFile devices(dir + "/devices.txt");
            return devices.open(QIODevice::ReadOnly) && devices.readAll().count('\n') == 250
                && QFileInfo::exists(dir + "/sim.sock");
        };
        QTRY_VERIFY_WITH_TIMEOUT(largeLabUp(), 120000);
        killLeavesNothing(bench, name);
    }
};

QTEST_GUILESS_MAIN(TestLabLifecycle)
#include "lab_lifecycle.moc"
