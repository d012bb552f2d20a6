#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QVariantMap>

// The rules of the LAN sweep that need no thread and no process: which networks to sweep,
// the fping argument lists, and how fping's output is cut into addresses.
namespace LanSweep {

// The machine's IPv4 addresses in the order given, without loopback addresses.
QStringList localAddresses(const QList<QHostAddress> &all);

// The sweep chains to start for one local address, each as its state ("ip1", "ip2", "v",
// "min", "max"): one chain over its own /24, or four chains of 64 networks each for a
// link-local address. Empty for a text that is not a dotted IPv4 address.
QList<QVariantMap> sweepsFor(const QString &address);

// The chain's state after a run has ended; *wrapped tells that the chain went back to its
// first network and pauses before the next run.
QVariantMap nextSweep(const QVariantMap &sweep, bool *wrapped);

// fping arguments for one /24 of a sweep, and for one status poll of known addresses.
QStringList sweepArguments(const QVariantMap &sweep);
QStringList refreshArguments(const QStringList &ips);

// The fping to run: a bundled build at <appDir>/fping/fping wins, else fping from PATH
// (plain "fping" when there is none, so the start fails as a missing tool should).
QString fpingProgram(const QString &appDir);

// The command as one line for the debug output: the program in double quotes, then the
// arguments, each after a blank.
QString commandLine(const QString &program, const QStringList &arguments);

// Cuts fping output into lines at "\n", keeping empty parts. A line cut off at the end of
// `chunk` is kept in `pending` and completed by the next chunk, so one address never
// arrives as two pieces; `atEnd` (the process has ended) flushes it.
QStringList takeLines(QByteArray &pending, const QByteArray &chunk, bool atEnd);

} // namespace LanSweep
