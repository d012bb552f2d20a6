#pragma once

#include <QObject>
#include <QQueue>
#include <QTimer>

#include <functional>

// Runs queued work one piece per turn of the event loop. Starting a child process forks the whole
// program (some tens of milliseconds at its size) and a burst of reads costs the GUI thread too:
// work for many devices at once goes through here so that the window answers in between.
class TurnQueue : public QObject
{
public:
    static TurnQueue *instance();
    void post(std::function<void()> work);

private:
    explicit TurnQueue(QObject *parent);
    void runOne();

    QQueue<std::function<void()>> m_work;
    QTimer m_timer;
};
