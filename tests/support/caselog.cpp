/*
 * Keeps debug messages back while a CaseLog lives and passes on the latest of them only when a
 * case fails; other messages go straight to the handler installed before. The handler is a plain
 * function, so it shares one locked State with the object. endCase() must run after each case,
 * while Qt Test still knows its result.
 */
#include "caselog.h"

#include <QMutex>
#include <QStringList>
#include <QTest>

namespace {

struct State
{
    QMutex mutex;
    QtMessageHandler previous = nullptr;
    bool installed = false;
    QStringList lines;
};

State &state()
{
    static State s;
    return s;
}

void handleCaseMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    State &s = state();
    QtMessageHandler next;
    {
        QMutexLocker lock(&s.mutex);
        if (type == QtDebugMsg) {
            s.lines << text;
            if (s.lines.size() > CaseLog::kKept)
                s.lines.removeFirst();
            return;
        }
        // Copied under the lock but called after it, since a handler that itself logs would block
        // here on the non-recursive mutex.
        next = s.previous;
    }
    if (next)
        next(type, context, text);
}

} // namespace

CaseLog::CaseLog()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.installed)
        qFatal("one CaseLog at a time");
    s.installed = true;
    s.lines.clear();
    // Still locked, so a message from another thread waits until previous is set.
    s.previous = qInstallMessageHandler(&handleCaseMessage);
}

CaseLog::~CaseLog()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.installed = false;
    // Put the earlier handler back only where ours is still the one installed (Qt Test puts its own
    // one back when a run ends).
    const QtMessageHandler current = qInstallMessageHandler(s.previous);
    if (current != &handleCaseMessage)
        qInstallMessageHandler(current);
}

void CaseLog::endCase()
{
    State &s = state();
    QStringList lines;
    QtMessageHandler next;
    {
        QMutexLocker lock(&s.mutex);
        // Empties the buffer for passed cases too.
        lines.swap(s.lines);
        next = s.previous;
    }
    if (!QTest::currentTestFailed() || !next)
        return;
    const QMessageLogContext context;
    next(QtDebugMsg, context, QStringLiteral("the case failed; its last %1 debug lines:").arg(lines.size()));
    // Calls the earlier handler directly, as qDebug() would only buffer the lines again.
    for (const QString &line : qAsConst(lines))
        next(QtDebugMsg, context, line);
}
