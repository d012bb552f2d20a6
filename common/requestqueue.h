#pragma once

#include <QHash>
#include <QQueue>
#include <QString>
#include <QVariant>

// Asynchronous reads waiting for a connection of the HTTP engine. At most `perHost` are in flight to
// one host and `total` in all; the others wait, in arrival order, until one ends. The engine's
// transfer time-out then only runs while a read is on the wire: a burst of reads to a whole fleet
// must not time out in our own queue.
class RequestQueue
{
public:
    RequestQueue(int perHost, int total);

    // A read that waits for its turn.
    void push(const QString &host, const QVariant &request);
    // The oldest waiting read that may start now (its host below `perHost`, all below `total`), now
    // counted in flight; false when none may.
    bool take(QString *host, QVariant *request);
    // A read that starts at once without waiting (a blocking one) still holds its connection.
    void started(const QString &host);
    // A read in flight has ended.
    void finished(const QString &host);

    int inFlight() const { return m_inFlight; }
    int inFlight(const QString &host) const { return m_hostInFlight.value(host); }
    int waiting() const { return m_waiting; }

private:
    struct Waiting
    {
        quint64 order;
        QVariant request;
    };
    int m_perHost;
    int m_total;
    int m_inFlight = 0;
    int m_waiting = 0;
    quint64 m_next = 0;
    QHash<QString, int> m_hostInFlight;
    QHash<QString, QQueue<Waiting>> m_hostWaiting; // only hosts with waiting reads
};
