#pragma once

#include <QHash>
#include <QObject>
#include <QVector>

#include "ndirules.h"

class AvahiQtPoll;
class QTimer;
struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

class NdiBrowserWorker;
class QThread;

// Browses the NDI sources (DNS-SD type "_ndi._tcp") through the system's mDNS daemon (Avahi,
// reached over the D-Bus system bus) and resolves each to its host, address and port. It follows
// the daemon's announcements; nothing polls. Without a daemon it says so and connects again once
// one is there. The library's calls wait for the daemon's answers, so they run on a thread of
// their own; what they found comes back as a snapshot through a queued signal.
class NdiBrowser : public QObject
{
    Q_OBJECT

public:
    enum State {
        Starting,
        Browsing,
        NoDaemon, // no mDNS daemon answers (not installed, not running, or no system bus)
    };

    explicit NdiBrowser(QObject *parent = nullptr);
    ~NdiBrowser() override;

    void start();
    State state() const { return m_state; }
    // What the daemon or the bus said when there is no daemon (for the debug output and the command line).
    QString errorString() const { return m_error; }
    // Every resolved source, merged over interfaces and protocols, in no particular order.
    QVector<NdiRules::Source> sources() const { return m_sources; }
    int sourceCount() const { return m_sources.size(); }
    // When browsing began (ms since the epoch); 0 before.
    qint64 browsingSinceMs() const { return m_browsingSinceMs; }
    // The daemon has reported every source it knew when browsing began.
    bool settled() const { return m_settled; }

signals:
    void S_changed();
    void S_stateChanged(NdiBrowser::State state);
    void S_settled();

private:
    void take(const QVector<NdiRules::Source> &sources, int state, const QString &error, qint64 since, bool settled);

    QThread *m_thread;
    NdiBrowserWorker *m_worker;
    QVector<NdiRules::Source> m_sources;
    State m_state = Starting;
    QString m_error;
    qint64 m_browsingSinceMs = 0;
    bool m_settled = false;
};

// The browser's work on its own thread, with the Avahi client and the event-loop adapter.
class NdiBrowserWorker : public QObject
{
    Q_OBJECT

public:
    NdiBrowserWorker();
    ~NdiBrowserWorker() override;

    void start();

signals:
    void S_snapshot(QVector<NdiRules::Source> sources, int state, QString error, qint64 since, bool settled);

private:
    struct Entry
    {
        AvahiServiceResolver *resolver = nullptr;
        bool resolved = false;
        NdiRules::Source source;
        int protocol = 0;
    };

    using State = NdiBrowser::State;
    void connectClient();
    void dropClient();
    void setState(State state, const QString &error = QString());
    void changed();
    void publish();
    QVector<NdiRules::Source> sources() const;

    friend struct NdiBrowserCallbacks;

    AvahiQtPoll *m_poll = nullptr;
    AvahiClient *m_client = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
    QHash<QString, Entry> m_entries; // by interface, protocol, name and domain
    QTimer *m_retry = nullptr;
    QTimer *m_publish = nullptr; // snapshots at most every few tens of ms while sources arrive
    State m_state = NdiBrowser::Starting;
    QString m_error;
    qint64 m_browsingSinceMs = 0;
    bool m_settled = false;
};
