#include "magic_thread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkInterface>
#include <QProcess>
#include <QTimer>

#include "lansweep.h"

static constexpr int kPauseMs = 5000;

Magic_Thread::Magic_Thread(QObject *parent)
    : QThread(parent)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

Magic_Thread::~Magic_Thread()
{
    requestInterruption();
    quit();
    wait();
}

void Magic_Thread::findDevice()
{
    setProperty("work", QStringLiteral("findDevice"));
    start(QThread::LowPriority);
}

void Magic_Thread::refreshDevice(QStringList ips)
{
    setProperty("work", QStringLiteral("refreshDevice"));
    setProperty("ips", ips);
    start(QThread::LowPriority);
}

void Magic_Thread::run()
{
    m_program = LanSweep::fpingProgram(QCoreApplication::applicationDirPath());
    const QString work = property("work").toString();
    QObject context; // parent of this run's processes and timers: all of them end with run()
    m_context = &context;
    if (work == QLatin1String("findDevice"))
        discover();
    else if (work == QLatin1String("refreshDevice"))
        refresh();
    // Processes still running when the thread is stopped are ended without their handlers.
    for (QProcess *process : context.findChildren<QProcess *>()) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
        delete process;
    }
    m_context = nullptr;
}

void Magic_Thread::discover()
{
    // New addresses (a cable plugged in, a new adapter) get their sweep within one period.
    QTimer tick;
    tick.setInterval(kPauseMs);
    connect(&tick, &QTimer::timeout, m_context, [this] { startNewSweeps(); });
    startNewSweeps();
    tick.start();
    exec();
}

void Magic_Thread::startNewSweeps()
{
    for (const QString &address : LanSweep::localAddresses(QNetworkInterface::allAddresses())) {
        if (scanned.contains(address))
            continue;
        scanned << address;
        for (const QVariantMap &sweep : LanSweep::sweepsFor(address))
            runFping(LanSweep::sweepArguments(sweep), sweep);
    }
}

void Magic_Thread::runFping(QStringList args, QVariantMap props)
{
    if (isInterruptionRequested())
        return;
    auto *process = new QProcess(m_context);
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        process->setProperty(it.key().toUtf8().constData(), it.value());
    auto pending = QSharedPointer<QByteArray>::create();

    connect(process, &QProcess::readyReadStandardOutput, process, [this, process, pending] {
        const QStringList lines = LanSweep::takeLines(*pending, process->readAllStandardOutput(), false);
        if (!lines.isEmpty())
            emit S_findDeviceIP(lines);
    });
    connect(process, &QProcess::stateChanged, process, [this, process, pending](QProcess::ProcessState state) {
        if (state != QProcess::NotRunning)
            return;
        const QStringList rest = LanSweep::takeLines(*pending, process->readAllStandardOutput(), true);
        if (!rest.isEmpty())
            emit S_findDeviceIP(rest);

        QVariantMap current;
        for (const char *key : { "ip1", "ip2", "v", "min", "max" })
            current.insert(key, process->property(key));
        bool wrapped = false;
        const QVariantMap next = LanSweep::nextSweep(current, &wrapped);
        process->deleteLater();
        // The next run is always posted, never started from inside this handler: a tool that
        // fails to start ends at once, and the chain must not recurse through its 64 networks.
        QTimer::singleShot(
            wrapped ? kPauseMs : 0, m_context, [this, next] { runFping(LanSweep::sweepArguments(next), next); });
    });

    process->setReadChannel(QProcess::StandardOutput);
    process->setStandardErrorFile(QProcess::nullDevice()); // fping's complaints about unreachable hosts
    qDebug().noquote() << LanSweep::commandLine(m_program, args);
    process->start(m_program, args, QIODevice::ReadOnly);
}

void Magic_Thread::refresh()
{
    const QStringList ips = property("ips").toStringList();
    if (ips.isEmpty()) {
        // fping without targets would read them from standard input.
        emit S_refreshDeviceIP(QStringList());
        return;
    }
    auto *process = new QProcess(m_context);
    connect(process, &QProcess::stateChanged, process, [this, process](QProcess::ProcessState state) {
        if (state != QProcess::NotRunning)
            return;
        // An fping that did not run (missing, crashed, or failing itself: exit codes from 3 up)
        // tells nothing about the devices: no report, rather than all of them shown offline.
        const bool ran = process->property("started").toBool() && process->exitStatus() == QProcess::NormalExit
            && process->exitCode() < 3;
        QByteArray none;
        if (ran)
            emit S_refreshDeviceIP(LanSweep::takeLines(none, process->readAllStandardOutput(), true));
        else
            qDebug().noquote() << "fping did not run:" << process->errorString();
        process->deleteLater();
        quit();
    });
    // The state goes back to not running before a failed start is reported as an error.
    connect(process, &QProcess::started, process, [process] { process->setProperty("started", true); });
    const QStringList args = LanSweep::refreshArguments(ips);
    process->setReadChannel(QProcess::StandardOutput);
    process->setStandardErrorFile(QProcess::nullDevice());
    qDebug().noquote() << LanSweep::commandLine(m_program, args);
    process->start(m_program, args, QIODevice::ReadOnly);
    exec();
}
