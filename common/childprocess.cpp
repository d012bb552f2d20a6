/*
 * Runs a child process with its output in a pipe and reports its progress through signals like
 * those of QProcess. start() queues a Spawn for one background thread, which calls posix_spawn and
 * posts spawned() back to the owner. From there readOutput collects output, and checkExit reaps
 * the child and passes its status to finish. waitForFinished drives the same steps without the
 * event loop. The mutex and `owner` in Spawn settle which side must end a child whose owner goes
 * away during the start.
 */
#include "childprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The descriptor becomes readable when the process ends, so a notifier can watch for it. On -1 the
// caller falls back to polling with a timer.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid)
    errno = ENOSYS;
    return -1;
#endif
}

// NUL-terminated pointers into `store`, which must outlive them.
std::vector<char *> pointers(QList<QByteArray> &store)
{
    std::vector<char *> list;
    list.reserve(size_t(store.size()) + 1);
    for (QByteArray &item : store)
        list.push_back(item.data());
    // posix_spawn finds the end of both lists by this null pointer.
    list.push_back(nullptr);
    return list;
}

const int kExitPollMs = 10;

} // namespace

// Shared by the ChildProcess and the spawner thread, so either may let go first. The strings are
// filled in before the post and left alone afterwards. pid, outFd and error may be read by the
// owner only after it has seen `done` under the mutex.
struct ChildProcess::Spawn
{
    QByteArray path;
    QList<QByteArray> arguments; // the program's name first
    QList<QByteArray> environment;
    std::mutex mutex;
    std::condition_variable ready;
    ChildProcess *owner = nullptr; // null once claimed or abandoned
    bool done = false;
    pid_t pid = 0;
    int outFd = -1;
    // An errno value; 0 means the child was started.
    int error = 0;
};

namespace {

// One thread for all starts, so that the thread that asks never waits for a child's exec (a
// vfork-style spawn holds its caller until then, several milliseconds on a loaded machine).
class Spawner
{
public:
    static Spawner &instance()
    {
        // Never destroyed: its thread waits on it until the program has gone.
        static Spawner *spawner = new Spawner;
        return *spawner;
    }

    void post(std::shared_ptr<ChildProcess::Spawn> spawn)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(spawn));
        }
        // Notified after the lock is released, so the woken thread does not run straight into it.
        m_wake.notify_one();
    }

private:
    Spawner()
        : m_thread([this] { run(); })
    {
        m_thread.detach();
    }

    void run()
    {
        for (;;) {
            std::shared_ptr<ChildProcess::Spawn> spawn;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                spawn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Runs without either lock: other starts can be queued meanwhile, and an owner can be
            // destroyed without waiting for the exec.
            startChild(*spawn);
            std::lock_guard<std::mutex> lock(spawn->mutex);
            spawn->done = true;
            spawn->ready.notify_all();
            // With an owner, the child is left to spawned() or to the owner's destructor. Without
            // one, nobody else knows the pid, so the child is killed and reaped here and its pipe
            // closed.
            if (ChildProcess *owner = spawn->owner) {
                // Under the lock: the owner's destructor waits for it, and a deleted owner drops the call.
                QMetaObject::invokeMethod(owner, "spawned", Qt::QueuedConnection);
            } else if (spawn->error == 0) { // abandoned while it started
                ::kill(spawn->pid, SIGKILL);
                int status = 0;
                while (::waitpid(spawn->pid, &status, 0) < 0 && errno == EINTR) {
                }
                ::close(spawn->outFd);
            }
        }
    }

    static void startChild(ChildProcess::Spawn &spawn)
    {
        std::vector<char *> argv = pointers(spawn.arguments);
        std::vector<char *> envp = pointers(spawn.environment);
        int out[2];
        // Close-on-exec keeps both ends out of other children, which would otherwise hold the pipe
        // open and delay its end of file. The dup2 below gives this child a descriptor 1 without
        // that flag.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            spawn.error = errno;
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        // A child inherits the signal mask of the thread that spawns it; an empty one lets it
        // receive its signals.
        posix_spawnattr_setsigmask(&attributes, &none);
        // Signals this program ignores would stay ignored in the child.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : { SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM })
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // posix_spawn returns the error number instead of setting errno.
        spawn.error = posix_spawn(&spawn.pid, spawn.path.constData(), &actions, &attributes, argv.data(), envp.data());
        // The write end is closed here as well: while this process held it, readOutput would never
        // see the end of the output.
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawn.error != 0) {
            ::close(out[0]);
            return;
        }
        // Non-blocking, so that readOutput can read until nothing is left. This affects only the
        // read end; the child's own output still blocks when the pipe is full.
        spawn.outFd = out[0];
        ::fcntl(spawn.outFd, F_SETFL, ::fcntl(spawn.outFd, F_GETFL) | O_NONBLOCK);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<ChildProcess::Spawn>> m_queue;
    // Declared last because members are initialised in this order: the thread uses the mutex, the
    // condition and the queue at once.
    std::thread m_thread;
};

} // namespace

ChildProcess::ChildProcess(QObject *parent)
    : QObject(parent)
{
}

ChildProcess::~ChildProcess()
{
    // A start whose result was not yet claimed. If it is done, pid and pipe are taken over here
    // and cleaned up below, since the queued spawned() call is dropped with this object.
    if (m_spawn) {
        std::lock_guard<std::mutex> lock(m_spawn->mutex);
        m_spawn->owner = nullptr;
        if (!m_spawn->done)
            return; // the spawner ends the child it is about to start
        if (m_spawn->error == 0) {
            m_pid = m_spawn->pid;
            m_outFd = m_spawn->outFd;
        }
    }
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGKILL);
        // Blocks until the killed child is reaped, so that no zombie stays behind.
        int status = 0;
        while (::waitpid(pid_t(m_pid), &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeFds();
}

void ChildProcess::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    if (m_state != QProcess::NotRunning) {
        qWarning("ChildProcess::start: a child is still running");
        return;
    }
    m_output.clear();
    m_exitCode = 0;
    m_exitStatus = QProcess::NormalExit;
    m_error = QProcess::UnknownError;
    m_errorString.clear();
    // A kill asked for during an earlier start must not hit the new child.
    m_killWhenStarted = false;

    auto spawn = std::make_shared<Spawn>();
    spawn->owner = this;
    spawn->path = QFile::encodeName(program);
    spawn->arguments << spawn->path;
    for (const QString &argument : arguments)
        spawn->arguments << argument.toLocal8Bit();
    // The child gets exactly this environment; nothing of this program's own is added.
    for (const QString &entry : environment.toStringList())
        spawn->environment << entry.toLocal8Bit();
    m_spawn = spawn;
    m_state = QProcess::Starting;
    // A slot may delete this object, so only the local pointer is used afterwards. The spawner
    // then finds no owner and ends the child.
    emit stateChanged(QProcess::Starting);
    Spawner::instance().post(std::move(spawn));
}

// Takes the spawner's result: once, from the queued call or from waitForFinished.
void ChildProcess::spawned()
{
    // After waitForFinished has claimed the result, the queued call still arrives and finds
    // nothing to take.
    if (!m_spawn)
        return;
    // The copy keeps the Spawn and its mutex alive after m_spawn is reset.
    const std::shared_ptr<Spawn> spawn = m_spawn;
    {
        std::lock_guard<std::mutex> lock(spawn->mutex);
        if (!spawn->done)
            return; // a call left over from an earlier start, claimed by waitForFinished
        spawn->owner = nullptr; // claimed: the spawner no longer reports to us
    }
    m_spawn.reset();
    // A failed start goes back to NotRunning with the error set and does not emit finished().
    if (spawn->error != 0) {
        m_error = QProcess::FailedToStart;
        m_errorString = QString::fromLocal8Bit(std::strerror(spawn->error));
        m_state = QProcess::NotRunning;
        emit stateChanged(QProcess::NotRunning);
        return;
    }
    m_pid = spawn->pid;
    m_outFd = spawn->outFd;
    m_outNotifier = new QSocketNotifier(m_outFd, QSocketNotifier::Read, this);
    connect(m_outNotifier, &QSocketNotifier::activated, this, &ChildProcess::readOutput);
    // The child is not reaped before checkExit, so the pid still names it even if it has already
    // ended.
    m_pidFd = openPidFd(pid_t(m_pid));
    if (m_pidFd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &ChildProcess::checkExit);
    } else {
        m_exitPoll = new QTimer(this);
        connect(m_exitPoll, &QTimer::timeout, this, &ChildProcess::checkExit);
        m_exitPoll->start(kExitPollMs);
    }
    m_state = QProcess::Running;
    // Carries out a kill() that came while there was no pid yet.
    if (m_killWhenStarted)
        ::kill(pid_t(m_pid), SIGKILL);
    emit stateChanged(QProcess::Running);
}

QByteArray ChildProcess::readAllStandardOutput()
{
    QByteArray all;
    all.swap(m_output);
    return all;
}

// Only sends the signal or notes it for later; the end is reported through checkExit as usual. The
// test for a positive pid matters because kill with 0 would signal this program's own process
// group.
void ChildProcess::kill()
{
    if (m_state == QProcess::Starting)
        m_killWhenStarted = true;
    else if (m_state != QProcess::NotRunning && m_pid > 0)
        ::kill(pid_t(m_pid), SIGKILL);
}

void ChildProcess::readOutput()
{
    if (m_outFd < 0)
        return;
    // One signal for the whole drain, however many reads it takes.
    bool got = false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_outFd, buffer, sizeof buffer);
        if (n > 0) {
            m_output.append(buffer, int(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) { // the child and whatever it started have closed their output
            delete m_outNotifier;
            m_outNotifier = nullptr;
            ::close(m_outFd);
            m_outFd = -1;
        }
        // Reached at the end of file or when the pipe is empty for now; in the second case the
        // notifier calls again.
        break;
    }
    // Emitted last, because a slot may delete this object.
    if (got)
        emit readyReadStandardOutput();
}

void ChildProcess::checkExit()
{
    if (m_state == QProcess::NotRunning || m_pid <= 0)
        return;
    int status = 0;
    pid_t reaped;
    do {
        // WNOHANG returns 0 while the child still runs, so a call that comes too early costs
        // nothing.
        reaped = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return;
    // If waitpid fails there is no status to read; -1 makes finish report a crash with exit code
    // -1.
    finish(reaped < 0 ? -1 : status);
}

void ChildProcess::finish(int status)
{
    // Reaped: the pid may belong to another process from now on.
    m_pid = 0;
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    delete m_exitPoll;
    m_exitPoll = nullptr;
    // A child that calls exit(3) gives NormalExit with code 3; one ended by SIGKILL gives
    // CrashExit with the signal number 9 as its code.
    if (status >= 0 && WIFEXITED(status)) {
        m_exitStatus = QProcess::NormalExit;
        m_exitCode = WEXITSTATUS(status);
    } else {
        m_exitStatus = QProcess::CrashExit;
        m_exitCode = status >= 0 && WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        m_error = QProcess::Crashed;
        m_errorString = QStringLiteral("the process crashed");
    }
    // What the child wrote before it ended is read before its end is told. A slot may open a
    // dialog, and this process may be deleted while it runs.
    QPointer<ChildProcess> self(this);
    readOutput();
    if (!self)
        return;
    // Something the child started may still hold the pipe open. Its later output is not waited
    // for.
    closeFds();
    m_state = QProcess::NotRunning;
    emit stateChanged(QProcess::NotRunning);
    if (!self)
        return;
    emit finished(m_exitCode, m_exitStatus);
}

// A negative `msecs` waits without limit. Signals are emitted from inside this call, so slots may
// run and even delete this object, which is why `self` is tested.
bool ChildProcess::waitForFinished(int msecs)
{
    QPointer<ChildProcess> self(this);
    QElapsedTimer clock;
    clock.start();
    if (m_spawn) {
        std::unique_lock<std::mutex> lock(m_spawn->mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs < 0 ? INT_MAX : msecs);
        if (!m_spawn->ready.wait_until(lock, deadline, [this] { return m_spawn->done; }))
            return false;
        // spawned() locks the same mutex, which is not recursive, so it must be free by then.
        lock.unlock();
        spawned();
    }
    while (self && m_state != QProcess::NotRunning) {
        // Without a limit, the wait goes on in slices of 10 ms and `left` never runs out.
        const qint64 left = msecs < 0 ? kExitPollMs : msecs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd fds[2];
        // Closed descriptors are left out. With none at all, poll simply sleeps for the given
        // time.
        nfds_t count = 0;
        if (m_outFd >= 0)
            fds[count++] = { m_outFd, POLLIN, 0 };
        if (m_pidFd >= 0)
            fds[count++] = { m_pidFd, POLLIN, 0 };
        // Without a pid descriptor nothing wakes poll when the child ends, so waitpid has to be
        // asked every 10 ms.
        const int wait = m_pidFd >= 0 ? int(qMin<qint64>(left, INT_MAX)) : int(qMin<qint64>(left, kExitPollMs));
        ::poll(fds, count, wait);
        // The result of poll is not needed: both calls return at once when there is nothing to do.
        readOutput();
        if (self)
            checkExit();
    }
    // True means that no child is running any more, which includes a start that failed and a call
    // with no child at all.
    return true;
}

// Notifiers go before the descriptors they watch, because a closed number can be given out again
// for something else. Pointers and descriptors are reset, so a second call does nothing.
void ChildProcess::closeFds()
{
    delete m_outNotifier;
    m_outNotifier = nullptr;
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    if (m_outFd >= 0)
        ::close(m_outFd);
    m_outFd = -1;
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    m_pidFd = -1;
}
