#pragma once

#include <QHash>
#include <QString>

#include "slowprobes.h"

// When a listed device's MAC address is read once more. A row is known by its MAC address, and its
// row follows it to another address only once the device has said who it is there: a row whose
// read went unanswered (a device slow right after an update) or that answers again after being
// away (another device may have taken the address meanwhile) is asked again, one read out per
// address at a time.
class IdentityReads
{
public:
    // The read's time-out (a slow probe's: the device is as slow), and the pause before the next one
    // to the same address.
    static constexpr int kTimeoutMs = SlowProbes::kTimeoutMs;
    static constexpr int kPauseMs = kTimeoutMs + 1000;

    // `ip` is listed and answers at `now` (ms of one steady clock); `macKnown` when its row knows its
    // MAC address, `back` when it has just answered again after being offline. True: read it now.
    bool due(const QString &ip, bool macKnown, bool back, qint64 now);
    // A read of `ip` was sent otherwise (the new row's first reads).
    void sent(const QString &ip, qint64 now) { m_sent.insert(ip, now); }

private:
    QHash<QString, qint64> m_sent;
};
