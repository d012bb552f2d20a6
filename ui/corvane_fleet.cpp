/*
 * Adds tools for many devices to the window: entries by address, offline notices, an inventory
 * export, and saving or applying configuration files. setupFleet builds the shared FleetState, the
 * buttons and the timers and must run before the other methods here, apart from expectRestart,
 * which tolerates a missing state. Address entries flow through a queue that pumpProbes empties in
 * batches into the normal discovery probes. A one-second tick feeds the online flags to the
 * offline watch and announces what it reports. Saving and applying wait in event loops, so a
 * shared busy flag keeps them from overlapping.
 */
#include "corvane.h"
#include "ui_corvane.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include "addressrange.h"
#include "configapply.h"
#include "configfile.h"
#include "configvalues.h"
#include "desktopnotifier.h"
#include "deviceapi.h"
#include "fleetsettings.h"
#include "inventory.h"
#include "item.h"
#include "jsonutil.h"
#include "magic_http.h"
#include "messagebox.h"
#include "offlinewatch.h"
#include "operatelogline.h"
#include "treeview.h"

namespace Param = DeviceApi::Param;

namespace {

const QString kFleetLogSource = QStringLiteral("..\\..\\tools\\corvane_app\\ui\\corvane_fleet");
// R_findDeviceIP sends two requests per unlisted address, so a full batch of 128 addresses means
// up to 256 requests in each interval of 250 ms.
constexpr int kPumpMs = 250;
constexpr int kProbesPerPump = 128; // the engine holds back what exceeds its limit of open reads
// Counted in ticks of fleetTick, which come once a second: unlisted entries are probed again about
// every 30 seconds.
constexpr int kReprobeTicks = 30;
// 1 << 20 is 1048576 bytes. A file of exactly this size is still accepted; a larger one is refused
// before it is read into memory.
constexpr qint64 kMaxConfigFileBytes = 1 << 20;
constexpr int kNoticeMs = 20000; // how long a notice stays in the window

QString translated(const char *text)
{
    return QCoreApplication::translate("Corvane", text);
}

// A top-bar button whose text follows the language.
class FleetButton : public QPushButton
{
public:
    // The text must be the untranslated source literal, marked with QT_TRANSLATE_NOOP so that the
    // translation tools still collect it. The translation is looked up here and again on each
    // language change.
    FleetButton(const char *text, const char *name, QWidget *parent)
        : QPushButton(parent)
        , m_text(text)
    {
        setObjectName(QLatin1String(name));
        setText(translated(m_text));
        setMinimumHeight(30);
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            setText(translated(m_text));
        QPushButton::changeEvent(event);
    }

private:
    // The pointer is kept, not the characters, so the string must outlive the button; the string
    // literals passed in setupFleet do.
    const char *m_text;
};

// A message box large enough for a list of devices.
void fitBox(messageBox &box, const QString &text)
{
    const int lines = text.count(QLatin1Char('\n')) + 1;
    // The height is 110 plus 20 per line, held between 160 and 700. One line gives 130, raised to
    // 160; ten lines give 310; thirty lines give 710, cut to 700.
    box.setFixedSize(640, qBound(160, 110 + lines * 20, 700));
}

// The row's DeviceName value wins; if it is empty, the value stored under the configuration
// parameter's name is used. The result is empty when neither is known, and deviceLabel then shows
// the bare address.
QString deviceName(const Item *device)
{
    const QString name = device->value("DeviceName").toString();
    return name.isEmpty() ? device->value(Param::eParam_DeviceName.toUtf8().constData()).toString() : name;
}

QString deviceLabel(const Item *device)
{
    const QString ip = device->value("deviceip").toString();
    const QString name = deviceName(device);
    return name.isEmpty() ? ip : QStringLiteral("%1 (%2)").arg(ip, name);
}

// Accepts null, so callers can pass the result of a failed lookup directly. A group row itself
// does not count unless its own parent is the MIREL group.
bool isMirel(const Item *device)
{
    const Item *group = device ? device->parentItem() : nullptr;
    return group && group->text() == DeviceApi::mirelModel();
}

} // namespace

// Holds all state of the fleet functions. It is a QObject owned by the window so that the timers
// and the notifier can be its children, and so that it can serve as context for connections which
// must end with it.
struct Corvane::FleetState : QObject
{
    using QObject::QObject;
    FleetSettings settings;
    QStringList probeQueue;
    // The same addresses as probeQueue, kept as a set for quick duplicate checks. Both must change
    // together: an address left only here would never be queued again.
    QSet<QString> queued;
    QTimer *pump = nullptr;
    QTimer *tick = nullptr;
    int ticks = 0;
    OfflineWatch watch;
    // The time base for the offline watch, in milliseconds since setupFleet. Times handed to the
    // watch must come from this clock, since values from another clock cannot be compared with
    // them.
    QElapsedTimer clock;
    DesktopNotifier *notifier = nullptr;
    QWidget *noticeBar = nullptr;
    QLabel *notice = nullptr;
    QTimer *noticeTimer = nullptr;
    QMenu *addressMenu = nullptr;
    bool busy = false; // a configuration file is being saved or applied (both wait in event loops)
};

void Corvane::setupFleet()
{
    m_fleet = new FleetState(this);
    m_fleet->clock.start();
    m_fleet->settings = FleetSettings::load();
    // Widened to 64 bits before the multiplication, so a large number of seconds cannot overflow
    // an int.
    m_fleet->watch.setThresholdMs(qint64(m_fleet->settings.offlineSeconds) * 1000);

    // The buttons go into the top bar, in front of the update button.
    auto *bar = ui->horizontalLayout_1;
    // indexOf returns -1 if the update button is not in this layout; the new buttons then go to
    // the end. If it sits at index 3, they take 3 to 6 and push it to 7.
    int at = bar->indexOf(ui->firmwareUpdate);
    if (at < 0)
        at = bar->count();
    auto *addresses = new FleetButton(QT_TRANSLATE_NOOP("Corvane", "按地址添加设备"), "fleetAddresses", ui->top_widget);
    m_fleet->addressMenu = new QMenu(addresses);
    m_fleet->addressMenu->setObjectName(QStringLiteral("fleetAddressMenu"));
    addresses->setMenu(m_fleet->addressMenu);
    // The menu is rebuilt each time it opens, so it follows the stored entries and the current
    // language without further updates. clear() also deletes the actions the menu owns, along with
    // their connections.
    connect(m_fleet->addressMenu, &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_fleet->addressMenu;
        menu->clear();
        QAction *add = menu->addAction(tr("添加地址、范围或网络..."));
        add->setObjectName(QStringLiteral("addAddressEntry"));
        connect(add, &QAction::triggered, this, &Corvane::addAddressEntries);
        if (m_fleet->settings.addressEntries.isEmpty())
            return;
        // A section of a styled menu shows no text: the heading is an item that cannot be chosen.
        QAction *heading = menu->addAction(tr("已添加的地址(点击移除)"));
        heading->setObjectName(QStringLiteral("addressEntriesHeading"));
        heading->setEnabled(false);
        for (const QString &entry : m_fleet->settings.addressEntries) {
            QAction *remove = menu->addAction(entry);
            remove->setData(entry);
            remove->setObjectName(QStringLiteral("removeAddressEntry"));
            // The entry is captured by value because the loop variable refers into the settings
            // list, which removal changes.
            connect(remove, &QAction::triggered, this, [this, entry] { removeAddressEntry(entry); });
        }
    });
    auto *exportButton = new FleetButton(QT_TRANSLATE_NOOP("Corvane", "导出设备清单"), "fleetExport", ui->top_widget);
    auto *saveButton = new FleetButton(QT_TRANSLATE_NOOP("Corvane", "保存配置文件"), "fleetSaveConfig", ui->top_widget);
    auto *applyButton
        = new FleetButton(QT_TRANSLATE_NOOP("Corvane", "应用配置文件"), "fleetApplyConfig", ui->top_widget);
    connect(exportButton, &QPushButton::clicked, this, &Corvane::exportInventory);
    connect(saveButton, &QPushButton::clicked, this, &Corvane::saveConfigFile);
    connect(applyButton, &QPushButton::clicked, this, &Corvane::applyConfigFile);
    for (QPushButton *b : { static_cast<QPushButton *>(addresses), static_cast<QPushButton *>(exportButton),
             static_cast<QPushButton *>(saveButton), static_cast<QPushButton *>(applyButton) })
        bar->insertWidget(at++, b);

    // Where a notice goes when the desktop has no notification service: one line under the panes,
    // in the colours of the area titles, gone after a while or when closed.
    m_fleet->noticeBar = new QWidget(this);
    m_fleet->noticeBar->setObjectName(QStringLiteral("fleetNoticeBar"));
    m_fleet->noticeBar->setAttribute(Qt::WA_StyledBackground);
    m_fleet->noticeBar->setStyleSheet(QStringLiteral("QWidget#fleetNoticeBar { background-color: #3c3c3c; }"
                                                     "QLabel, QToolButton { color: #ffffff; border: none; }"));
    m_fleet->noticeBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(m_fleet->noticeBar);
    row->setContentsMargins(8, 2, 4, 2);
    m_fleet->notice = new QLabel(m_fleet->noticeBar);
    m_fleet->notice->setObjectName(QStringLiteral("fleetNotice"));
    m_fleet->notice->setTextFormat(Qt::PlainText); // device names are no markup
    m_fleet->notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With the Ignored policy the label's text does not count towards the width, so a long notice
    // cannot force the window wider.
    m_fleet->notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *close = new QToolButton(m_fleet->noticeBar);
    close->setObjectName(QStringLiteral("fleetNoticeClose"));
    close->setText(QStringLiteral("\u00D7"));
    close->setAutoRaise(true);
    row->addWidget(m_fleet->notice, 1);
    row->addWidget(close);
    m_fleet->noticeBar->hide();
    ui->verticalLayout_main->addWidget(m_fleet->noticeBar);
    m_fleet->noticeTimer = new QTimer(m_fleet);
    m_fleet->noticeTimer->setSingleShot(true);
    m_fleet->noticeTimer->setInterval(kNoticeMs);
    connect(m_fleet->noticeTimer, &QTimer::timeout, m_fleet->noticeBar, &QWidget::hide);
    connect(close, &QToolButton::clicked, m_fleet->noticeBar, &QWidget::hide);
    m_fleet->notifier = new DesktopNotifier(m_fleet);
    // The notifier signals this when it cannot deliver to the desktop; the same text then appears
    // in the notice bar.
    connect(
        m_fleet->notifier, &DesktopNotifier::S_unavailable, this, [this](const QString &summary, const QString &body) {
            showFleetNotice(summary + QStringLiteral(": ") + body);
        });

    m_fleet->pump = new QTimer(m_fleet);
    m_fleet->pump->setInterval(kPumpMs);
    connect(m_fleet->pump, &QTimer::timeout, this, &Corvane::pumpProbes);
    m_fleet->tick = new QTimer(m_fleet);
    m_fleet->tick->setInterval(1000);
    connect(m_fleet->tick, &QTimer::timeout, this, &Corvane::fleetTick);
    // Qt calls slots in the order of connection. fleetReply looks up the row that addDevice
    // creates, so the dispatcher's slot has to be connected before this one, or the name in a new
    // device's first answer would be lost.
    connect(Magic_Http::instance(), &Magic_Http::S_finished, m_fleet, [this](QVariantMap map) { fleetReply(map); });
    // The refresh button drops the devices; the entries by address are probed again at once.
    connect(ui->refreshDevice, &QPushButton::clicked, m_fleet, [this] { probeAddressEntries(false); });

    // After the deferred start-up step (same delay, armed earlier).
    QTimer::singleShot(100, this, &Corvane::startFleet);
}

void Corvane::startFleet()
{
    probeAddressEntries(false);
    m_fleet->tick->start();
}

// An empty text hides the bar and stops its timer. Any other text restarts the full 20 seconds, so
// a series of progress messages stays visible as long as they follow each other within that time.
void Corvane::showFleetNotice(const QString &text)
{
    // One line: a notice's line breaks become blanks.
    m_fleet->notice->setText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    m_fleet->noticeBar->setVisible(!text.isEmpty());
    if (text.isEmpty())
        m_fleet->noticeTimer->stop();
    else
        m_fleet->noticeTimer->start();
}

// ---------------------------------------------------------------- devices by address

void Corvane::probeAddressEntries(bool unlistedOnly)
{
    // A settings file edited by hand may hold more: only the allowed total is probed.
    for (const QString &ip : AddressRange::addressesOf(m_fleet->settings.addressEntries)) {
        if (m_fleet->queued.contains(ip) || (unlistedOnly && listedDevice(ip)))
            continue;
        m_fleet->queued.insert(ip);
        m_fleet->probeQueue << ip;
    }
    if (!m_fleet->probeQueue.isEmpty()) {
        // The first batch goes out at once and the timer sends the rest. With 300 addresses, 128
        // leave now, 128 after 250 ms and 44 after 500 ms.
        pumpProbes();
        m_fleet->pump->start();
    }
}

void Corvane::pumpProbes()
{
    const QStringList batch = m_fleet->probeQueue.mid(0, kProbesPerPump);
    m_fleet->probeQueue = m_fleet->probeQueue.mid(batch.size());
    // Taken out of the set before sending, so the address may be queued again while its probe is
    // still open.
    for (const QString &ip : batch)
        m_fleet->queued.remove(ip);
    // If the first batch emptied the queue, probeAddressEntries still starts the timer afterwards.
    // It then fires once with an empty batch and is stopped here.
    if (m_fleet->probeQueue.isEmpty())
        m_fleet->pump->stop();
    // Exactly the probes of a swept address (addresses already listed are skipped there).
    if (!batch.isEmpty())
        R_findDeviceIP(batch);
}

void Corvane::addAddressEntries()
{
    // The prompt shows its title as its question: the example and the limit go with it.
    const QString input = messageBox::getInputText(
        tr("按地址添加设备 (例如 10.1.2.3, 10.1.2.10-10.1.2.40, 10.1.4.0/24; 最大 /22)"), QString());
    if (input.trimmed().isEmpty())
        return;
    QString error;
    // The input is taken as a whole or not at all. A total beyond the limit clears the parsed
    // entries, so a parse error and an excess both end in the same message box, with nothing
    // stored.
    QList<AddressRange::Entry> entries = AddressRange::parse(input, &error);
    if (!entries.isEmpty() && !AddressRange::fitsTotal(m_fleet->settings.addressEntries, entries, &error))
        entries.clear();
    if (entries.isEmpty()) {
        messageBox box(error, this);
        box.exec();
        return;
    }
    QStringList stored = m_fleet->settings.addressEntries;
    for (const AddressRange::Entry &e : entries) {
        if (!stored.contains(e.text))
            stored << e.text;
    }
    m_fleet->settings.addressEntries = stored;
    FleetSettings::saveAddressEntries(stored);
    probeAddressEntries(false);
}

void Corvane::removeAddressEntry(const QString &entry)
{
    messageBox box(tr("确认要移除 %1 吗? 已列出的设备在下次刷新后消失.").arg(entry), this);
    if (box.exec() != 1)
        return;
    // This changes the stored list alone. Rows stay listed, and addresses already in the probe
    // queue are still probed.
    m_fleet->settings.addressEntries.removeAll(entry);
    FleetSettings::saveAddressEntries(m_fleet->settings.addressEntries);
}

// ---------------------------------------------------------------- offline notices, names, last seen

void Corvane::expectRestart(const QString &ip)
{
    if (m_fleet)
        m_fleet->watch.expect(ip, m_fleet->clock.elapsed() + qint64(m_fleet->settings.restartGraceSeconds) * 1000);
}

void Corvane::fleetTick()
{
    const qint64 now = m_fleet->clock.elapsed();
    // Read once a tick: the local time costs a look at the time zone file, 250 devices a second.
    const QDateTime seen = QDateTime::currentDateTime();
    QSet<QString> listed;
    for (Item *device : ui->listView->rootItem()->devices(QString())) {
        const QString ip = device->value("deviceip").toString();
        listed.insert(ip);
        const bool online = device->value("online").toBool();
        if (online)
            device->setValue("lastSeen", seen);
        // A device in a running batch is away on purpose, also once its update went through: it
        // restarts and may come back under another address, where its row follows it.
        if (m_fleet->watch.observe(ip, online, now, device->value("upgrading").toBool()) == OfflineWatch::Notice::Back)
            announce(ip, true);
    }
    // Addresses the watch still knows but which have no row any more, for instance after the list
    // was refreshed, are reported to it as unlisted before the due notices are collected.
    for (const QString &ip : m_fleet->watch.devices()) {
        if (!listed.contains(ip))
            m_fleet->watch.unlisted(ip, now);
    }
    for (const QString &ip : m_fleet->watch.due(now))
        announce(ip, false);
    // Entries that found nothing yet are asked again now and then, as the sweep does for its networks.
    if (++m_fleet->ticks % kReprobeTicks == 0 && m_fleet->probeQueue.isEmpty())
        probeAddressEntries(true);
}

void Corvane::announce(const QString &ip, bool back)
{
    // The row may be gone by the time a notice falls due; the text then names the bare address.
    const Item *device = listedDevice(ip);
    const QString label = device ? deviceLabel(device) : ip;
    const QString summary = back ? tr("设备已恢复在线") : tr("设备离线");
    const QString body = back ? tr("%1 已恢复在线.").arg(label)
                              : tr("%1 已离线超过 %2 秒.").arg(label).arg(m_fleet->settings.offlineSeconds);
    logOperateLine(
        ip, summary + QStringLiteral(": ") + body, kFleetLogSource, __LINE__, QStringLiteral("Corvane::announce"));
    m_fleet->notifier->notify(
        summary, body, back ? DesktopNotifier::Urgency::Normal : DesktopNotifier::Urgency::Critical);
}

void Corvane::fleetReply(const QVariantMap &map)
{
    const QString type = map.value(QStringLiteral("type")).toString();
    const QString ip = map.value(QStringLiteral("deviceip")).toString();
    const QString body = map.value(QStringLiteral("body")).toString();
    if (type == DeviceApi::RequestType::findDevice) {
        // The probe's answer is the device's name; the dispatcher has listed the device already.
        const QString name = jsonToMap(body).value(DeviceApi::Key::value).toString();
        Item *device = name.isEmpty() ? nullptr : listedDevice(ip);
        if (device) {
            device->setValue("lastSeen", QDateTime::currentDateTime());
            // A name the row already has is kept; the probe's answer merely fills the gap.
            if (device->value("DeviceName").toString().isEmpty())
                device->setValue("DeviceName", name);
        }
    }
}

// ---------------------------------------------------------------- inventory export

void Corvane::exportInventory()
{
    QString path = QFileDialog::getSaveFileName(this, tr("导出设备清单"),
        QDir::home().filePath(QStringLiteral("corvane-devices.csv")), tr("CSV 表格 (*.csv);;JSON (*.json)"));
    if (path.isEmpty())
        return;
    // The ending of the name picks the format. A name without any ending gets .csv, so list
    // becomes list.csv, while list.txt is refused because its ending is not known.
    Inventory::Format format = Inventory::formatOf(path);
    if (format == Inventory::Format::Unknown) {
        if (!QFileInfo(path).suffix().isEmpty()) {
            messageBox box(tr("请选择以 .csv 或 .json 结尾的文件名: %1").arg(path), this);
            box.exec();
            return;
        }
        path += QStringLiteral(".csv");
        format = Inventory::Format::Csv;
        // The file dialog asked about the name without the suffix only.
        if (QFileInfo::exists(path)) {
            messageBox box(tr("%1 已存在. 要替换它吗?").arg(path), this);
            box.setButtonText(tr("替换"), tr("取消"));
            if (box.exec() != 1)
                return;
        }
    }
    QList<Inventory::Row> rows;
    Item *root = ui->listView->rootItem();
    for (int g = 0; g < root->childCount(); ++g) {
        Item *group = root->child(g);
        // Walks group by group so that each line can carry the text of its group, with devices in
        // the order of the list.
        for (Item *device : group->devices(QString())) {
            Inventory::Row row;
            row.group = group->text();
            row.address = device->value("deviceip").toString();
            row.name = deviceName(device);
            row.mac = device->value("MACAddress").toString();
            row.firmware = device->value("FirmVersion").toString();
            row.online = device->value("online").toBool();
            row.lastSeen = device->value("lastSeen").toDateTime();
            rows << row;
        }
    }
    // QSaveFile writes to a temporary file and replaces the target in commit(). If opening or
    // writing fails, an existing file of that name keeps its old content.
    QSaveFile file(path);
    const QByteArray data = format == Inventory::Format::Json ? Inventory::toJson(rows, QDateTime::currentDateTime())
                                                              : Inventory::toCsv(rows);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        messageBox box(tr("无法写入文件: %1").arg(path), this);
        box.exec();
        return;
    }
    messageBox box(tr("已导出 %1 台设备到 %2").arg(rows.size()).arg(path), this);
    box.exec();
}

// ---------------------------------------------------------------- configuration files

QList<Item *> Corvane::fleetTargets()
{
    QList<Item *> targets;
    for (Item *item : ui->listView->selectionOrder()) {
        if (isMirel(item) && !targets.contains(item))
            targets << item;
    }
    if (targets.isEmpty()) {
        Item *current = listedDevice(property("deviceip").toString());
        if (isMirel(current))
            targets << current;
    }
    return targets;
}

void Corvane::saveConfigFile()
{
    Item *device = listedDevice(property("deviceip").toString());
    if (!isMirel(device)) {
        messageBox box(tr("请您在设备列表中选择要操作的设备!"), this);
        box.exec();
        return;
    }
    // The address is copied before the read, because the read waits in an event loop in which the
    // row may be removed. The row pointer is not used after this.
    const QString ip = device->value("deviceip").toString();
    if (m_fleet->busy)
        return;
    m_fleet->busy = true;
    showFleetNotice(tr("正在读取 %1 的配置...").arg(ip));
    ConfigFile::File file;
    QStringList missing;
    QString problem;
    const bool read = ConfigApply::readFile(ip, &file, &missing, &problem);
    showFleetNotice(QString());
    m_fleet->busy = false;
    // Checked before the general result, so the user sees which parameters could not be read and
    // not just that the read failed.
    if (!missing.isEmpty()) {
        messageBox box(tr("读取设备配置失败: %1").arg(missing.join(QStringLiteral(", "))), this);
        box.exec();
        return;
    }
    if (!read) {
        messageBox box(tr("设备的配置无法保存: %1").arg(problem), this);
        box.exec();
        return;
    }
    QString base = file.name.isEmpty() ? ip : file.name;
    // Each run of other characters becomes one underscore, so that slashes and blanks do not end
    // up in the proposed name: Hall 3/East turns into Hall_3_East.
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]+")), QStringLiteral("_"));
    const QString path = QFileDialog::getSaveFileName(
        this, tr("保存配置文件"), QDir::home().filePath(base + QStringLiteral(".json")), tr("配置文件 (*.json)"));
    if (path.isEmpty())
        return;
    QSaveFile out(path);
    const QByteArray data = ConfigFile::write(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        messageBox box(tr("无法写入文件: %1").arg(path), this);
        box.exec();
        return;
    }
    messageBox box(tr("%1 的配置已保存到 %2").arg(ip, path), this);
    box.exec();
}

void Corvane::applyConfigFile()
{
    if (m_fleet->busy)
        return;
    const QString path
        = QFileDialog::getOpenFileName(this, tr("应用配置文件"), QDir::homePath(), tr("配置文件 (*.json)"));
    if (path.isEmpty())
        return;
    QFile in(path);
    ConfigFile::File file;
    QString error;
    if (!in.open(QIODevice::ReadOnly)) {
        error = tr("无法读取文件: %1").arg(path);
    } else if (in.size() > kMaxConfigFileBytes) {
        error = tr("这不是Corvane的设备配置文件(文件太大).");
    } else {
        ConfigFile::parse(in.readAll(), &file, &error);
    }
    // Failures to open, to stay within the size limit and to parse meet in this one text, so no
    // device is contacted until the file has been accepted.
    if (!error.isEmpty()) {
        messageBox box(tr("配置文件被拒绝: %1").arg(error), this);
        box.exec();
        return;
    }
    const QList<Item *> targets = fleetTargets();
    if (targets.isEmpty()) {
        messageBox box(tr("请您在设备列表中选择要操作的设备!"), this);
        box.exec();
        return;
    }
    // Address settings are applied to a single target only, since the same static address written
    // to several devices would make them collide.
    const bool withAddress = targets.size() == 1;
    QStringList ips;
    for (Item *t : targets)
        ips << t->value("deviceip").toString();

    // Set for the whole span of reading, confirming and writing. Each return further down has to
    // clear it, or saving and applying would stay blocked until the window is gone.
    m_fleet->busy = true;
    showFleetNotice(tr("正在读取 %1 台设备的配置...").arg(ips.size()));
    QList<ConfigApply::Plan> plans = ConfigApply::preview(file, ips, withAddress);

    // Looks the row up again on each call. Rows may come and go while the event loops run, so the
    // later steps work with addresses and not with the item pointers in targets.
    auto label = [this](const QString &ip) { return listedDevice(ip) ? deviceLabel(listedDevice(ip)) : ip; };
    int changing = 0;
    QString preview = tr("配置文件 %1 (来自 %2, %3) 将应用到 %4 台设备:")
                          .arg(QFileInfo(path).fileName(), file.name, file.firmware)
                          .arg(ips.size());
    for (const ConfigApply::Plan &plan : plans) {
        preview += QStringLiteral("\n") + label(plan.ip) + QStringLiteral(":");
        if (!plan.readable) {
            preview += QStringLiteral(" ") + tr("无法读取当前配置,跳过");
        } else {
            if (plan.changes.isEmpty())
                preview += QStringLiteral(" ") + tr("无需更改");
            else
                ++changing;
            for (const ConfigFile::Change &c : plan.changes)
                preview += QStringLiteral("\n    %1: %2 → %3").arg(c.param, c.from, c.to);
            if (!plan.addressNote.isEmpty())
                preview += QStringLiteral("\n    ") + plan.addressNote;
        }
    }
    if (ConfigApply::addressLeftOut(file, withAddress))
        preview += QStringLiteral("\n") + tr("地址设置(DHCP、静态IP地址、子网掩码)只在选择一台设备时应用,这次不应用.");
    showFleetNotice(QString());

    // With nothing to change there is no question to confirm, and neither a write nor a restart is
    // sent.
    if (changing == 0) {
        messageBox box(preview + QStringLiteral("\n") + tr("没有需要写入的设置."), this);
        fitBox(box, preview);
        box.exec();
        m_fleet->busy = false;
        return;
    }
    {
        messageBox box(preview, this);
        box.setButtonText(tr("应用"), tr("取消"));
        fitBox(box, preview);
        if (box.exec() != 1) {
            m_fleet->busy = false;
            return;
        }
    }

    // The same writes as the save, each judged by its success text.
    ConfigApply::write(
        plans,
        [this](int finished, int total) {
            showFleetNotice(tr("正在应用配置: 已完成 %1 台, 共 %2 台").arg(finished).arg(total));
        },
        QStringLiteral("Corvane::applyConfigFile"));

    QString summary = tr("配置文件 %1 的应用结果:").arg(QFileInfo(path).fileName());
    for (const ConfigApply::Plan &plan : plans) {
        if (!plan.readable) {
            summary += QStringLiteral("\n") + label(plan.ip) + QStringLiteral(": ") + tr("未读取到配置,未写入");
            continue;
        }
        QString restart;
        // The rule is worked out per device from the file's values and that device's plan, so
        // devices given the same file may differ in whether they restart.
        const ConfigValues::Restart rule = ConfigApply::restartFor(file.values, plan, withAddress);
        if (rule != ConfigValues::Restart::None) {
            // Registered first, as for a manual reboot, so that the coming absence is not
            // announced as an outage within the grace time.
            expectRestart(plan.ip);
            execCurl(plan.ip, ConfigApply::restartCommand(plan.ip, rule), QVariantMap());
            restart = rule == ConfigValues::Restart::Reboot ? tr("正在重启MIREL软件") : tr("正在重启MIREL设备");
        }
        summary += QStringLiteral("\n") + label(plan.ip) + QStringLiteral(": ");
        if (plan.changes.isEmpty())
            summary += tr("无需更改");
        else
            summary += tr("已写入 %1 项").arg(plan.written.size());
        if (!plan.failed.isEmpty())
            summary += QStringLiteral(", ") + tr("失败: %1").arg(plan.failed.join(QStringLiteral(", ")));
        if (!restart.isEmpty())
            summary += QStringLiteral(", ") + restart;
    }
    showFleetNotice(QString());
    // The work on the devices is done, so the flag is released before the result box waits for the
    // user.
    m_fleet->busy = false;
    messageBox box(summary, this);
    fitBox(box, summary);
    box.exec();
}
