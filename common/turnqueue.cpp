/*
 * Queues work and runs it from a zero-interval timer, which post starts and runOne stops once it
 * finds the queue empty.
 */
#include "turnqueue.h"

#include <QCoreApplication>
#include <QPointer>

TurnQueue *TurnQueue::instance()
{
    // The application object owns the queue; the guarded pointer turns null when that deletes it.
    static QPointer<TurnQueue> queue;
    if (!queue)
        queue = new TurnQueue(QCoreApplication::instance());
    return queue;
}

TurnQueue::TurnQueue(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(0); // a zero timer fires once per pass, after the other pending events
    connect(&m_timer, &QTimer::timeout, this, &TurnQueue::runOne);
}

void TurnQueue::post(std::function<void()> work)
{
    m_work.enqueue(std::move(work));
    if (!m_timer.isActive())
        m_timer.start();
}

void TurnQueue::runOne()
{
    if (m_work.isEmpty()) {
        m_timer.stop();
        return;
    }
    // Taken off before it runs, so work that posts more or enters an event loop cannot run twice.
    const std::function<void()> work = m_work.dequeue();
    work();
}
