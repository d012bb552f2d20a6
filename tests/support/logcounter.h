#pragma once

#include <QAtomicInt>
#include <QString>

// Counts the debug lines the program writes that contain a text, from any thread. The scanner logs
// every fping run it starts, so a test that must show that nothing happened waits for the sweeps or
// polls that would have made it happen, not for a fixed time. Every message still goes on to the
// handler installed before.
class LogCounter
{
public:
    explicit LogCounter(const QString &text);
    ~LogCounter();
    LogCounter(const LogCounter &) = delete;
    LogCounter &operator=(const LogCounter &) = delete;

    int count() const { return m_count.loadAcquire(); }
    // Waits, with the event loop running, until `more` lines have come since this call.
    bool waitForMore(int more, int timeoutMs);

    // What the scanner logs when it starts a sweep of `network` ("10.77.0.0/24"), and a status poll.
    static QString sweepOf(const QString &network) { return QStringLiteral(" -g ") + network; }
    static QString poll() { return QStringLiteral(" -a -r 2 -t 200 "); }

private:
    friend struct LogCounters;
    const QString m_text;
    QAtomicInt m_count { 0 };
};
