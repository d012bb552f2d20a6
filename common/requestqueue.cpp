/*
 * Holds reads back per host and releases the oldest one that both limits allow. A read enters
 * through push, leaves through take, which counts it in flight, and gives its place back through
 * finished. Reads that never waited are counted by started, so every start needs its matching
 * finished.
 */
#include "requestqueue.h"

RequestQueue::RequestQueue(int perHost, int total)
    : m_perHost(perHost)
    , m_total(total)
{
}

void RequestQueue::push(const QString &host, const QVariant &request)
{
    m_hostWaiting[host].enqueue({ m_next++, request });
    ++m_waiting;
}

bool RequestQueue::take(QString *host, QVariant *request)
{
    if (m_inFlight >= m_total)
        return false;
    // Hosts with waiting reads are few (one per device at most); the oldest head among those with
    // a free connection goes first.
    auto best = m_hostWaiting.end();
    for (auto it = m_hostWaiting.begin(); it != m_hostWaiting.end(); ++it) {
        if (m_hostInFlight.value(it.key()) >= m_perHost)
            continue;
        // Each queue is in arrival order, so comparing heads is enough: with heads 3 and 5, the
        // host with 3 goes first unless it is full.
        if (best == m_hostWaiting.end() || it->head().order < best->head().order)
            best = it;
    }
    if (best == m_hostWaiting.end())
        return false;
    *host = best.key();
    *request = best->dequeue().request;
    if (best->isEmpty())
        m_hostWaiting.erase(best);
    --m_waiting;
    started(*host);
    return true;
}

void RequestQueue::started(const QString &host)
{
    ++m_inFlight;
    ++m_hostInFlight[host];
}

void RequestQueue::finished(const QString &host)
{
    auto it = m_hostInFlight.find(host);
    // An end for a host with nothing in flight changes nothing, so neither count can drop below
    // zero.
    if (it == m_hostInFlight.end())
        return;
    --m_inFlight;
    if (--*it == 0)
        m_hostInFlight.erase(it);
}
