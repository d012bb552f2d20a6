#include "magic_thread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkInterface>
#include <QProcessEnvironment>
#include <QTimer>

#include "childprocess.h"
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
    for (ChildProcess *process : context.findChildren<ChildProcess *>()) {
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
    auto *process = new ChildProcess(m_context);
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        process->setProperty(it.key().toUtf8().constData(), it.value());
    auto pending = QSharedPointer<QByteArray>::create();

    connect(process, &ChildProcess::readyReadStandardOutput, process, [this, process, pending] {
        const QStringList lines = LanSweep::takeLines(*pending, process->readAllStandardOutput(), false);
        if (!lines.isEmpty())
            emit S_findDeviceIP(lines);
    });
    connect(process, &ChildProcess::stateChanged, process, [this, process, pending](QProcess::ProcessState state) {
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

    // Standard error (fping's complaints about unreachable hosts) goes nowhere.
    qDebug().noquote() << LanSweep::commandLine(m_program, args);
    process->start(m_program, args, QProcessEnvironment::systemEnvironment());
}

void Magic_Thread::refresh()
{
    const QStringList ips = property("ips").toStringList();
    if (ips.isEmpty()) {
        // fping without targets would read them from standard input.
        emit S_refreshDeviceIP(QStringList());
        return;
    }
    auto *process = new ChildProcess(m_context);
    connect(process, &ChildProcess::stateChanged, process, [this, process](QProcess::ProcessState state) {
        if (state != QProcess::NotRunning)
            return;
        // An fping that did not run (missing, crashed, or failing itself: exit codes from 3 up)
        // tells nothing about the devices: no report, rather than all of them shown offline.
        const bool ran = process->error() != QProcess::FailedToStart && process->exitStatus() == QProcess::NormalExit
            && process->exitCode() < 3;
        QByteArray none;
        if (ran)
            emit S_refreshDeviceIP(LanSweep::takeLines(none, process->readAllStandardOutput(), true));
        else
            qDebug().noquote() << "fping did not run:" << process->errorString();
        process->deleteLater();
        quit();
    });
    const QStringList args = LanSweep::refreshArguments(ips);
    qDebug().noquote() << LanSweep::commandLine(m_program, args);
    process->start(m_program, args, QProcessEnvironment::systemEnvironment());
    exec();
}
