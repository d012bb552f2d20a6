#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The second, slower try of a discovery probe. A device answers late right after an update or
// under load: a probe that ran out of the engine's time (not one that was refused or answered
// something that is no device) is sent once more with a longer time-out. One slow probe per
// address at a time and none for an address already listed, so that a sweep stays as fast as it
// is and an address that answers nothing holds at most one read.
class SlowProbes
{
public:
    static constexpr int kTimeoutMs = 10000;

    // The URL of the probe of kind `type` ("findDevice" or "findDevice_webui") to `ip`.
    static QString url(const QString &type, const QString &ip);

    // A probe of `ip` of kind `type` has ended with request id `id`; `timedOut` when it ran out of
    // time, `listed` when the address is listed now. Returns the kind to send slowly now (then
    // call sent()), or an empty text.
    QString ended(const QString &id, const QString &ip, const QString &type, bool timedOut, bool listed);
    void sent(const QString &ip, const QString &id);
    // The reply `id` is that of the slow probe of `ip` (ask before ended()): a device found by it
    // is read with the long time-out too.
    bool isSlow(const QString &ip, const QString &id) const;

    // Addresses with a slow probe out, or one waiting for its turn.
    int addresses() const { return m_addresses.size(); }

private:
    struct Address
    {
        QString id; // of the slow probe out
        QString type;
        QStringList waiting; // kinds that timed out meanwhile, tried slowly one after the other
    };
    QHash<QString, Address> m_addresses;
};
