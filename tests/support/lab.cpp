#include "lab.h"

#include "stepwatchdog.h"
#include "testpaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

Lab *g_current = nullptr;

QProcessEnvironment labEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("CORVANE_BINARY_DIR")))
        env.insert(QStringLiteral("CORVANE_BINARY_DIR"), TestPaths::binaryDir());
    return env;
}

// Runs a program to its end; stdout into *out, the exit code or -1 when it did not run or end in time.
int run(const QString &program, const QStringList &args, QByteArray *out, QByteArray *err, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(labEnvironment());
    p.setProgram(program);
    p.setArguments(args);
    p.start();
    if (!p.waitForStarted(10000)) {
        if (err)
            *err = p.errorString().toUtf8();
        return -1;
    }
    p.closeWriteChannel();
    bool ended = p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    if (!ended || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// The simulator scripts/lab starts: from CORVANE_BINARY_DIR when that is set, as there.
QString simulatorPath()
{
    const QString dir = qEnvironmentVariable("CORVANE_BINARY_DIR");
    return dir.isEmpty() ? TestPaths::simulator() : dir + QStringLiteral("/mirel-sim");
}

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A watcher that outlives the test process: it waits until the write end of a pipe is closed
// (by Lab::down, or by the kernel when the test ends in any way) and then takes the lab down. It
// is detached (own session, not our child), so killing the test's process tree does not take it
// along. The test may have threads by now: until its exec the child makes only system calls.
// Returns the write end; *doneFd reads end of file once the watcher is through.
int startWatcher(const QString &name, int *doneFd)
{
    int toWatcher[2];
    int fromWatcher[2];
    if (pipe2(toWatcher, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(fromWatcher, O_CLOEXEC) != 0) {
        close(toWatcher[0]);
        close(toWatcher[1]);
        return -1;
    }
    const QByteArray script = TestPaths::labScript().toLocal8Bit();
    const QByteArray labName = name.toLocal8Bit();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (fork() != 0)
            _exit(0);
        prctl(PR_SET_NAME, "lab-watcher");
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, nullptr);
        sigaction(SIGHUP, &ignore, nullptr);
        sigaction(SIGPIPE, &ignore, nullptr);
        // Hold nothing of the test's (sockets, pipes, its output to ctest) but the two pipe ends.
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        dup2(toWatcher[0], 3);
        dup2(fromWatcher[1], 4);
        close_range(5, ~0U, 0);
        char c;
        ssize_t n;
        do {
            n = read(3, &c, 1);
        } while (n > 0 || (n < 0 && errno == EINTR));
        const pid_t child = fork();
        if (child == 0) {
            close_range(3, ~0U, 0);
            execl(script.constData(), script.constData(), "down", "--name", labName.constData(),
                static_cast<char *>(nullptr));
            _exit(127);
        }
        if (child > 0)
            waitpid(child, nullptr, 0);
        _exit(0);
    }
    close(toWatcher[0]);
    close(fromWatcher[1]);
    if (pid < 0) {
        close(toWatcher[1]);
        close(fromWatcher[0]);
        return -1;
    }
    waitpid(pid, nullptr, 0);
    *doneFd = fromWatcher[0];
    return toWatcher[1];
}

void waitForWatcher(int writeFd, int doneFd)
{
    close(writeFd);
    pollfd p { doneFd, POLLIN, 0 };
    char c;
    for (int waited = 0; waited < 60000; waited += 200) {
        if (poll(&p, 1, 200) > 0 && read(doneFd, &c, 1) <= 0)
            break;
    }
    close(doneFd);
}

} // namespace

Lab::~Lab()
{
    if (m_up)
        down();
    endWatch();
    if (g_current == this)
        g_current = nullptr;
}

QString Lab::dir() const
{
    return QStringLiteral("/tmp/corvane-lab-") + m_name;
}

qint64 Lab::simPid() const
{
    QFile f(dir() + QStringLiteral("/sim.pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

void Lab::endWatch()
{
    if (m_watchFd >= 0)
        waitForWatcher(m_watchFd, m_doneFd);
    m_watchFd = -1;
    m_doneFd = -1;
}

bool Lab::up(const QString &name, const QStringList &args)
{
    if (m_up)
        down();
    endWatch();
    m_name = name;
    m_devices.clear();
    m_requests.clear();
    m_logOffset = 0;
    m_error.clear();
    // The watcher comes first, so the lab is never up without one.
    m_watchFd = startWatcher(name, &m_doneFd);
    if (m_watchFd < 0) {
        m_error = QStringLiteral("cannot start the lab's watcher: %1").arg(qt_error_string(errno));
        return false;
    }
    QByteArray out;
    QByteArray err;
    const int rc = run(TestPaths::labScript(), QStringList { "up", "--name", name } + args, &out, &err, 120000);
    if (rc != 0) {
        m_error = QStringLiteral("scripts/lab up failed (%1): %2").arg(rc).arg(QString::fromLocal8Bit(err).trimmed());
        // It removes a half-made lab itself; the watcher catches a script killed on time-out.
        endWatch();
        return false;
    }
    m_up = true;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 2)
            m_devices.append({ QString::fromLatin1(parts[0]), QString::fromLatin1(parts[1]) });
    }
    if (m_devices.isEmpty()) {
        m_error = QStringLiteral("scripts/lab up listed no devices");
        return false;
    }
    return true;
}

bool Lab::down()
{
    if (m_name.isEmpty())
        return true;
    QByteArray err;
    const int rc = run(TestPaths::labScript(), { "down", "--name", m_name }, nullptr, &err, 60000);
    m_up = false;
    endWatch();
    if (rc != 0) {
        m_error = QStringLiteral("scripts/lab down failed (%1): %2").arg(rc).arg(QString::fromLocal8Bit(err).trimmed());
        return false;
    }
    return true;
}

QStringList Lab::addresses(const QString &model) const
{
    QStringList list;
    for (const LabDevice &d : m_devices) {
        if (model.isEmpty() || d.model == model)
            list << d.address;
    }
    return list;
}

QStringList Lab::routedAddresses() const
{
    QStringList list;
    for (const LabDevice &d : m_devices) {
        if (d.address.startsWith(QLatin1String("10.78.0.")))
            list << d.address;
    }
    return list;
}

void Lab::readLog() const
{
    QFile f(dir() + QStringLiteral("/requests.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    if (f.size() < m_logOffset) { // a new simulator started a new log
        m_logOffset = 0;
        m_requests.clear();
    }
    if (!f.seek(m_logOffset))
        return;
    const QByteArray data = f.readAll();
    const int end = data.lastIndexOf('\n'); // a line still being written waits for the next read
    if (end < 0)
        return;
    m_logOffset += end + 1;
    for (const QByteArray &line : data.left(end).split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            m_requests.append(doc.object());
        else
            qWarning("lab: unreadable request-log line: %s", line.constData());
    }
}

QList<QJsonObject> Lab::requests(const QString &device, const QString &path) const
{
    readLog();
    if (device.isEmpty() && path.isEmpty())
        return m_requests;
    QList<QJsonObject> list;
    for (const QJsonObject &r : qAsConst(m_requests)) {
        if ((device.isEmpty() || r.value(QStringLiteral("device")).toString() == device)
            && (path.isEmpty() || r.value(QStringLiteral("path")).toString() == path))
            list.append(r);
    }
    return list;
}

QJsonObject Lab::waitForRequest(const std::function<bool(const QJsonObject &)> &pred, int timeoutMs, int from) const
{
    QElapsedTimer timer;
    timer.start();
    int next = qMax(0, from);
    forever
    {
        readLog();
        for (; next < m_requests.size(); ++next) {
            if (pred(m_requests.at(next)))
                return m_requests.at(next);
        }
        if (timer.elapsed() >= timeoutMs)
            return {};
        QTest::qWait(25);
    }
}

bool Lab::ctl(const QStringList &args, QString *output) const
{
    QByteArray out;
    QByteArray err;
    const int rc
        = run(simulatorPath(), QStringList { "--ctl", dir() + QStringLiteral("/sim.sock") } + args, &out, &err, 30000);
    if (output)
        *output = QString::fromUtf8(out + err).trimmed();
    return rc == 0;
}

bool Lab::exec(const QStringList &command, QByteArray *output, int timeoutMs) const
{
    return run(TestPaths::labScript(), QStringList { "exec", "--name", m_name, "--" } + command, output, nullptr,
               timeoutMs)
        == 0;
}

bool Lab::enter()
{
    const QByteArray path = QStringLiteral("/run/netns/%1").arg(pcNamespace()).toLocal8Bit();
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(path), qt_error_string(errno));
        return false;
    }
    const int rc = setns(fd, CLONE_NEWNET);
    const int saved = errno;
    close(fd);
    if (rc != 0) {
        m_error = QStringLiteral("cannot enter %1: %2").arg(pcNamespace(), qt_error_string(saved));
        return false;
    }
    return true;
}

Lab *Lab::current()
{
    return g_current;
}

int Lab::main(int argc, char **argv, const QStringList &args, const std::function<int(int, char **)> &body,
    const AppFactory &makeApp)
{
    static Lab lab;
    if (!lab.up(QStringLiteral("t%1").arg(getpid()), args)) {
        fprintf(stderr, "lab: %s\n", qPrintable(lab.errorString()));
        return 1;
    }
    // setns() moves only the calling thread; threads made later inherit its namespace, so there
    // must be no other thread yet.
    const int threads = threadCount();
    if (threads != 1 || !lab.enter()) {
        fprintf(stderr, "lab: cannot move into the lab (%d threads): %s\n", threads, qPrintable(lab.errorString()));
        lab.down();
        return 1;
    }
    g_current = &lab;
    // A lab with mDNS daemons (--avahi): the program's side talks to its own one.
    const QString bus = lab.dir() + QStringLiteral("/avahi-pc/bus.sock");
    if (QFileInfo::exists(bus))
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus.toLocal8Bit());
    int rc;
    {
        const std::unique_ptr<QApplication> app
            = makeApp ? makeApp(argc, argv) : std::make_unique<QApplication>(argc, argv);
        app->setAttribute(Qt::AA_Use96Dpi, true);
        StepWatchdog watchdog;
        rc = body(argc, argv);
    }
    g_current = nullptr;
    if (!lab.down()) {
        fprintf(stderr, "lab: %s\n", qPrintable(lab.errorString()));
        rc = rc ? rc : 1;
    }
    return rc;
}
