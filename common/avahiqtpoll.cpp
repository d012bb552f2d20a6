/*
 * Implements Avahi's table of event-loop functions with Qt objects. A watch becomes a pair of
 * socket notifiers and a timeout becomes a single-shot timer; when one fires, it calls the
 * callback that the library registered. The constructor fills the table and poll() hands it out,
 * after which the library creates, updates and frees watches and timeouts through it. Notifiers
 * and timers belong to the thread that creates them, so all of this has to stay in one thread with
 * a running Qt event loop.
 */
#include "avahiqtpoll.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/watch.h>
#include <sys/time.h>

struct AvahiWatch
{
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    // The last event delivered, kept for watchGetEvents; 0 until the first one.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
};

struct AvahiTimeout
{
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    QTimer *timer = nullptr;
};

namespace {

void fire(AvahiWatch *w, AvahiWatchEvent event)
{
    w->happened = event;
    // The callback may free the watch: nothing of it is touched afterwards.
    w->callback(w, w->fd, event, w->userdata);
}

void watchUpdate(AvahiWatch *w, AvahiWatchEvent event)
{
    w->wanted = event;
    // Qt has no notifier for hang-up or error alone, so these share the read notifier and are
    // reported as AVAHI_WATCH_IN.
    w->readNotifier->setEnabled(event & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR));
    w->writeNotifier->setEnabled(event & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
    auto *w = new AvahiWatch;
    w->fd = fd;
    w->callback = callback;
    w->userdata = userdata;
    w->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(w->readNotifier, &QSocketNotifier::activated, [w] { fire(w, AVAHI_WATCH_IN); });
    QObject::connect(w->writeNotifier, &QSocketNotifier::activated, [w] { fire(w, AVAHI_WATCH_OUT); });
    // New notifiers start enabled; this switches off the ones not asked for before the event loop
    // can run.
    watchUpdate(w, event);
    return w;
}

AvahiWatchEvent watchGetEvents(AvahiWatch *w)
{
    return w->happened;
}

void watchFree(AvahiWatch *w)
{
    // May come from inside the notifier's own signal: the notifiers go once it has returned.
    for (QSocketNotifier *n : { w->readNotifier, w->writeNotifier }) {
        n->setEnabled(false);
        // The lambdas hold `w`, which is deleted below, so they must be cut off before the
        // deferred deletion.
        n->disconnect();
        n->deleteLater();
    }
    delete w;
}

void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv)
{
    if (!tv) {
        t->timer->stop();
        return;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Rounded up so that the timer does not fire before the deadline: 1500 microseconds ahead
    // gives (1500 + 999) / 1000 = 2 ms.
    const qint64 ms = (qint64(tv->tv_sec) - now.tv_sec) * 1000 + (qint64(tv->tv_usec) - now.tv_usec + 999) / 1000;
    // A deadline already past becomes 0 and fires on the next turn of the event loop. The upper
    // bound of one day keeps the value within int.
    t->timer->start(int(qBound<qint64>(0, ms, 24 * 3600 * 1000)));
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    t->timer->setTimerType(Qt::PreciseTimer);
    // The callback may free the timeout, so `t` is not used after it.
    QObject::connect(t->timer, &QTimer::timeout, [t] { t->callback(t, t->userdata); });
    // A null `tv` leaves the new timeout stopped until timeoutUpdate gives it a time.
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout *t)
{
    t->timer->stop();
    t->timer->disconnect();
    t->timer->deleteLater();
    delete t;
}

} // namespace

struct AvahiQtPoll::Api
{
    AvahiPoll poll;
};

AvahiQtPoll::AvahiQtPoll()
    : m_api(new Api)
{
    m_api->poll.userdata = this;
    m_api->poll.watch_new = watchNew;
    m_api->poll.watch_update = watchUpdate;
    m_api->poll.watch_get_events = watchGetEvents;
    m_api->poll.watch_free = watchFree;
    m_api->poll.timeout_new = timeoutNew;
    m_api->poll.timeout_update = timeoutUpdate;
    m_api->poll.timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll()
{
    delete m_api;
}

const AvahiPoll *AvahiQtPoll::poll() const
{
    return &m_api->poll;
}
