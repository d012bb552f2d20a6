#include <QtTest>

#include <QProcess>
#include <atomic>

#include "testexec.h"

// The lab tests' runner: a thread that logs while data-driven test functions end (as the scanner's
// thread logs its sweeps) must not bring the test down.
// It keeps within a few lines of the rows: running free on a loaded core, it queued up to 800 MB of
// lines before the rows were done, and a child took over a minute to end.
class Logger : public QThread
{
public:
    std::atomic<bool> stop { false };
    std::atomic<int> rowsDone { 0 };
    void run() override
    {
        for (int i = 0; !stop; ++i) {
            while (i > (rowsDone + 1) * kLinesPerRow && !stop)
                QThread::usleep(20);
            qDebug("line %d from another thread", i);
        }
    }
    static constexpr int kLinesPerRow = 3;
};

// Run in a child process: its output (every line, with no warning limit) goes nowhere.
class LoggingDuringRows : public QObject
{
    Q_OBJECT
    Logger m_logger;

private slots:
    void initTestCase() { m_logger.start(); }
    void rows_data()
    {
        QTest::addColumn<int>("n");
        for (int i = 0; i < 3000; ++i)
            QTest::addRow("row %d, with a tag long enough to be allocated", i) << i;
    }
    void rows()
    {
        QFETCH(int, n);
        QVERIFY(n >= 0);
        ++m_logger.rowsDone;
    }
    void cleanupTestCase()
    {
        m_logger.stop = true;
        m_logger.wait();
    }
};

class TestTestExec : public QObject
{
    Q_OBJECT

private slots:
    void otherThreadsLogWhileRowsEnd()
    {
        // Without the runner's hand-over the child crashed in about two runs of three.
        for (int run = 0; run < 5; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("CORVANE_TESTEXEC_CHILD"), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            child.setStandardOutputFile(QProcess::nullDevice());
            child.setStandardErrorFile(QProcess::nullDevice());
            child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("-maxwarnings"), QStringLiteral("0") });
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("CORVANE_TESTEXEC_CHILD")) {
        LoggingDuringRows test;
        return execTest(&test, argc, argv);
    }
    TestTestExec test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_testexec.moc"
