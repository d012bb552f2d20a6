/*
 * Keeps mDNS announcements in step with the simulated devices and with foreign sources added by
 * name. Once start() has run, a timer calls sync(), which copies the devices' state into
 * Announcement records under the store's mutex and then hands each record to apply(). That
 * compares what is wanted with what is published and withdraws, leaves alone or calls publish(),
 * which fills the record's Avahi entry group. Nothing is published while m_running is false.
 * Losing the daemon drops the groups but keeps the records, so sync() announces them again after
 * reconnecting.
 */
#include "ndiannouncer.h"

#include "avahiqtpoll.h"

#include <QHostAddress>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <cstdio>

namespace {

constexpr int kSyncMs = 200;
constexpr int kPort = 5961;
const char kType[] = "_ndi._tcp";

QString hostFor(const QString &address)
{
    return QStringLiteral("mirel-%1.local").arg(QString(address).replace(QLatin1Char('.'), QLatin1Char('-')));
}

QString fullName(const QString &machine, const QString &source)
{
    return machine + QStringLiteral(" (") + source + QLatin1Char(')');
}

// Avahi allocates the string, so it is copied before avahi_free(). "MIREL-0001 (MIREL)" becomes
// "MIREL-0001 (MIREL) #2", and a further call makes that #3.
QString alternative(const QString &name)
{
    char *next = avahi_alternative_service_name(name.toUtf8().constData());
    const QString result = QString::fromUtf8(next);
    avahi_free(next);
    return result;
}

} // namespace

struct NdiAnnouncer::Announcement
{
    NdiAnnouncer *owner = nullptr;
    bool foreign = false;
    bool on = false;
    QString wanted; // the name it should carry
    QString host;
    QString address;
    int port = kPort;
    // What is published now (the name after renaming for a collision).
    AvahiEntryGroup *group = nullptr;
    bool published = false;
    // Kept apart from publishedName because a rename changes only that one. With "A" published as
    // "A #2", apply() still finds the wanted "A" here and does not publish anew at every tick.
    QString publishedWanted;
    QString publishedName;
    QString publishedAddress;
};

struct NdiAnnouncerCallbacks
{
    static void client(AvahiClient *client, AvahiClientState state, void *userdata)
    {
        auto *self = static_cast<NdiAnnouncer *>(userdata);
        // Avahi can call this from inside avahi_client_new(), before connectClient() has the
        // pointer, and the sync() below needs m_client to create groups.
        if (!self->m_client)
            self->m_client = client;
        if (state == AVAHI_CLIENT_S_RUNNING) {
            self->m_running = true;
            self->sync();
        } else if (state == AVAHI_CLIENT_FAILURE) {
            std::fprintf(stderr, "ndi: mDNS daemon lost: %s\n", avahi_strerror(avahi_client_errno(client)));
            // Left to the event loop so that the client is not freed inside its own callback. With
            // self as context, the timers lapse if the announcer is destroyed first.
            QTimer::singleShot(0, self, [self] {
                self->dropClient();
                QTimer::singleShot(1000, self, [self] { self->connectClient(); });
            });
        } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
            self->m_running = false;
        }
    }

    static void group(AvahiEntryGroup *, AvahiEntryGroupState state, void *userdata)
    {
        auto *a = static_cast<NdiAnnouncer::Announcement *>(userdata);
        if (state != AVAHI_ENTRY_GROUP_COLLISION)
            return;
        // Someone else on the network holds the name: take the next one, as mDNS stacks do.
        NdiAnnouncer *owner = a->owner;
        const QString next = alternative(a->publishedName);
        QTimer::singleShot(0, owner, [owner, a, next] {
            // removeForeign() may have deleted the record by now, so the pointer is only compared
            // here and not followed until it is found.
            if (!owner->m_announcements.values().contains(a))
                return;
            // publishedWanted stays as it was, so the next sync() accepts the new name instead of
            // going back to the wanted one.
            a->publishedName = next;
            owner->publish(a);
        });
    }
};

NdiAnnouncer::NdiAnnouncer(DeviceStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_poll(new AvahiQtPoll)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kSyncMs);
    connect(m_timer, &QTimer::timeout, this, &NdiAnnouncer::sync);
}

NdiAnnouncer::~NdiAnnouncer()
{
    // The client works through m_poll and the groups hang on the records, so both are released
    // before either is deleted.
    dropClient();
    qDeleteAll(m_announcements);
    delete m_poll;
}

void NdiAnnouncer::start()
{
    connectClient();
    m_timer->start();
}

void NdiAnnouncer::connectClient()
{
    int error = 0;
    m_client = nullptr;
    AvahiClient *client
        = avahi_client_new(m_poll->poll(), AVAHI_CLIENT_NO_FAIL, &NdiAnnouncerCallbacks::client, this, &error);
    m_client = client;
    if (!client) {
        std::fprintf(stderr, "ndi: no mDNS daemon: %s\n", avahi_strerror(error));
        QTimer::singleShot(1000, this, [this] { connectClient(); });
    }
}

void NdiAnnouncer::dropClient()
{
    // Groups go before the client, because avahi_client_free() frees those still attached and
    // would leave the pointers dangling. Clearing published makes apply() start over from the
    // wanted name.
    for (Announcement *a : qAsConst(m_announcements)) {
        if (a->group)
            avahi_entry_group_free(a->group);
        a->group = nullptr;
        a->published = false;
    }
    if (m_client)
        avahi_client_free(m_client);
    m_client = nullptr;
    m_running = false;
}

void NdiAnnouncer::sync()
{
    {
        // Held only while the records are filled, so no Avahi call runs under the store's mutex.
        // The raw pointers in byAddress are good only inside this block.
        std::lock_guard<std::mutex> lock(m_store->mutex());
        QHash<QString, const SimDevice *> byAddress;
        for (const auto &device : m_store->devices())
            byAddress.insert(device->address, device.get());
        for (const auto &device : m_store->devices()) {
            if (!device->isMirel())
                continue;
            const QString key = QStringLiteral("device:%1").arg(device->index);
            // A reference to the hash slot: a new key starts as a null pointer, and the assignment
            // below fills the slot itself.
            Announcement *&a = m_announcements[key];
            if (!a) {
                a = new Announcement;
                a->owner = this;
            }
            // A device off the network keeps its announcement: receivers hold it until it expires.
            a->on = (device->ndiEnc || device->hxEnc) && !device->ndiSilent;
            // Only the name is borrowed from the other device; address and host stay this one's.
            // Two records then want one name, and publish() renames the later one.
            const SimDevice *named = device.get();
            if (!device->ndiSameAs.isEmpty() && byAddress.contains(device->ndiSameAs))
                named = byAddress.value(device->ndiSameAs);
            a->wanted = fullName(named->params.value(QStringLiteral("eParam_DeviceName")),
                named->params.value(QStringLiteral("eParam_NDIName")));
            a->address = device->address;
            a->host = hostFor(device->address);
        }
    }
    if (!m_running)
        return;
    for (Announcement *a : qAsConst(m_announcements))
        apply(a);
}

void NdiAnnouncer::apply(Announcement *a)
{
    if (!a->on) {
        if (a->published) {
            // The group is emptied but kept for the next publish(). A published record always has
            // a group, since dropClient() clears both together.
            avahi_entry_group_reset(a->group);
            a->published = false;
            std::fprintf(stderr, "ndi: withdrawn %s\n", qPrintable(a->publishedName));
        }
        return;
    }
    if (a->published && a->publishedWanted == a->wanted && a->publishedAddress == a->address)
        return;
    a->publishedWanted = a->wanted;
    a->publishedName = a->wanted;
    a->publishedAddress = a->address;
    publish(a);
}

void NdiAnnouncer::publish(Announcement *a)
{
    if (!m_running)
        return;
    if (!a->group) {
        a->group = avahi_entry_group_new(m_client, &NdiAnnouncerCallbacks::group, a);
        if (!a->group) {
            std::fprintf(stderr, "ndi: cannot make an entry group: %s\n", avahi_strerror(avahi_client_errno(m_client)));
            return;
        }
    }
    avahi_entry_group_reset(a->group);
    // Set before the steps that can fail, so a refused record is not tried again at every tick,
    // only when its name or address changes. Without a group it stays false and is retried.
    a->published = true;
    AvahiAddress address;
    if (!avahi_address_parse(a->address.toLatin1().constData(), AVAHI_PROTO_INET, &address)) {
        std::fprintf(stderr, "ndi: bad address %s\n", qPrintable(a->address));
        return;
    }
    const QByteArray host = a->host.toUtf8();
    // No reverse record is made: foreign sources may share an address, and each would claim it for
    // another host name.
    int rc = avahi_entry_group_add_address(
        a->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AVAHI_PUBLISH_NO_REVERSE, host.constData(), &address);
    if (rc < 0) {
        std::fprintf(stderr, "ndi: cannot publish %s: %s\n", host.constData(), avahi_strerror(rc));
        return;
    }
    // A name already held in the local daemon is refused at once, while a clash with another
    // machine arrives later in the group callback. At most 50 names are tried.
    for (int tries = 0; tries < 50; ++tries) {
        rc = avahi_entry_group_add_service(a->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
            a->publishedName.toUtf8().constData(), kType, nullptr, host.constData(), quint16(a->port), nullptr);
        if (rc != AVAHI_ERR_COLLISION)
            break;
        a->publishedName = alternative(a->publishedName);
    }
    if (rc < 0) {
        std::fprintf(stderr, "ndi: cannot publish %s: %s\n", qPrintable(a->publishedName), avahi_strerror(rc));
        return;
    }
    rc = avahi_entry_group_commit(a->group);
    if (rc < 0)
        std::fprintf(stderr, "ndi: cannot commit %s: %s\n", qPrintable(a->publishedName), avahi_strerror(rc));
    else
        std::fprintf(stderr, "ndi: announced %s at %s\n", qPrintable(a->publishedName), qPrintable(a->address));
}

QString NdiAnnouncer::addForeign(const QString &name, const QString &address, int port)
{
    // The limit is that of a DNS label and counts UTF-8 bytes, not characters.
    if (name.isEmpty() || name.toUtf8().size() > 63)
        return QStringLiteral("error: a source name has 1 to 63 bytes");
    const QString at = address.isEmpty() ? QStringLiteral("10.77.0.250") : address;
    if (QHostAddress(at).protocol() != QAbstractSocket::IPv4Protocol)
        return QStringLiteral("error: not an IPv4 address: %1").arg(at);
    if (port < 1 || port > 65535)
        return QStringLiteral("error: port 1 to 65535");
    const QString key = QStringLiteral("foreign:") + name;
    Announcement *&a = m_announcements[key];
    if (!a) {
        a = new Announcement;
        a->owner = this;
        a->foreign = true;
        // Numbered rather than built from the address, which several foreign sources can share.
        a->host = QStringLiteral("foreign-%1.local").arg(++m_foreignHosts);
    }
    a->on = true;
    a->wanted = name;
    a->address = at;
    a->port = port;
    // Without a running daemon this publishes nothing, yet the reply is "ok": the record stays and
    // sync() announces it later.
    apply(a);
    return QStringLiteral("ok");
}

QString NdiAnnouncer::removeForeign(const QString &name)
{
    // take() gives a null pointer for an unknown name. Freeing the group also withdraws what it
    // published.
    Announcement *a = m_announcements.take(QStringLiteral("foreign:") + name);
    if (!a)
        return QStringLiteral("error: no foreign source \"%1\"").arg(name);
    if (a->group)
        avahi_entry_group_free(a->group);
    delete a;
    return QStringLiteral("ok");
}

QString NdiAnnouncer::addForeignMany(int count)
{
    if (count < 1 || count > 2000)
        return QStringLiteral("error: 1 to 2000 sources");
    for (int i = 1; i <= count; ++i) {
        const QString reply = addForeign(QStringLiteral("BENCH-PC-%1 (Source %1)").arg(i, 4, 10, QLatin1Char('0')),
            QStringLiteral("10.77.%1.%2").arg(100 + i / 250).arg(1 + i % 250), kPort);
        if (reply != QLatin1String("ok"))
            return reply;
    }
    return QStringLiteral("ok");
}

QString NdiAnnouncer::list() const
{
    QStringList lines { QStringLiteral("ok") };
    for (const Announcement *a : m_announcements) {
        if (a->published)
            lines << QStringLiteral("%1\t%2").arg(a->publishedName, a->address);
    }
    return lines.join(QLatin1Char('\n'));
}
