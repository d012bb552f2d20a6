/*
 * Starts the crasher helper as a child process with a dump folder and a crash mode, then judges
 * the outcome by its exit status and the files it leaves. One test goes through a table of modes
 * and reads the single report: signal, address, backtrace and module list. The other passes a
 * folder that does not exist and expects a normal exit first, then an ordinary crash. The crashes
 * happen in the child, so the test process lives on to check them.
 */
#include <QtTest>

#include <csignal>

#include "testpaths.h"

// The crash handler, seen from outside: a helper program crashes on purpose and leaves a report.
class TestCrashHandler : public QObject
{
    Q_OBJECT

private slots:
    // The mode goes to the helper as its second argument, and the function is a name the backtrace
    // must hold. Row names can differ from modes: "breakpoint (g_error)" passes "trap", and
    // "nofiles" has to end in SIGABRT.
    void report_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<QString>("function");
        QTest::newRow("segv") << "segv" << SIGSEGV << "SIGSEGV"
                              << "corvaneCrashSegv";
        QTest::newRow("abort") << "abort" << SIGABRT << "SIGABRT"
                               << "corvaneCrashAbort";
        QTest::newRow("fpe") << "fpe" << SIGFPE << "SIGFPE"
                             << "corvaneCrashFpe";
        QTest::newRow("bus") << "bus" << SIGBUS << "SIGBUS"
                             << "corvaneCrashBus";
#if defined(__x86_64__) || defined(__i386__)
        QTest::newRow("ill") << "ill" << SIGILL << "SIGILL"
                             << "corvaneCrashIll";
#endif
        QTest::newRow("breakpoint (g_error)") << "trap" << SIGTRAP << "SIGTRAP"
                                              << "corvaneCrashTrap";
        QTest::newRow("out of open files") << "nofiles" << SIGABRT << "SIGABRT"
                                           << "corvaneCrashNoFiles";
        QTest::newRow("other thread") << "thread" << SIGSEGV << "SIGSEGV"
                                      << "corvaneCrashInThread";
        QTest::newRow("stack overflow") << "overflow" << SIGSEGV << "SIGSEGV"
                                        << "corvaneCrashOverflow";
    }
    void report()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, signalName);
        QFETCH(QString, function);
        // A new folder for each row, so that a count of exactly one file proves this crash wrote
        // one report.
        QTemporaryDir dump;
        QVERIFY(dump.isValid());

        QProcess crasher;
        crasher.setProgram(TestPaths::helper("crasher"));
        crasher.setArguments({ dump.path(), mode });
        crasher.start();
        QVERIFY(crasher.waitForFinished(60000));
        // The handler lets the signal take its course: the process dies of the same signal.
        QCOMPARE(crasher.exitStatus(), QProcess::CrashExit);
        // For a process killed by a signal, QProcess on Unix gives the signal number as exit code:
        // the segv row compares 11 with 11 on Linux.
        QCOMPARE(crasher.exitCode(), signal);

        const QStringList reports = QDir(dump.path()).entryList(QDir::Files);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().startsWith("corvane-crash-"), qPrintable(reports.first()));
        QFile file(dump.path() + "/" + reports.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(file.readAll());

        QVERIFY2(report.contains(QString("Signal: %1 (%2)").arg(signalName).arg(signal)), qPrintable(report));
        QVERIFY(report.contains("Version: Corvane " CORVANE_VERSION "\n"));
        QVERIFY(report.contains(QRegularExpression("\nAddress: 0x[0-9a-f]+\n")));
        // These two modes must report a fault at the null address; for the others any hexadecimal
        // address will do.
        if (mode == "segv" || mode == "thread")
            QVERIFY(report.contains("\nAddress: 0x0\n"));

        const int trace = report.indexOf("Backtrace of the crashing thread:\n");
        const int modules = report.indexOf("Loaded modules:\n");
        QVERIFY(trace > 0);
        QVERIFY(modules > trace);
        // Cut out between the two headings, so that a function name elsewhere in the report cannot
        // satisfy the check.
        const QString backtrace = report.mid(trace, modules - trace);
        QVERIFY2(backtrace.contains(function), qPrintable(backtrace));
        QVERIFY(backtrace.contains(QRegularExpression("#1 0x[0-9a-f]+ ")));
        // The trace must belong to the thread that crashed; a frame of main would mean the wrong
        // stack was walked.
        if (mode == "thread")
            QVERIFY(!backtrace.contains(" main+"));
        const QString moduleList = report.mid(modules);
        QVERIFY2(moduleList.contains("/tests/helpers/crasher\n"), qPrintable(moduleList));
        QVERIFY(moduleList.contains("libc"));
    }

    void missingFolder()
    {
        QTemporaryDir parent;
        const QString missing = parent.path() + "/Dump";
        QProcess crasher;
        crasher.setProgram(TestPaths::helper("crasher"));
        crasher.setArguments({ missing, "none" });
        crasher.start();
        QVERIFY(crasher.waitForFinished(60000));
        QCOMPARE(crasher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(crasher.exitCode(), 0);
        const QString output = QString::fromLocal8Bit(crasher.readAllStandardError());
        QVERIFY2(output.contains("Failed to set dump path which not exists: " + missing), qPrintable(output));

        // Without a folder the program runs without reports and a crash stays an ordinary crash.
        crasher.setArguments({ missing, "segv" });
        crasher.start();
        QVERIFY(crasher.waitForFinished(60000));
#if defined(__SANITIZE_ADDRESS__)
        QVERIFY(crasher.exitCode() != 0); // the sanitizer's own handler reports it and exits
#else
        QCOMPARE(crasher.exitStatus(), QProcess::CrashExit);
        QCOMPARE(crasher.exitCode(), int(SIGSEGV));
#endif
        // Neither run may create the folder or leave a file beside it in the parent.
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(QDir(parent.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
