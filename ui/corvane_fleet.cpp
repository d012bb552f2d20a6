#include "corvane.h"
#include "ui_corvane.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <functional>

#include "addressrange.h"
#include "childprocess.h"
#include "configfile.h"
#include "configvalues.h"
#include "curltool.h"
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

const QString kLogSource = QStringLiteral("..\\..\\tools\\corvane_app\\ui\\corvane_fleet");
const QString kReadType = QStringLiteral("fleetRead");
constexpr int kPumpMs = 250;
constexpr int kProbesPerPump = 128; // with the engine's 2 s time-out: never more than 1024 at once
constexpr int kReprobeTicks = 30;
constexpr qint64 kMaxConfigFileBytes = 1 << 20;
constexpr int kParallelDevices = 8;

QString translated(const char *text)
{
    return QCoreApplication::translate("Corvane", text);
}

// A top-bar button whose text follows the language.
class FleetButton : public QPushButton
{
public:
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
    const char *m_text;
};

// A message box large enough for a list of devices.
void fitBox(messageBox &box, const QString &text)
{
    const int lines = text.count(QLatin1Char('\n')) + 1;
    box.setFixedSize(640, qBound(160, 110 + lines * 20, 700));
}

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

bool isMirel(const Item *device)
{
    const Item *group = device ? device->parentItem() : nullptr;
    return group && group->text() == DeviceApi::mirelModel();
}

// Runs the commands of each chain one after the other, and up to kParallelDevices chains at once
// (one chain per device, so no device gets two writes at a time); outputs[i][k] is the output of
// command k of chain i. Every command and its output go to the device's operation log.
struct Chain
{
    QString ip;
    QList<QStringList> commands;
};

QVector<QStringList> runChains(const QVector<Chain> &chains, const std::function<void(int)> &progress)
{
    QVector<QStringList> outputs(chains.size());
    int nextChain = 0, running = 0, finished = 0;
    QEventLoop loop;
    std::function<void(int, int)> step;
    std::function<void()> fill = [&] {
        while (running < kParallelDevices && nextChain < chains.size()) {
            ++running;
            step(nextChain++, 0);
        }
        if (running == 0)
            loop.quit();
    };
    step = [&](int chain, int k) {
        const Chain &c = chains.at(chain);
        if (k >= c.commands.size()) {
            --running;
            progress(++finished);
            fill();
            return;
        }
        auto *process = new ChildProcess;
        const QString id = QString::number(reinterpret_cast<quintptr>(process));
        logOperateLine(c.ip, id + QStringLiteral("  执行Curl   ") + DeviceApi::commandLine(c.commands.at(k)),
            kLogSource, __LINE__, QStringLiteral("Corvane::applyConfigFile"));
        auto done = [&, process, id, chain, k] {
            const QString output = QString::fromLocal8Bit(process->readAllStandardOutput());
            logOperateLine(chains.at(chain).ip, id + QStringLiteral("  执行Curl返回数据   ") + output, kLogSource,
                __LINE__, QStringLiteral("Corvane::applyConfigFile"));
            outputs[chain] << output;
            process->deleteLater();
            step(chain, k + 1);
        };
        QObject::connect(process, &ChildProcess::stateChanged, &loop, [process, done](QProcess::ProcessState state) {
            if (state == QProcess::NotRunning && !process->property("ended").toBool()) {
                process->setProperty("ended", true);
                done();
            }
        });
        if (!CurlTool::start(process, c.commands.at(k)) && !process->property("ended").toBool()) {
            process->setProperty("ended", true);
            QTimer::singleShot(0, &loop, done);
        }
    };
    fill();
    if (running > 0)
        loop.exec();
    return outputs;
}

} // namespace

struct Corvane::FleetState : QObject
{
    using QObject::QObject;
    FleetSettings settings;
    QStringList probeQueue;
    QSet<QString> queued;
    QTimer *pump = nullptr;
    QTimer *tick = nullptr;
    int ticks = 0;
    OfflineWatch watch;
    QElapsedTimer clock;
    DesktopNotifier *notifier = nullptr;
    QLabel *notice = nullptr;
    QMenu *addressMenu = nullptr;
    bool busy = false; // a configuration file is being saved or applied (both wait in event loops)
    // Replies of the reads made by readDevices, by device address.
    QMap<QString, QVariantMap> *reads = nullptr;
    QMap<QString, int> *pending = nullptr;
};

void Corvane::setupFleet()
{
    m_fleet = new FleetState(this);
    m_fleet->clock.start();
    m_fleet->settings = FleetSettings::load();
    m_fleet->watch.setThresholdMs(qint64(m_fleet->settings.offlineSeconds) * 1000);

    // The buttons go into the top bar, in front of the update button.
    auto *bar = ui->horizontalLayout_1;
    int at = bar->indexOf(ui->firmwareUpdate);
    if (at < 0)
        at = bar->count();
    auto *addresses = new FleetButton(QT_TRANSLATE_NOOP("Corvane", "按地址添加设备"), "fleetAddresses", ui->top_widget);
    m_fleet->addressMenu = new QMenu(addresses);
    m_fleet->addressMenu->setObjectName(QStringLiteral("fleetAddressMenu"));
    addresses->setMenu(m_fleet->addressMenu);
    connect(m_fleet->addressMenu, &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_fleet->addressMenu;
        menu->clear();
        QAction *add = menu->addAction(tr("添加地址、范围或网络..."));
        add->setObjectName(QStringLiteral("addAddressEntry"));
        connect(add, &QAction::triggered, this, &Corvane::addAddressEntries);
        if (m_fleet->settings.addressEntries.isEmpty())
            return;
        menu->addSection(tr("已添加的地址(点击移除)"));
        for (const QString &entry : m_fleet->settings.addressEntries) {
            QAction *remove = menu->addAction(entry);
            remove->setData(entry);
            remove->setObjectName(QStringLiteral("removeAddressEntry"));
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

    // Where a notice goes when the desktop has no notification service.
    m_fleet->notice = new QLabel(this);
    m_fleet->notice->setObjectName(QStringLiteral("fleetNotice"));
    m_fleet->notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fleet->notice->hide();
    ui->verticalLayout_main->addWidget(m_fleet->notice);
    m_fleet->notifier = new DesktopNotifier(m_fleet);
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

void Corvane::showFleetNotice(const QString &text)
{
    m_fleet->notice->setText(text);
    m_fleet->notice->setVisible(!text.isEmpty());
}

// ---------------------------------------------------------------- devices by address

void Corvane::probeAddressEntries(bool unlistedOnly)
{
    for (const QString &text : m_fleet->settings.addressEntries) {
        AddressRange::Entry entry;
        if (!AddressRange::parseEntry(text, &entry, nullptr))
            continue;
        for (const QString &ip : AddressRange::addresses(entry)) {
            if (m_fleet->queued.contains(ip) || (unlistedOnly && listedDevice(ip)))
                continue;
            m_fleet->queued.insert(ip);
            m_fleet->probeQueue << ip;
        }
    }
    if (!m_fleet->probeQueue.isEmpty()) {
        pumpProbes();
        m_fleet->pump->start();
    }
}

void Corvane::pumpProbes()
{
    const QStringList batch = m_fleet->probeQueue.mid(0, kProbesPerPump);
    m_fleet->probeQueue = m_fleet->probeQueue.mid(batch.size());
    for (const QString &ip : batch)
        m_fleet->queued.remove(ip);
    if (m_fleet->probeQueue.isEmpty())
        m_fleet->pump->stop();
    // Exactly the probes of a swept address (addresses already listed are skipped there).
    if (!batch.isEmpty())
        R_findDeviceIP(batch);
}

void Corvane::addAddressEntries()
{
    // The prompt shows only its title and the field: the title carries the example.
    const QString input = messageBox::getInputText(
        tr("按地址添加设备 (例如 10.1.2.3, 10.1.2.10-10.1.2.40, 10.1.4.0/24; 最大 /22)"), QString());
    if (input.trimmed().isEmpty())
        return;
    QString error;
    const QList<AddressRange::Entry> entries = AddressRange::parse(input, &error);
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
    QSet<QString> listed;
    for (Item *device : ui->listView->rootItem()->devices(QString())) {
        const QString ip = device->value("deviceip").toString();
        listed.insert(ip);
        const bool online = device->value("online").toBool();
        if (online)
            device->setValue("lastSeen", QDateTime::currentDateTime());
        // A device in a running batch is away on purpose, also once its update went through: it
        // restarts and may come back under another address, where its row follows it.
        if (m_fleet->watch.observe(ip, online, now, device->value("upgrading").toBool()) == OfflineWatch::Notice::Back)
            announce(ip, true);
    }
    for (const QString &ip : m_fleet->watch.devices()) {
        if (!listed.contains(ip))
            m_fleet->watch.forget(ip);
    }
    for (const QString &ip : m_fleet->watch.due(now))
        announce(ip, false);
    // Entries that found nothing yet are asked again now and then, as the sweep does for its networks.
    if (++m_fleet->ticks % kReprobeTicks == 0 && m_fleet->probeQueue.isEmpty())
        probeAddressEntries(true);
}

void Corvane::announce(const QString &ip, bool back)
{
    const Item *device = listedDevice(ip);
    const QString label = device ? deviceLabel(device) : ip;
    const QString summary = back ? tr("设备已恢复在线") : tr("设备离线");
    const QString body = back ? tr("%1 已恢复在线.").arg(label)
                              : tr("%1 已离线超过 %2 秒.").arg(label).arg(m_fleet->settings.offlineSeconds);
    logOperateLine(
        ip, summary + QStringLiteral(": ") + body, kLogSource, __LINE__, QStringLiteral("Corvane::announce"));
    m_fleet->notifier->notify(summary, body);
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
            if (device->value("DeviceName").toString().isEmpty())
                device->setValue("DeviceName", name);
        }
    } else if (type == kReadType && m_fleet->pending && m_fleet->pending->contains(ip)) {
        const QVariantMap reply = jsonToMap(body);
        const QString param = reply.value(DeviceApi::Key::param_name).toString();
        if (!param.isEmpty()) {
            QVariantMap &values = (*m_fleet->reads)[ip];
            values.insert(param, reply.value(DeviceApi::Key::value).toString());
        }
        int &left = (*m_fleet->pending)[ip];
        if (--left <= 0)
            m_fleet->pending->remove(ip);
    }
}

// Reads the parameters of every device at once and waits for all replies (or the engine's time-outs).
QMap<QString, QVariantMap> Corvane::readDevices(const QStringList &ips, const QStringList &params)
{
    QMap<QString, QVariantMap> reads;
    QMap<QString, int> pending;
    for (const QString &ip : ips)
        pending.insert(ip, params.size());
    m_fleet->reads = &reads;
    m_fleet->pending = &pending;
    for (const QString &ip : ips) {
        for (const QString &param : params)
            Magic_Http::instance()->get(kReadType, DeviceApi::configReadUrl(ip, param), false);
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pending.isEmpty())
            loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit); // the engine times out long before
    poll.start();
    if (!pending.isEmpty())
        loop.exec();
    m_fleet->reads = nullptr;
    m_fleet->pending = nullptr;
    return reads;
}

// ---------------------------------------------------------------- inventory export

void Corvane::exportInventory()
{
    QString path = QFileDialog::getSaveFileName(this, tr("导出设备清单"),
        QDir::home().filePath(QStringLiteral("corvane-devices.csv")), tr("CSV 表格 (*.csv);;JSON (*.json)"));
    if (path.isEmpty())
        return;
    Inventory::Format format = Inventory::formatOf(path);
    if (format == Inventory::Format::Unknown) {
        if (!QFileInfo(path).suffix().isEmpty()) {
            messageBox box(tr("请选择以 .csv 或 .json 结尾的文件名: %1").arg(path), this);
            box.exec();
            return;
        }
        path += QStringLiteral(".csv");
        format = Inventory::Format::Csv;
    }
    QList<Inventory::Row> rows;
    Item *root = ui->listView->rootItem();
    for (int g = 0; g < root->childCount(); ++g) {
        Item *group = root->child(g);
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
    const QString ip = device->value("deviceip").toString();
    QStringList params = ConfigFile::params();
    params.removeAll(Param::eParam_HDMIMode); // the save always writes 1
    const QStringList facts = { Param::eParam_DeviceName, Param::eParam_FirmVersion, Param::eParam_MACAddress };
    if (m_fleet->busy)
        return;
    m_fleet->busy = true;
    showFleetNotice(tr("正在读取 %1 的配置...").arg(ip));
    const QVariantMap read = readDevices({ ip }, params + facts).value(ip);
    showFleetNotice(QString());
    m_fleet->busy = false;
    QStringList missing;
    for (const QString &p : params + facts) {
        if (!read.contains(p))
            missing << p;
    }
    if (!missing.isEmpty()) {
        messageBox box(tr("读取设备配置失败: %1").arg(missing.join(QStringLiteral(", "))), this);
        box.exec();
        return;
    }
    ConfigFile::File file;
    file.model = DeviceApi::mirelModel();
    file.name = read.value(Param::eParam_DeviceName).toString();
    file.firmware = read.value(Param::eParam_FirmVersion).toString();
    file.mac = read.value(Param::eParam_MACAddress).toString();
    file.saved = QDateTime::currentDateTime();
    for (const QString &p : params)
        file.values.insert(p, read.value(p).toString());
    file.values.insert(Param::eParam_HDMIMode, QStringLiteral("1"));
    for (auto it = file.values.constBegin(); it != file.values.constEnd(); ++it) {
        const QString problem = ConfigFile::checkValue(it.key(), it.value());
        if (!problem.isEmpty()) {
            messageBox box(tr("设备的配置无法保存: %1").arg(problem), this);
            box.exec();
            return;
        }
    }
    QString base = file.name.isEmpty() ? ip : file.name;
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
    const bool withAddress = targets.size() == 1;
    const QStringList params = ConfigFile::applicableParams(file, withAddress);
    QStringList ips;
    for (Item *t : targets)
        ips << t->value("deviceip").toString();

    m_fleet->busy = true;
    showFleetNotice(tr("正在读取 %1 台设备的配置...").arg(ips.size()));
    const QMap<QString, QVariantMap> reads = readDevices(ips, params);

    struct Plan
    {
        QString ip;
        QString label;
        QMap<QString, QString> current;
        QList<ConfigFile::Change> changes;
        bool readable = true;
        QStringList written;
        QStringList failed;
        QString restart;
    };
    QList<Plan> plans;
    int changing = 0;
    QString preview = tr("配置文件 %1 (来自 %2, %3) 将应用到 %4 台设备:")
                          .arg(QFileInfo(path).fileName(), file.name, file.firmware)
                          .arg(ips.size());
    for (int i = 0; i < ips.size(); ++i) {
        Plan plan;
        plan.ip = ips.at(i);
        plan.label = listedDevice(plan.ip) ? deviceLabel(listedDevice(plan.ip)) : plan.ip;
        const QVariantMap read = reads.value(plan.ip);
        for (const QString &p : params) {
            if (!read.contains(p))
                plan.readable = false;
            plan.current.insert(p, read.value(p).toString());
        }
        preview += QStringLiteral("\n") + plan.label + QStringLiteral(":");
        if (!plan.readable) {
            preview += QStringLiteral(" ") + tr("无法读取当前配置,跳过");
        } else {
            plan.changes = ConfigFile::difference(file, plan.current, withAddress);
            if (plan.changes.isEmpty())
                preview += QStringLiteral(" ") + tr("无需更改");
            else
                ++changing;
            for (const ConfigFile::Change &c : plan.changes)
                preview += QStringLiteral("\n    %1: %2 → %3").arg(c.param, c.from, c.to);
        }
        plans << plan;
    }
    bool addressLeftOut = false;
    for (const QString &p : ConfigFile::addressParams())
        addressLeftOut = addressLeftOut || (!withAddress && file.values.contains(p));
    if (addressLeftOut)
        preview += QStringLiteral("\n") + tr("地址设置(DHCP、静态IP地址、子网掩码)只在选择一台设备时应用,这次不应用.");
    showFleetNotice(QString());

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
    QVector<Chain> chains;
    QVector<int> chainPlan;
    for (int i = 0; i < plans.size(); ++i) {
        if (!plans.at(i).readable || plans.at(i).changes.isEmpty())
            continue;
        Chain chain { plans.at(i).ip, {} };
        for (const ConfigFile::Change &c : plans.at(i).changes)
            chain.commands << DeviceApi::configWrite(c.param, c.to, plans.at(i).ip);
        chains << chain;
        chainPlan << i;
    }
    showFleetNotice(tr("正在应用配置: 已完成 %1 台, 共 %2 台").arg(0).arg(chains.size()));
    const QVector<QStringList> outputs = runChains(chains, [this, &chains](int finished) {
        showFleetNotice(tr("正在应用配置: 已完成 %1 台, 共 %2 台").arg(finished).arg(chains.size()));
    });
    for (int n = 0; n < chains.size(); ++n) {
        Plan &plan = plans[chainPlan.at(n)];
        for (int k = 0; k < plan.changes.size(); ++k) {
            const QString output = outputs.at(n).value(k);
            (DeviceApi::isSetSuccess(jsonToMap(output)) ? plan.written : plan.failed) << plan.changes.at(k).param;
        }
    }

    QString summary = tr("配置文件 %1 的应用结果:").arg(QFileInfo(path).fileName());
    for (Plan &plan : plans) {
        if (!plan.readable) {
            summary += QStringLiteral("\n") + plan.label + QStringLiteral(": ") + tr("未读取到配置,未写入");
            continue;
        }
        // The save's restart rule, with the values just read as the stored ones.
        if (withAddress && plan.failed.isEmpty() && !plan.changes.isEmpty()
            && file.values.contains(Param::eParam_DHCP)) {
            auto wanted = [&](const QString &p) {
                return file.values.contains(p) ? file.values.value(p) : plan.current.value(p);
            };
            switch (ConfigValues::restartRule(wanted(Param::eParam_DHCP), plan.current.value(Param::eParam_DHCP),
                wanted(Param::eParam_IPAddress), plan.current.value(Param::eParam_IPAddress),
                wanted(Param::eParam_NetMask), plan.current.value(Param::eParam_NetMask))) {
            case ConfigValues::Restart::Reboot:
                expectRestart(plan.ip);
                execCurl(plan.ip, DeviceApi::control(plan.ip, DeviceApi::ControlAction::reboot), QVariantMap());
                plan.restart = tr("正在重启MIREL软件");
                break;
            case ConfigValues::Restart::Restart:
                expectRestart(plan.ip);
                execCurl(plan.ip, DeviceApi::control(plan.ip, DeviceApi::ControlAction::restart), QVariantMap());
                plan.restart = tr("正在重启MIREL设备");
                break;
            case ConfigValues::Restart::None:
                break;
            }
        }
        summary += QStringLiteral("\n") + plan.label + QStringLiteral(": ");
        if (plan.changes.isEmpty())
            summary += tr("无需更改");
        else
            summary += tr("已写入 %1 项").arg(plan.written.size());
        if (!plan.failed.isEmpty())
            summary += QStringLiteral(", ") + tr("失败: %1").arg(plan.failed.join(QStringLiteral(", ")));
        if (!plan.restart.isEmpty())
            summary += QStringLiteral(", ") + plan.restart;
    }
    showFleetNotice(QString());
    m_fleet->busy = false;
    messageBox box(summary, this);
    fitBox(box, summary);
    box.exec();
}
