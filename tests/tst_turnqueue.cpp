#include <QtTest>

#include "turnqueue.h"

// Work posted for many devices runs in order, one piece per turn of the event loop, with the
// window's other events handled in between.
class tst_turnqueue : public QObject
{
    Q_OBJECT

private slots:
    void runsInOrderWithEventsBetween()
    {
        QStringList trace;
        for (int i = 0; i < 3; ++i) {
            TurnQueue::instance()->post([&trace, i]() {
                trace << QStringLiteral("work %1").arg(i);
                // An event arriving while a piece runs is handled before the next piece.
                QMetaObject::invokeMethod(
                    qApp, [&trace, i]() { trace << QStringLiteral("event %1").arg(i); }, Qt::QueuedConnection);
            });
        }
        QVERIFY(trace.isEmpty()); // nothing runs inside post()
        QTRY_COMPARE(trace.size(), 6);
        QCOMPARE(trace,
            (QStringList { "work 0", "event 0", "work 1", "event 1", "work 2", "event 2" }));
    }

    void postedFromWorkRunsLater()
    {
        QStringList trace;
        TurnQueue::instance()->post([&trace]() {
            trace << "outer";
            TurnQueue::instance()->post([&trace]() { trace << "inner"; });
        });
        TurnQueue::instance()->post([&trace]() { trace << "second"; });
        QTRY_COMPARE(trace.size(), 3);
        QCOMPARE(trace, (QStringList { "outer", "second", "inner" }));
    }
};

QTEST_GUILESS_MAIN(tst_turnqueue)
#include "tst_turnqueue.moc"
