#pragma once

#include <QEventLoop>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "slowprobes.h"

// Reads of many devices at once through the HTTP engine, waiting (in an event loop) for every reply
// or its time-out. Used where a step needs the values before it can go on: a configuration file's
// preview, a saved file, the command line.
namespace DeviceReads {

// The parameters of every device: address -> (parameter -> value as the device reports it, lists as
// compact JSON). A parameter missing from a device's map was not answered.
QMap<QString, QVariantMap> read(const QStringList &ips, const QStringList &params);

} // namespace DeviceReads

// The two discovery probes of addresses, as the window sends them: the configuration probe ("MIREL"
// when it answers a name) and the dashboard page (the model of its marker); a MIREL device's
// `factParams` are read as soon as it has answered. A probe that ran out of time is sent once more
// with a longer one, as the window does. Addresses can be added while earlier probes are
// still out (as a sweep reports them); wait() runs an event loop until every probe and read is back.
class DeviceProbes : public QObject
{
    Q_OBJECT
public:
    explicit DeviceProbes(const QStringList &factParams, QObject *parent = nullptr);

    // Probes the addresses not probed yet. `live`: they answered a ping, so a probe that runs out of
    // time is tried once more slowly (an address merely given may be nothing at all).
    void add(const QStringList &ips, bool live = false);
    void wait();

    QMap<QString, QString> models; // address -> model; addresses that are no device are left out
    QMap<QString, QString> names; // the names the configuration probe answered
    QMap<QString, QVariantMap> facts; // address -> fact parameter -> value

private:
    enum class Kind { Config, Dashboard, Fact };
    struct Pending
    {
        QString ip;
        Kind kind;
    };
    static QString probeType(Kind kind); // the window's name of the probe, as SlowProbes knows it
    QString send(const QString &ip, Kind kind, const QString &url, int timeoutMs = 0);
    void take(const QVariantMap &reply);

    QStringList m_factParams;
    QSet<QString> m_seen;
    QSet<QString> m_live;
    QHash<QString, Pending> m_pending; // request id -> what it asks
    SlowProbes m_slow;
    QEventLoop *m_loop = nullptr;
};
