/*
 * Runs fping over the networks of the local addresses and gathers the addresses it prints,
 * blocking the caller in a nested event loop. Each chain has one process at a time: when it ends,
 * the next network of the chain is started, until the chain wraps round. The handlers share the
 * result list, the set of found addresses and the count of running chains by reference. The loop
 * ends with the last chain or at the time-out, and leftover processes are killed before returning.
 */
#include "sweeppass.h"

#include <QEventLoop>
#include <QProcessEnvironment>
#include <QSet>
#include <QSharedPointer>
#include <QTimer>
#include <QVariantMap>
#include <functional>

#include "childprocess.h"
#include "lansweep.h"

namespace SweepPass {

QStringList run(const QStringList &localAddresses, const QString &fpingProgram, int timeoutMs,
    const std::function<void(const QStringList &)> &onLive)
{
    // Two local addresses of one network sweep it once here: the pass wants each host once.
    QList<QVariantMap> chains;
    QSet<QString> seen;
    for (const QString &address : localAddresses) {
        for (const QVariantMap &sweep : LanSweep::sweepsFor(address)) {
            // The fping arguments serve as the identity of a sweep, so two addresses that lead to
            // the same arguments add one chain.
            const QString key = LanSweep::sweepArguments(sweep).join(QLatin1Char(' '));
            if (!seen.contains(key)) {
                seen.insert(key);
                chains << sweep;
            }
        }
    }
    QStringList live;
    QSet<QString> found;
    if (chains.isEmpty())
        return live;

    QEventLoop loop;
    QObject context; // parent of the runs: those still going at the end are ended with it
    int running = 0;
    auto take = [&](const QStringList &lines) {
        QStringList added;
        for (const QString &line : lines) {
            const QString ip = line.trimmed();
            // The set spans all chains, so an address printed twice or by two runs is listed and
            // reported once.
            if (!ip.isEmpty() && !found.contains(ip)) {
                found.insert(ip);
                added << ip;
            }
        }
        live << added;
        if (onLive && !added.isEmpty())
            onLive(added);
    };
    std::function<void(const QVariantMap &)> start = [&](const QVariantMap &sweep) {
        auto *process = new ChildProcess(&context);
        // Shared by both handlers of this run: what one read leaves over is there for the next,
        // and for the final call when the process ends.
        auto pending = QSharedPointer<QByteArray>::create();
        QObject::connect(process, &ChildProcess::readyReadStandardOutput, process, [&, process, pending] {
            take(LanSweep::takeLines(*pending, process->readAllStandardOutput(), false));
        });
        QObject::connect(process, &ChildProcess::stateChanged, process,
            [&, process, pending, sweep](QProcess::ProcessState state) {
                if (state != QProcess::NotRunning)
                    return;
                take(LanSweep::takeLines(*pending, process->readAllStandardOutput(), true));
                process->deleteLater();
                bool wrapped = false;
                const QVariantMap next = LanSweep::nextSweep(sweep, &wrapped);
                // A wrap means the chain has been through all its networks, so it starts nothing
                // more and the last chain to get here ends the wait.
                if (wrapped) {
                    if (--running == 0)
                        loop.quit();
                    return;
                }
                // Posted, never started from inside this handler (a missing tool ends at once).
                QTimer::singleShot(0, &context, [&, next] { start(next); });
            });
        process->start(fpingProgram, LanSweep::sweepArguments(sweep), QProcessEnvironment::systemEnvironment());
    };
    // Set in full before the first start: counting chain by chain could reach zero while others
    // are still to be started.
    running = chains.size();
    for (const QVariantMap &sweep : chains)
        start(sweep);
    if (timeoutMs > 0)
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Disconnected first, because the kill changes the process state and the handler would
    // otherwise take more lines and post the next sweep. The wait is at most a second per process.
    for (ChildProcess *process : context.findChildren<ChildProcess *>()) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    }
    return live;
}

} // namespace SweepPass
