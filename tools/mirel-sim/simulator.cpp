/*
 * Takes simulated devices off the network and brings them back: on request, for a set time, under
 * a new address, or through a reboot. takeOff and putOn do the work, keeping the store, the status
 * channels and the configured addresses in step, and the other methods combine them. An accepted
 * command raises the device's epoch, and a delayed step acts only while the epoch is still the one
 * it noted, so a newer command cancels an older timer. The store mutex is held in short blocks and
 * released before calls that lock it again.
 */
#include "simulator.h"

#include <QHostAddress>
#include <QTextStream>
#include <QTimer>

Simulator::Simulator(DeviceStore *store, WsService *ws, AddressManager *addresses, int rebootSeconds, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_ws(ws)
    , m_addresses(addresses)
    , m_rebootSeconds(rebootSeconds)
{
    // Queued, so R_reboot runs later from this object's event loop and not inside the emitter. It
    // locks the store mutex itself, and a direct call from an emitter holding that mutex would
    // deadlock.
    connect(m_store, &DeviceStore::S_reboot, this, &Simulator::R_reboot, Qt::QueuedConnection);
}

bool Simulator::bringUp()
{
    m_addresses->prepare();
    QList<QPair<QString, int>> addresses;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        for (const auto &device : m_store->devices())
            addresses.append({ device->address, device->netPrefix });
    }
    // add() stands left of && so that it still runs for the remaining addresses after one has
    // failed; one failure makes the result false.
    bool ok = true;
    for (const auto &address : addresses)
        ok = m_addresses->add(address.first, address.second) && ok;
    return ok;
}

// A device already offline is left alone, so callers need not check. The store mutex must not be
// held by the caller, since it is taken here more than once.
void Simulator::takeOff(SimDevice *device)
{
    QString address;
    int prefix;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        if (!device->online)
            return;
        device->online = false;
        address = device->address;
        prefix = device->netPrefix;
    }
    m_store->wakeup().notify_all();
    m_ws->dropDevice(device->index);
    if (!m_addresses->enabled())
        return;
    // Linux can delete the secondary addresses of a subnet along with its primary one, so removing
    // this address may take down neighbours that are still online.
    m_addresses->remove(address, prefix);
    // Should the kernel have taken other devices' addresses along, put them back.
    const QStringList present = m_addresses->current();
    QList<QPair<QString, int>> missing;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        for (const auto &other : m_store->devices()) {
            if (other->online && !present.contains(other->address))
                missing.append({ other->address, other->netPrefix });
        }
    }
    for (const auto &lost : missing)
        m_addresses->add(lost.first, lost.second);
}

// The address is recorded first, then added, and only then is the device marked online, so it
// never counts as online before add() has run. If the store refuses the address, the prefix and
// the offline state stay as they were.
bool Simulator::putOn(SimDevice *device, const QString &address, int prefix, bool asStatic)
{
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        if (!m_store->setAddress(device, address, asStatic))
            return false;
        device->netPrefix = prefix;
    }
    m_addresses->add(address, prefix);
    std::lock_guard<std::mutex> lock(m_store->mutex());
    device->online = true;
    return true;
}

QString Simulator::goOffline(SimDevice *device, int seconds)
{
    quint64 epoch;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        epoch = ++device->epoch;
    }
    takeOff(device);
    if (seconds > 0) {
        QTimer::singleShot(seconds * 1000, this, [this, device, epoch] {
            // With goOffline(device, 10) noting epoch 5, a goOnline after 3 seconds makes it 6,
            // and this timer then finds 6 instead of 5 and does nothing.
            if (device->epoch == epoch)
                goOnline(device);
        });
    }
    return QString();
}

QString Simulator::goOnline(SimDevice *device)
{
    QString address;
    int prefix;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        // Raised even when the device is already online, so that a pending timed return or reboot
        // step is cancelled too.
        ++device->epoch;
        if (device->online)
            return QString();
        address = device->address;
        prefix = device->netPrefix;
    }
    putOn(device, address, prefix, false);
    return QString();
}

QString Simulator::move(SimDevice *device, const QString &address)
{
    QHostAddress target;
    if (!target.setAddress(address) || target.protocol() != QAbstractSocket::IPv4Protocol)
        return QStringLiteral("not an IPv4 address: %1").arg(address);
    int prefix;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        // Looked up in the form QHostAddress prints, the same form that is stored below. Finding
        // the device itself is no conflict: it goes off and returns under its own address.
        SimDevice *other = m_store->find(target.toString());
        if (other && other != device)
            return QStringLiteral("address %1 is taken by another device").arg(target.toString());
        ++device->epoch;
        prefix = device->netPrefix;
    }
    // An offline device passes through takeOff untouched, so a move also brings it online. The
    // prefix is kept; only the address changes.
    takeOff(device);
    putOn(device, target.toString(), prefix, true);
    return QString();
}

void Simulator::R_reboot(int index)
{
    SimDevice *device;
    quint64 epoch;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        device = m_store->devices().at(size_t(index)).get();
        epoch = ++device->epoch;
    }
    // Leave time for the reply to the reboot command to reach the sender.
    QTimer::singleShot(300, this, [this, device, epoch] {
        // Checked again after each of the two waits, as another command may have come in during
        // either one.
        if (device->epoch != epoch)
            return;
        {
            std::lock_guard<std::mutex> lock(m_store->mutex());
            m_store->finishRecording(device);
        }
        takeOff(device);
        QTimer::singleShot(m_rebootSeconds * 1000, this, [this, device, epoch] {
            if (device->epoch != epoch)
                return;
            QString address;
            int prefix;
            bool asStatic = false;
            {
                std::lock_guard<std::mutex> lock(m_store->mutex());
                device->rebooting = false;
                address = device->address;
                prefix = device->netPrefix;
                const QString dhcp = device->params.value(QStringLiteral("eParam_DHCP"));
                // Only a device that has DHCP on now but did not have it in bootDhcp asks for a
                // lease. One that already had it keeps its address, as does one for which no lease
                // is free.
                if (dhcp == QLatin1String("1") && device->bootDhcp != QLatin1String("1")) {
                    const QString lease = m_store->freeDhcpAddress(device);
                    if (!lease.isEmpty())
                        address = lease;
                } else if (dhcp == QLatin1String("0")) {
                    const QString wanted = device->params.value(QStringLiteral("eParam_IPAddress"));
                    const int wantedPrefix
                        = SimDevice::prefixOfMask(device->params.value(QStringLiteral("eParam_NetMask")));
                    // A static address is taken over only if no other device holds it, it parses
                    // as IPv4 and its mask gives a prefix above 0. Otherwise the device returns
                    // under its old address, with a line on stderr if the wanted one is taken.
                    const SimDevice *other = m_store->find(wanted);
                    if (other && other != device) {
                        QTextStream(stderr)
                            << "mirel-sim: " << address << " keeps its address, " << wanted << " is taken\n";
                    } else if (QHostAddress(wanted).protocol() == QAbstractSocket::IPv4Protocol && wantedPrefix > 0) {
                        address = wanted;
                        prefix = wantedPrefix;
                        asStatic = true;
                    }
                }
                device->boot();
            }
            putOn(device, address, prefix, asStatic);
        });
    });
}
