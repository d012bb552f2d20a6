/*
 * Keeps a live list of the NDI services on the network and hands it to the owner's thread as whole
 * snapshots. The worker's Avahi client creates a service browser, each announced service gets an
 * entry with its own resolver, and the resolver's answers decide whether the entry is shown.
 * Changes to entries start a short timer that publishes the merged list, while a change of state
 * publishes at once. NdiBrowser only copies the latest snapshot and emits signals, so its getters
 * never touch the worker's data. After a failure the client and all its entries are dropped and a
 * new client is tried after a pause.
 */
#include "ndibrowser.h"

#include "avahiqtpoll.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <net/if.h>

namespace {

constexpr int kRetryMs = 3000;
constexpr int kPublishMs = 50;
const char kServiceType[] = "_ndi._tcp";

// Browse and resolve events must build the same key to meet at one entry. The domain is folded,
// the name is kept exact. Both go into one arg() call, so a "%1" inside a service name is not
// taken for a placeholder. Example: interface 2, protocol 0, "CAM (Main)" in "local" gives
// "2/0/local/CAM (Main)".
QString entryKey(AvahiIfIndex interface, AvahiProtocol protocol, const char *name, const char *domain)
{
    return QStringLiteral("%1/%2/%3/%4")
        .arg(interface)
        .arg(protocol)
        .arg(QString::fromUtf8(domain).toCaseFolded(), QString::fromUtf8(name));
}

// Empty for a negative (unspecified) index and for an interface that has gone since the event.
QString interfaceName(AvahiIfIndex interface)
{
    char name[IF_NAMESIZE] = {};
    if (interface >= 0 && if_indextoname(unsigned(interface), name))
        return QString::fromUtf8(name);
    return QString();
}

} // namespace

// Plain static functions, as the C library requires; userdata carries the worker, whose private
// members they reach as its friend.
struct NdiBrowserCallbacks
{
    static void client(AvahiClient *client, AvahiClientState state, void *userdata)
    {
        auto *self = static_cast<NdiBrowserWorker *>(userdata);
        // Stored this early because the browse callback creates resolvers through m_client.
        if (!self->m_client)
            self->m_client = client; // called from inside avahi_client_new
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // RUNNING can come again after REGISTERING or COLLISION; the browser made the first
            // time is kept, and so is its start time.
            if (!self->m_browser) {
                self->m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kServiceType,
                    nullptr, AvahiLookupFlags(0), &NdiBrowserCallbacks::browse, self);
                if (!self->m_browser) {
                    self->setState(NdiBrowser::NoDaemon, QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
                    return;
                }
                self->m_browsingSinceMs = QDateTime::currentMSecsSinceEpoch();
                self->m_settled = false;
            }
            self->setState(NdiBrowser::Browsing);
            break;
        // These concern the daemon's own host name, so the published state stays as it is.
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            break;
        case AVAHI_CLIENT_CONNECTING:
            // On the bus, but no daemon there: the library waits for one to appear.
            self->setState(NdiBrowser::NoDaemon, QString::fromUtf8(avahi_strerror(AVAHI_ERR_NO_DAEMON)));
            break;
        case AVAHI_CLIENT_FAILURE:
            self->setState(NdiBrowser::NoDaemon, QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
            // Not freed from inside its own callback.
            QTimer::singleShot(0, self, [self] {
                // Dropping now, not at the retry, takes the sources of the dead client off the
                // list during the pause.
                self->dropClient();
                self->m_retry->start();
            });
            break;
        }
    }

    static void browse(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
        const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<NdiBrowserWorker *>(userdata);
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            const QString key = entryKey(interface, protocol, name, domain);
            // A second entry under the same key would overwrite the first and lose the pointer
            // needed to free its resolver.
            if (self->m_entries.contains(key))
                return;
            NdiBrowserWorker::Entry entry;
            entry.protocol = protocol;
            entry.source.name = QString::fromUtf8(name);
            entry.source.interfaceName = interfaceName(interface);
            entry.source.appearedMs = QDateTime::currentMSecsSinceEpoch();
            // The resolver stays: it reports again when the host, address or port change.
            entry.resolver = avahi_service_resolver_new(self->m_client, interface, protocol, name, type, domain,
                AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &NdiBrowserCallbacks::resolve, self);
            // Not published yet: the entry has no host or address until resolve() finds it by this
            // key. If no resolver could be made, it simply stays hidden.
            self->m_entries.insert(key, entry);
            break;
        }
        case AVAHI_BROWSER_REMOVE: {
            const auto it = self->m_entries.find(entryKey(interface, protocol, name, domain));
            if (it == self->m_entries.end())
                return;
            if (it->resolver)
                avahi_service_resolver_free(it->resolver);
            // Read before erase() invalidates the iterator. An entry that was never resolved was
            // in no snapshot, so its removal needs no new one.
            const bool shown = it->resolved;
            self->m_entries.erase(it);
            if (shown)
                self->changed();
            break;
        }
        case AVAHI_BROWSER_ALL_FOR_NOW:
            // Only the first such event of a browsing run counts. It says the known names have
            // been listed; some of them may still be waiting for their resolver.
            if (!self->m_settled) {
                self->m_settled = true;
                self->changed();
            }
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        case AVAHI_BROWSER_FAILURE:
            self->setState(NdiBrowser::NoDaemon,
                QString::fromUtf8(avahi_strerror(avahi_client_errno(self->m_client))));
            // The whole client goes, not just the browser, and again only after this callback has
            // returned.
            QTimer::singleShot(0, self, [self] {
                self->dropClient();
                self->m_retry->start();
            });
            break;
        }
    }

    static void resolve(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
        AvahiResolverEvent event, const char *name, const char *, const char *domain, const char *host,
        const AvahiAddress *address, uint16_t port, AvahiStringList *, AvahiLookupResultFlags, void *userdata)
    {
        auto *self = static_cast<NdiBrowserWorker *>(userdata);
        const auto it = self->m_entries.find(entryKey(interface, protocol, name, domain));
        // The pointer check ignores an answer from a resolver that no longer belongs to the entry,
        // as when a service left and came back under the same key.
        if (it == self->m_entries.end() || it->resolver != resolver)
            return;
        if (event != AVAHI_RESOLVER_FOUND) {
            // Not resolvable (yet): not shown; the resolver keeps trying while the service is browsed.
            if (it->resolved) {
                it->resolved = false;
                self->changed();
            }
            return;
        }
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        if (address)
            avahi_address_snprint(text, sizeof text, address);
        it->source.host = QString::fromUtf8(host ? host : "");
        it->source.address = QString::fromLatin1(text);
        it->source.port = port;
        it->resolved = true;
        // Runs for later answers too, so a changed address or port reaches the snapshot.
        self->changed();
    }
};

NdiBrowser::NdiBrowser(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread(this))
    , m_worker(new NdiBrowserWorker)
{
    // The signal's vector crosses threads in a queued call, which needs its type registered.
    qRegisterMetaType<QVector<NdiRules::Source>>();
    m_thread->setObjectName(QStringLiteral("NdiBrowser"));
    // The worker has no parent because Qt does not move an object that has one; its timers are its
    // children and move along.
    m_worker->moveToThread(m_thread);
    connect(m_worker, &NdiBrowserWorker::S_snapshot, this, &NdiBrowser::take, Qt::QueuedConnection);
    m_thread->start();
}

NdiBrowser::~NdiBrowser()
{
    // The worker's client, notifiers and timers belong to its thread: it goes there.
    NdiBrowserWorker *worker = m_worker;
    // Waits until the worker is gone. The thread's event loop has to be running for that, so
    // quit() comes after; called from the worker's own thread this would deadlock.
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void NdiBrowser::start()
{
    QMetaObject::invokeMethod(m_worker, &NdiBrowserWorker::start, Qt::QueuedConnection);
}

void NdiBrowser::take(
    const QVector<NdiRules::Source> &sources, int state, const QString &error, qint64 since, bool settled)
{
    m_sources = sources;
    m_error = error;
    m_browsingSinceMs = since;
    // Compared before m_settled is overwritten, so S_settled fires on the change from false to
    // true. After a reconnection it fires again, since the snapshot that reports Browsing carries
    // false.
    const bool nowSettled = settled && !m_settled;
    m_settled = settled;
    if (state != m_state) {
        m_state = State(state);
        if (m_state == NoDaemon)
            qDebug().noquote() << "NdiBrowser: no mDNS daemon:" << error;
        emit S_stateChanged(m_state);
    }
    emit S_changed();
    if (nowSettled)
        emit S_settled();
}

NdiBrowserWorker::NdiBrowserWorker()
    : m_poll(new AvahiQtPoll)
    , m_retry(new QTimer(this))
    , m_publish(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &NdiBrowserWorker::connectClient);
    m_publish->setSingleShot(true);
    m_publish->setInterval(kPublishMs);
    connect(m_publish, &QTimer::timeout, this, &NdiBrowserWorker::publish);
}

// The client must be freed while the poll adapter it was created with still exists.
NdiBrowserWorker::~NdiBrowserWorker()
{
    dropClient();
    delete m_poll;
}

// Does nothing while a client exists or a retry is pending, so repeated calls do not cut a
// connection short.
void NdiBrowserWorker::start()
{
    if (!m_client && !m_retry->isActive())
        connectClient();
}

void NdiBrowserWorker::connectClient()
{
    dropClient();
    int error = 0;
    // NO_FAIL: with the bus there but no daemon on it, wait for one instead of failing.
    AvahiClient *client
        = avahi_client_new(m_poll->poll(), AVAHI_CLIENT_NO_FAIL, &NdiBrowserCallbacks::client, this, &error);
    if (!client) {
        // The callback may have stored a client that was then not created after all; dropClient()
        // must not free that pointer.
        m_client = nullptr;
        setState(NdiBrowser::NoDaemon, QString::fromUtf8(avahi_strerror(error)));
        m_retry->start();
        return;
    }
    m_client = client;
}

// The order matters: avahi_client_free also frees the client's browsers and resolvers, so freeing
// them afterwards would be a double free. Works on a half-built or empty state as well.
void NdiBrowserWorker::dropClient()
{
    for (Entry &e : m_entries) {
        if (e.resolver)
            avahi_service_resolver_free(e.resolver);
    }
    const bool shown = !m_entries.isEmpty();
    m_entries.clear();
    if (m_browser)
        avahi_service_browser_free(m_browser);
    m_browser = nullptr;
    if (m_client)
        avahi_client_free(m_client);
    m_client = nullptr;
    // Zero means not browsing, which evaluate() in the rules takes as a reason to report no device
    // as unannounced.
    m_browsingSinceMs = 0;
    m_settled = false;
    if (shown)
        changed();
}

// A new error text with an unchanged state is only stored and goes out with the next snapshot.
void NdiBrowserWorker::setState(State state, const QString &error)
{
    m_error = error;
    if (state == m_state)
        return;
    m_state = state;
    // A change of state goes out at once.
    m_publish->stop();
    publish();
}

// A running timer is not restarted, so a steady stream of events cannot hold the snapshot back:
// changes at 0, 20 and 40 ms go out together at about 50 ms.
void NdiBrowserWorker::changed()
{
    if (!m_publish->isActive())
        m_publish->start();
}

void NdiBrowserWorker::publish()
{
    emit S_snapshot(sources(), int(m_state), m_error, m_browsingSinceMs, m_settled);
}

QVector<NdiRules::Source> NdiBrowserWorker::sources() const
{
    // One source per name and host, however many interfaces and protocols it was seen on;
    // an IPv4 address wins over an IPv6 one.
    QVector<NdiRules::Source> list;
    // Position in the list of each name and host already added.
    QHash<QString, int> at;
    for (const Entry &e : m_entries) {
        if (!e.resolved)
            continue;
        const QString key = e.source.name + QLatin1Char('\n') + e.source.host.toCaseFolded();
        const auto it = at.constFind(key);
        if (it == at.constEnd()) {
            at.insert(key, list.size());
            list.append(e.source);
            continue;
        }
        NdiRules::Source &merged = list[*it];
        // The merged source is as old as its earliest sighting.
        merged.appearedMs = qMin(merged.appearedMs, e.source.appearedMs);
        if (e.protocol == AVAHI_PROTO_INET && merged.address.contains(QLatin1Char(':'))) {
            merged.address = e.source.address;
            merged.interfaceName = e.source.interfaceName;
        }
    }
    return list;
}
