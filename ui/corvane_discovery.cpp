/*
 * Finds devices on the network and keeps the device list and its online marks current. A sweep
 * thread reports addresses to R_findDeviceIP, which probes the unlisted ones; the dispatcher hands
 * the answers to addDevice, which files a row under its model group. Separately,
 * refreshDeviceState has the listed addresses pinged in a new thread about every 5 seconds, and
 * R_refreshDeviceIP compares the result with the online flag of the rows. Thread results arrive
 * over queued connections, so rows are changed in the window's own thread.
 */
#include "corvane.h"
#include "ui_corvane.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include "deviceapi.h"
#include "item.h"
#include "lansweep.h"
#include "magic_http.h"
#include "magic_thread.h"
#include "treeview.h"
#include "webview.h"

static constexpr int kPollMs = 5000;

// Milliseconds since the first call, from one clock shared by all callers. The identity reads are
// timed with it, so a change of the system time does not shift their schedule.
static qint64 steadyMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// Scanner threads run on after the window has gone; stop them with it so that no fping run
// outlives the program's last window.
static void stopWithWindow(Corvane *window, Magic_Thread *thread)
{
    // The thread object is also the context of the connection: if it is destroyed before the
    // window, Qt drops the connection and the lambda cannot delete it twice.
    QObject::connect(window, &QObject::destroyed, thread, [thread] { delete thread; });
}

// Call this once per window: refreshLocalIP and refreshDeviceState re-arm their own timers, so a
// second call would leave two chains of each running beside a second sweep.
void Corvane::startDiscovery()
{
    refreshLocalIP();
    auto *scanner = new Magic_Thread(nullptr);
    connect(scanner, &Magic_Thread::S_findDeviceIP, this, &Corvane::R_findDeviceIP, Qt::QueuedConnection);
    stopWithWindow(this, scanner);
    scanner->findDevice();
    refreshDeviceState();
}

Item *Corvane::listedDevice(const QString &ip)
{
    return ui->listView->rootItem()->find(ip);
}

void Corvane::refreshLocalIP()
{
    m_localAddresses = LanSweep::localAddresses(QNetworkInterface::allAddresses()).join(QLatin1Char('\n'));
    m_localAddressesKnown = true;
    ui->PCIP_V->setText(m_localAddresses);
    QTimer::singleShot(kPollMs, this, &Corvane::refreshLocalIP);
}

// Sends both kinds of probe to an address, since it is not yet known which one its device answers.
// The address entries of the fleet code come through here too.
void Corvane::R_findDeviceIP(QStringList ips)
{
    for (const QString &ip : ips) {
        // Every batch of sweep output ends with an empty entry; it is no address to probe.
        if (ip.isEmpty() || listedDevice(ip))
            continue;
        for (const QString &type : { DeviceApi::RequestType::findDevice, DeviceApi::RequestType::findDevice_webui })
            Magic_Http::instance()->get(type, SlowProbes::url(type, ip), false);
    }
}

// ended() names the probe type to repeat, or returns an empty string when nothing is to be
// repeated. The id of the repeated request goes back into m_slowProbes through sent(), so that its
// own end can be matched later.
void Corvane::probeSlowlyIfTimedOut(const QString &id, const QString &ip, const QString &type, bool timedOut)
{
    const QString again = m_slowProbes.ended(id, ip, type, timedOut, listedDevice(ip));
    if (again.isEmpty())
        return;
    qDebug().noquote() << "slow probe" << again << ip;
    m_slowProbes.sent(ip, Magic_Http::instance()->get(again, SlowProbes::url(again, ip), false, SlowProbes::kTimeoutMs));
}

void Corvane::addDevice(QString ip, QString model)
{
    // Both probes of one address may succeed; the second answer finds the row and stops here. An
    // empty model is a probe that recognised nothing.
    if (listedDevice(ip) || model.isEmpty())
        return;
    Item *root = ui->listView->rootItem();
    Item *group = root->find(model);
    if (!group) {
        group = new Item;
        group->setValue("title", model);
        group->setValue("content", model);
        group->setValue("isdir", true);
        root->insertChild(group, 1);
    }
    // The new row has no online value, which reads as false, so the first poll that finds the
    // device alive treats it as coming back.
    auto *device = new Item;
    device->setValue("otaFile", property("otaFile").toString());
    device->setValue("isDevice", true);
    device->setValue("title", ip);
    device->setValue("content", ip);
    device->setValue("deviceip", ip);
    group->insertChild(device, 0);
    ui->listView->refresh();
    if (model == DeviceApi::mirelModel()) {
        // Given the long time-out: a device often answers late right after an update, and a row that
        // never learns its MAC address cannot follow its device to another address.
        requestDeviceInfo(ip, IdentityReads::kTimeoutMs);
        m_identityReads.sent(ip, steadyMs());
    }
}

void Corvane::refreshDeviceState()
{
    QStringList ips;
    for (Item *device : ui->listView->rootItem()->devices(QString()))
        ips << device->value("deviceip").toString();
    if (!ips.isEmpty()) {
        auto *scanner = new Magic_Thread(nullptr);
        connect(scanner, &Magic_Thread::S_refreshDeviceIP, this, &Corvane::R_refreshDeviceIP, Qt::QueuedConnection);
        stopWithWindow(this, scanner);
        scanner->refreshDevice(ips);
    }
    // Re-armed even when the list is empty, otherwise polling would never begin for devices found
    // later.
    QTimer::singleShot(kPollMs, this, &Corvane::refreshDeviceState);
}

void Corvane::R_refreshDeviceIP(QStringList ips)
{
    // A poll judges only the devices it pinged: one listed while its fping ran is not in its
    // answer and must not be shown offline for that.
    QSet<QString> polled;
    const auto *poll = qobject_cast<Magic_Thread *>(sender());
    if (poll)
        for (const QString &ip : poll->property("ips").toStringList())
            polled.insert(ip);
    const QSet<QString> alive(ips.cbegin(), ips.cend());
    const QString selected = property("deviceip").toString();

    bool changed = false;
    for (Item *device : ui->listView->rootItem()->devices(QString())) {
        const QString ip = device->value("deviceip").toString();
        // Example: A and B were pinged, A answered, and C was listed meanwhile. A becomes online,
        // B offline, and C keeps its state until a later poll.
        if (poll && !polled.contains(ip))
            continue;
        const bool online = alive.contains(ip);
        const bool back = online && !device->value("online").toBool();
        // Runs before the check for an unchanged state, because a device that stays online may
        // still be due for another try at its MAC address.
        if (online)
            readIdentityIfDue(device, back);
        if (device->value("online").toBool() == online)
            continue;
        device->setValue("online", online);
        changed = true;
        // The selected device has just returned, so what its panes or its web page show may date
        // from before the outage and is fetched again.
        if (online && ip == selected) {
            if (!ui->web_widget->isVisible()) {
                requestDeviceInfo(QString());
                requestConfig(QString(), QString());
                requestRecordList();
            } else {
                ui->webEngineView->setUrl(QUrl(DeviceApi::dashboardUrl(ip)));
            }
        }
    }
    if (changed)
        ui->listView->refresh();
}

void Corvane::readIdentityIfDue(Item *device, bool back)
{
    const Item *group = device->parentItem();
    if (!group || group->text() != DeviceApi::mirelModel())
        return;
    const QString ip = device->value("deviceip").toString();
    const bool known = !device->value("MACAddress").toString().isEmpty();
    if (!m_identityReads.due(ip, known, back, steadyMs()))
        return;
    // Its answer goes through the information reply, where the row follows the MAC address.
    Magic_Http::instance()->get(DeviceApi::RequestType::getDeviceinfo,
        DeviceApi::configReadUrl(ip, DeviceApi::Param::eParam_MACAddress), false, IdentityReads::kTimeoutMs);
}

// An upgrade that timed out or succeeded no longer counts as running, even if its upgrading flag
// is still set.
static bool upgradeRunning(Item *device)
{
    return device->value("upgrading").toBool() && !device->value("upgradtimeout").toBool()
        && !device->value("upgradsuccessful").toBool();
}

void Corvane::on_refreshDevice_clicked()
{
    // Rows with a running upgrade stay, since the progress flags live in the row and would vanish
    // with it.
    for (Item *device : ui->listView->rootItem()->devices(QString())) {
        if (upgradeRunning(device))
            continue;
        device->removeFromParent();
    }
    ui->listView->refresh();
}
