#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

class QSocketNotifier;
class QTimer;

// A child program with its standard output read. QProcess forks the whole program, which at this
// program's size holds the GUI thread some 15 ms a start. Here one spawner thread starts every
// child with posix_spawn, which shares the memory until the exec; the caller only queues the start.
// Standard input and error are /dev/null. The signals and accessors are those of QProcess that the
// command runners use.
class ChildProcess : public QObject
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override; // kills a child still running and reaps it

    // Starts `program` (a path) with `arguments` and `environment`: Starting at once, Running when
    // the spawner has started it. A program that cannot be started sets FailedToStart and ends the
    // process (stateChanged(NotRunning)), always on a later turn.
    void start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);

    QProcess::ProcessState state() const { return m_state; }
    qint64 processId() const { return m_pid; }
    qint64 bytesAvailable() const { return m_output.size(); }
    QByteArray readAllStandardOutput();
    int exitCode() const { return m_exitCode; }
    QProcess::ExitStatus exitStatus() const { return m_exitStatus; }
    QProcess::ProcessError error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    void kill();
    // Waits for the end, with the output read meanwhile; false when it did not end in time.
    bool waitForFinished(int msecs = 30000);

signals:
    void readyReadStandardOutput();
    void stateChanged(QProcess::ProcessState state);
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

public:
    struct Spawn; // a start handed to the spawner thread

private:
    Q_INVOKABLE void spawned();
    void readOutput();
    void checkExit();
    void finish(int status);
    void closeFds();

    std::shared_ptr<Spawn> m_spawn; // while Starting
    bool m_killWhenStarted = false;
    QProcess::ProcessState m_state = QProcess::NotRunning;
    qint64 m_pid = 0;
    int m_outFd = -1;
    int m_pidFd = -1;
    QSocketNotifier *m_outNotifier = nullptr;
    QSocketNotifier *m_exitNotifier = nullptr;
    QTimer *m_exitPoll = nullptr; // kernels without pidfd
    QByteArray m_output;
    int m_exitCode = 0;
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
    QProcess::ProcessError m_error = QProcess::UnknownError;
    QString m_errorString;
};
