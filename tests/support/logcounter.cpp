/*
 * Routes Qt's log output through one shared handler that adds to each live counter whose text a
 * debug line contains, then passes the message on to the handler installed earlier. The first
 * counter constructed installs the shared handler and the last one destroyed takes it out. One
 * mutex guards both the list of counters and the earlier handler.
 */
#include "logcounter.h"

#include <QList>
#include <QMutex>
#include <QTest>

struct LogCounters
{
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QList<LogCounter *> &all()
    {
        static QList<LogCounter *> list;
        return list;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler next;
        {
            QMutexLocker lock(&mutex());
            for (LogCounter *counter : all()) {
                if (type == QtDebugMsg && text.contains(counter->m_text))
                    counter->m_count.ref();
            }
            // Copied under the lock but called after its release, so slow output does not hold up
            // other counters or logging threads.
            next = previous();
        }
        if (next)
            next(type, context, text);
    }
};

LogCounter::LogCounter(const QString &text)
    : m_text(text)
{
    QMutexLocker lock(&LogCounters::mutex());
    if (LogCounters::all().isEmpty())
        LogCounters::previous() = qInstallMessageHandler(&LogCounters::handle);
    LogCounters::all() << this;
}

LogCounter::~LogCounter()
{
    QMutexLocker lock(&LogCounters::mutex());
    LogCounters::all().removeOne(this);
    if (!LogCounters::all().isEmpty())
        return;
    // Put the earlier handler back only where ours is still the one installed: Qt Test puts its
    // own one back when a run ends, and a counter may outlive the run.
    const QtMessageHandler current = qInstallMessageHandler(LogCounters::previous());
    if (current != &LogCounters::handle)
        qInstallMessageHandler(current);
}

bool LogCounter::waitForMore(int more, int timeoutMs)
{
    // Relative to the count now: with 5 lines counted and `more` 2, it waits for 7.
    const int target = count() + more;
    return QTest::qWaitFor([&] { return count() >= target; }, timeoutMs);
}
