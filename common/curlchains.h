#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// Device commands for many devices at once: the commands of one device run one after the other (a
// device never gets two writes at a time), up to kParallelDevices devices at once. Every command
// and its output go to the device's operation log.
namespace CurlChains {

constexpr int kParallelDevices = 8;

struct Chain
{
    QString ip;
    QList<QStringList> commands; // curl arguments
};

// Runs the chains and waits (in an event loop) until all have ended; outputs[i][k] is the standard
// output of command k of chain i (empty when curl could not run). `progress` is called with the
// number of chains done after each chain ends; `logFunction` names the caller in the log.
QVector<QStringList> run(const QVector<Chain> &chains, const std::function<void(int)> &progress,
    const QString &logFunction);

} // namespace CurlChains
