#pragma once

#include <QDeadlineTimer>
#include <QtTest>

#include <functional>

// Whether `done` comes true within timeoutMs, looked at every everyMs while the events are handled.
// For a look that costs (starts a process, reads files): QTest::qWaitFor looks every 10 ms.
inline bool waitEvery(const std::function<bool()> &done, int timeoutMs, int everyMs = 200)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(int(qMin<qint64>(everyMs, deadline.remainingTime())));
    }
    return true;
}
