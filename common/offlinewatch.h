#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// When to tell the operator that a listed device dropped off and that it is back: one notice after
// it has stayed offline for the set time, one when it answers again, none while it is expected to
// be away (rebooted or upgraded from this program). Times are milliseconds of one steady clock.
class OfflineWatch
{
public:
    enum class Notice { None, Back };

    void setThresholdMs(qint64 ms) { m_thresholdMs = ms; }
    qint64 thresholdMs() const { return m_thresholdMs; }

    // The device's state at `now`. `busy`: an expected absence is running (an upgrade); the time
    // offline counts only from its end. Back when an offline notice was given and it answers again.
    Notice observe(const QString &ip, bool online, qint64 now, bool busy = false);
    // The device was told to restart: no notice until `until` or until it answers again.
    void expect(const QString &ip, qint64 until);
    // Devices that have now been offline for the set time and get their one notice.
    QStringList due(qint64 now);
    // No row is at the address at `now`: nothing more is said about it, but a restart still expected
    // there is kept for the row that turns up at it, the device it was asked of (it may come back there).
    void unlisted(const QString &ip, qint64 now);
    // Devices known to the watch.
    QStringList devices() const { return m_states.keys(); }
    bool notified(const QString &ip) const { return m_states.value(ip).notified; }

private:
    struct State
    {
        qint64 offlineSince = -1; // -1: online
        qint64 expectedUntil = -1;
        bool notified = false;
    };
    QHash<QString, State> m_states;
    qint64 m_thresholdMs = 15000;
};
