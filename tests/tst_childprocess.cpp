#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

#include "childprocess.h"

// The command runners' child process: what the child wrote arrives whole before its end is told,
// the end is told once and on a later turn, and the child starts clean (signals, the environment
// it was given) however the program itself runs.
class tst_childprocess : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static QString sh() { return QStandardPaths::findExecutable("sh"); }

    struct Run
    {
        QByteArray output;
        int outputAtEnd = -1; // what had come when the end was told
        QList<QProcess::ProcessState> states;
        int finished = 0;
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::NormalExit;
        QProcess::ProcessError error = QProcess::UnknownError;
    };

    // Runs `script` with sh to its end in the event loop, as the runners do, and waits `quietMs` after it.
    static Run runScript(const QString &script,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(), int quietMs = 50)
    {
        Run run;
        ChildProcess process;
        connect(&process, &ChildProcess::readyReadStandardOutput, [&] { run.output += process.readAllStandardOutput(); });
        connect(&process, &ChildProcess::stateChanged, [&](QProcess::ProcessState state) {
            run.states << state;
            if (state == QProcess::NotRunning)
                run.outputAtEnd = int(run.output.size() + process.bytesAvailable());
        });
        connect(&process, &ChildProcess::finished, [&](int code, QProcess::ExitStatus status) {
            ++run.finished;
            run.exitCode = code;
            run.exitStatus = status;
        });
        process.start(sh(), { "-c", script }, environment);
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
            return run;
        QTest::qWait(quietMs); // nothing more may come
        run.error = process.error();
        return run;
    }

    // Acting on a child that runs, and on one the spawner has not started yet.
    static void whileStartingRows()
    {
        QTest::addColumn<bool>("whileStarting");
        QTest::newRow("running") << false;
        QTest::newRow("still starting") << true;
    }

    // The processes, zombies included, whose parent is this test.
    static QList<qint64> children()
    {
        QList<qint64> found;
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile stat("/proc/" + entry + "/stat");
            if (!entry.toLongLong() || !stat.open(QIODevice::ReadOnly))
                continue;
            // pid (comm) state ppid ...: the name may hold spaces, so read after the last ')'.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1) == self)
                found << entry.toLongLong();
        }
        return found;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void outputArrivesWholeBeforeTheEnd_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("code");
        QTest::newRow("nothing, exit 0") << 0 << 0;
        QTest::newRow("a reply") << 120 << 0;
        // Far more than a pipe holds, written just before the exit.
        QTest::newRow("1 MiB, exit 3") << 1048576 << 3;
    }
    void outputArrivesWholeBeforeTheEnd()
    {
        QFETCH(int, bytes);
        QFETCH(int, code);
        const Run run = runScript(QStringLiteral("head -c %1 /dev/zero | tr '\\0' x; exit %2").arg(bytes).arg(code));
        QCOMPARE(run.outputAtEnd, bytes);
        QCOMPARE(run.output.size(), bytes);
        QCOMPARE(run.output.count('x'), bytes);
        QCOMPARE(run.states,
            (QList<QProcess::ProcessState> { QProcess::Starting, QProcess::Running, QProcess::NotRunning }));
        QCOMPARE(run.finished, 1);
        QCOMPARE(run.exitCode, code);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
    }

    // The last lines come in separate writes right before the exit, so the output and the end are
    // often ready at once. Which of the two the event loop hands over first depends on the event
    // dispatcher (Qt's own one, QT_NO_GLIB=1, takes them in the order of their descriptors' hash,
    // so each run holds a different number of spare descriptors open to move the child's ones):
    // what came last must be read before the end is told, in every one of many short runs.
    void lastOutputRightBeforeTheExit()
    {
        const QString script = QStringLiteral("i=0; while [ $i -lt 40 ]; do echo line$i; i=$((i+1)); done");
        QByteArray expected;
        for (int i = 0; i < 40; ++i)
            expected += "line" + QByteArray::number(i) + '\n';
        QElapsedTimer clock;
        clock.start();
        int runs = 0;
        for (; runs < 100 && clock.elapsed() < 10000; ++runs) {
            std::vector<std::unique_ptr<QFile>> spare;
            for (int i = 0; i < runs % 16; ++i) {
                spare.push_back(std::make_unique<QFile>(QStringLiteral("/dev/null")));
                QVERIFY(spare.back()->open(QIODevice::ReadOnly));
            }
            const Run run = runScript(script, QProcessEnvironment(), 0);
            QVERIFY2(run.outputAtEnd == expected.size(),
                qPrintable(QStringLiteral("run %1: %2 of %3 bytes when the end was told")
                               .arg(runs)
                               .arg(run.outputAtEnd)
                               .arg(expected.size())));
            QCOMPARE(run.output, expected);
            QCOMPARE(run.finished, 1);
        }
        QVERIFY2(runs >= 20, qPrintable(QStringLiteral("only %1 runs in 10 s").arg(runs)));
    }

    void crashIsACrash()
    {
        const Run run = runScript(QStringLiteral("kill -SEGV $$"));
        QCOMPARE(run.finished, 1);
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        QCOMPARE(run.error, QProcess::Crashed);
    }

    // A program that cannot start ends the process on a later turn, like QProcess, without a finish.
    void missingProgramFailsToStartLater()
    {
        ChildProcess process;
        QList<QProcess::ProcessState> states;
        int finished = 0;
        connect(&process, &ChildProcess::stateChanged, [&](QProcess::ProcessState state) { states << state; });
        connect(&process, &ChildProcess::finished, [&] { ++finished; });
        process.start(m_dir.filePath("no-such-program"), {}, QProcessEnvironment());
        QCOMPARE(states, QList<QProcess::ProcessState> { QProcess::Starting });
        QTRY_COMPARE(process.state(), QProcess::NotRunning);
        QCOMPARE(states, (QList<QProcess::ProcessState> { QProcess::Starting, QProcess::NotRunning }));
        QCOMPARE(process.error(), QProcess::FailedToStart);
        QVERIFY(!process.errorString().isEmpty());
        QTest::qWait(50);
        QCOMPARE(finished, 0);
    }

    // Only the given environment: the runner's proxy-free one must not be the program's own.
    void environmentIsTheGivenOne()
    {
        qputenv("CORVANE_TEST_INHERITED", "leak");
        QProcessEnvironment environment;
        environment.insert("CORVANE_TEST_GIVEN", "given value");
        const Run run = runScript(QStringLiteral("echo \"$CORVANE_TEST_GIVEN|$CORVANE_TEST_INHERITED\""), environment);
        qunsetenv("CORVANE_TEST_INHERITED");
        QCOMPARE(run.output, QByteArray("given value|\n"));
    }

    // Signals the program ignores are not ignored by the child.
    void childStartsClean()
    {
        auto previous = std::signal(SIGPIPE, SIG_IGN);
        const Run run = runScript(QStringLiteral("grep '^SigIgn' /proc/$$/status"));
        std::signal(SIGPIPE, previous);
        const QList<QByteArray> lines = run.output.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        bool ok = false;
        const qulonglong ignored = lines.at(0).mid(lines.at(0).indexOf(':') + 1).trimmed().toULongLong(&ok, 16);
        QVERIFY2(ok, lines.at(0).constData());
        QVERIFY2(!(ignored & (1ULL << (SIGPIPE - 1))), lines.at(0).constData());
    }

    void killEndsIt_data() { whileStartingRows(); }
    void killEndsIt()
    {
        QFETCH(bool, whileStarting);
        ChildProcess process;
        int finished = 0;
        connect(&process, &ChildProcess::finished, [&] { ++finished; });
        process.start(sh(), { "-c", "exec sleep 30" }, QProcessEnvironment());
        if (!whileStarting)
            QTRY_COMPARE(process.state(), QProcess::Running);
        process.kill();
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 5000);
        QCOMPARE(finished, 1);
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    }

    // A process deleted with its child still running, or still being started, leaves no child
    // behind, not even a zombie.
    void deletingEndsTheChild_data() { whileStartingRows(); }
    void deletingEndsTheChild()
    {
        QFETCH(bool, whileStarting);
        QCOMPARE(children(), QList<qint64>());
        auto process = std::make_unique<ChildProcess>();
        process->start(sh(), { "-c", "exec sleep 30" }, {});
        if (!whileStarting) {
            QTRY_COMPARE(process->state(), QProcess::Running);
            QCOMPARE(children(), QList<qint64> { process->processId() });
        }
        process.reset();
        QTRY_COMPARE_WITH_TIMEOUT(children(), QList<qint64>(), 5000);
    }

    void waitForFinishedWithoutAnEventLoop()
    {
        ChildProcess process;
        process.start(sh(), { "-c", "echo one; sleep 0.2; echo two" }, QProcessEnvironment());
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.state(), QProcess::NotRunning);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("one\ntwo\n"));

        // Started again before the first start's report has come through the event loop.
        process.start(sh(), { "-c", "echo three" }, QProcessEnvironment());
        QCoreApplication::processEvents();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.readAllStandardOutput(), QByteArray("three\n"));
        QCOMPARE(process.exitCode(), 0);

        process.start(sh(), { "-c", "exec sleep 30" }, QProcessEnvironment());
        QVERIFY(!process.waitForFinished(200));
        QCOMPARE(process.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(tst_childprocess)

#include "tst_childprocess.moc"
