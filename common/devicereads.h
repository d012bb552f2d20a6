#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Reads of many devices at once through the HTTP engine, waiting (in an event loop) for every reply
// or its time-out. Used where a step needs the values before it can go on: a configuration file's
// preview, a saved file, the command line.
namespace DeviceReads {

// The parameters of every device: address -> (parameter -> value as the device reports it, lists as
// compact JSON). A parameter missing from a device's map was not answered.
QMap<QString, QVariantMap> read(const QStringList &ips, const QStringList &params);

// The two discovery probes of every address, as the window sends them: the configuration probe
// ("MIREL" when it answers a name) and the dashboard page (the model of its marker). Address -> model;
// addresses that are no device are left out. *names gets the names the configuration probe answered.
QMap<QString, QString> probe(const QStringList &ips, QMap<QString, QString> *names = nullptr);

} // namespace DeviceReads
