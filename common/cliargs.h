#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The command line's own inputs: device addresses and PARAM=VALUE settings, checked before anything
// is sent. Errors are plain texts that name the bad argument.
namespace CliArgs {

// One device address: a dotted IPv4 address, nothing else.
bool parseAddress(const QString &text, QString *ip, QString *error);
// Addresses of the arguments, each once, in order.
bool parseAddresses(const QStringList &args, QStringList *ips, QString *error);
// Settings "PARAM=VALUE" (split at the first "="), with the value rules of a configuration file;
// a parameter given twice is refused.
bool parseAssignments(const QStringList &args, QMap<QString, QString> *values, QString *error);
// Parameters a device answers to a configuration read (information, configuration, lists).
QStringList readableParams();
bool parseParams(const QStringList &args, QStringList *params, QString *error);

} // namespace CliArgs
