#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include "lab.h"

#include <algorithm>

// Measures how long the GUI thread went without handling its events while it runs: a 10 ms timer
// notes how late each tick came. A tick can also come late because the machine had no core free
// for the thread (a loaded CI machine); the kernel counts that time (the thread's run-queue wait in
// /proc/thread-self/schedstat), and it is taken off, so what is left is the time the thread spent
// in our code or blocked in it. The time the test itself held the thread in the lab's commands is
// taken off too: a real device does what it is told without holding the window.
class GuiStallMeter : public QObject
{
public:
    GuiStallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, &GuiStallMeter::tick);
    }

    void start()
    {
        m_longest = 0;
        m_longestRaw = 0;
        m_clock.start();
        m_last = 0;
        m_lastWait = runQueueWaitMs();
        m_lastBlocked = Lab::guiBlockedMs();
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }

    // The longest stall that was the thread's own, in milliseconds.
    qint64 longest() const { return m_longest; }
    // The longest stall including time the thread waited for a core.
    qint64 longestRaw() const { return m_longestRaw; }
    bool counted() const { return m_counted; }

private:
    static constexpr int kTickMs = 10;

    qint64 runQueueWaitMs()
    {
        QFile file(QStringLiteral("/proc/thread-self/schedstat"));
        if (!file.open(QIODevice::ReadOnly)) {
            m_counted = false;
            return 0;
        }
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        m_counted = fields.size() >= 2;
        return m_counted ? fields.at(1).toLongLong() / 1000000 : 0;
    }

    void tick()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 wait = runQueueWaitMs();
        const qint64 blocked = Lab::guiBlockedMs();
        const qint64 late = now - m_last - kTickMs - (blocked - m_lastBlocked);
        m_longestRaw = std::max(m_longestRaw, late);
        m_longest = std::max(m_longest, late - (wait - m_lastWait));
        m_last = now;
        m_lastWait = wait;
        m_lastBlocked = blocked;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastWait = 0;
    qint64 m_lastBlocked = 0;
    qint64 m_longest = 0;
    qint64 m_longestRaw = 0;
    bool m_counted = false;
};
