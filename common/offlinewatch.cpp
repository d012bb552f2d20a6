/*
 * Keeps one state per address and turns observations into at most one notice per absence.
 * observe() marks the start and end of being offline, expect() and busy observations push the
 * expected end forward, and due() sets the notified flag that makes the next online observation
 * return Back.
 */
#include "offlinewatch.h"

#include <QtGlobal>

OfflineWatch::Notice OfflineWatch::observe(const QString &ip, bool online, qint64 now, bool busy)
{
    State &s = m_states[ip];
    if (busy)
        s.expectedUntil = qMax(s.expectedUntil, now);
    if (online) {
        const bool back = s.notified;
        // A restart is over once the device was away and answers again; until it has gone, the
        // polls that still see it are no sign of that.
        if (s.offlineSince >= 0)
            s.expectedUntil = -1;
        s.offlineSince = -1;
        s.notified = false;
        return back ? Notice::Back : Notice::None;
    }
    if (s.offlineSince < 0)
        s.offlineSince = now;
    return Notice::None;
}

void OfflineWatch::expect(const QString &ip, qint64 until)
{
    State &s = m_states[ip];
    s.expectedUntil = qMax(s.expectedUntil, until);
}

QStringList OfflineWatch::due(qint64 now)
{
    QStringList list;
    for (auto it = m_states.begin(); it != m_states.end(); ++it) {
        State &s = it.value();
        if (s.offlineSince < 0 || s.notified || now < s.expectedUntil)
            continue;
        // Time counts from the later moment: offline since 1000, expected until 20000 and a
        // threshold of 15000 give the notice at 35000, not 16000.
        const qint64 since = qMax(s.offlineSince, s.expectedUntil);
        if (now - since < m_thresholdMs)
            continue;
        s.notified = true;
        list << it.key();
    }
    // QHash iterates in arbitrary order.
    list.sort();
    return list;
}

void OfflineWatch::unlisted(const QString &ip, qint64 now)
{
    auto it = m_states.find(ip);
    if (it == m_states.end())
        return;
    if (it->expectedUntil <= now) {
        m_states.erase(it);
        return;
    }
    it->offlineSince = -1;
    it->notified = false;
}
