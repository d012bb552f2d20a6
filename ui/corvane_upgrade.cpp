#include "corvane.h"
#include "turnqueue.h"
#include "ui_corvane.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent>

#include "configvalues.h"
#include "deviceapi.h"
#include "item.h"
#include "magic_http.h"
#include "messagebox.h"
#include "treeview.h"
#include "updatecheck.h"
#include "upgraderules.h"

namespace {

// The firmware package dialog shared by the upgrade button and the digest button.
QStringList chooseFirmwareFile(QWidget *parent)
{
    const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    QFileDialog dialog(parent, Corvane::tr("选择固件(*.dat)"), pictures.isEmpty() ? QString() : pictures.last());
    dialog.setLabelText(QFileDialog::Accept, Corvane::tr("选择固件"));
    dialog.setLabelText(QFileDialog::Reject, Corvane::tr("取消"));
    dialog.setNameFilters({ Corvane::tr("固件包文件 (%1)").arg(QStringLiteral("*.dat")), QStringLiteral("*.dat") });
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return QStringList();
    return dialog.selectedFiles();
}

// A message the user reads while the work goes on.
void showMessageLater(const QString &text, QWidget *parent)
{
    auto *box = new messageBox(text, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace

void Corvane::on_firmwareUpdate_clicked()
{
    if (ui->listView->selectionOrder().isEmpty()) {
        showMessage(tr("请您在设备列表中选择要升级固件的设备!"));
        return;
    }
    const QStringList files = chooseFirmwareFile(this);
    if (!files.isEmpty())
        startFirmwareUpgrade(files);
}

void Corvane::on_md5_clicked()
{
    const QStringList files = chooseFirmwareFile(this);
    if (files.isEmpty())
        return;
    QString error;
    const QString md5 = UpdateCheck::fileMd5(files.first(), &error);
    showMessage(md5.isEmpty() ? tr("文件打开失败! ") + error : md5);
}

void Corvane::startFirmwareUpgrade(QStringList files)
{
    auto highlightOff = [this]() { setDropHighlight(false, ui->device_list); };
    QList<QPointer<Item>> devices;
    for (Item *item : ui->listView->selectionOrder()) {
        if (item && !item->value("isdir").toBool())
            devices.append(item);
    }
    QString refusal;
    if (devices.isEmpty())
        refusal = tr("请您在设备列表中选择要升级固件的设备!");
    else if (files.size() != 1)
        refusal = tr("请您拖拽一个固件包文件到此处!");
    else if (!files.first().endsWith(QLatin1String(".dat")))
        refusal = tr("请您拖拽一个有效的固件升级包到此处");
    if (!refusal.isEmpty()) {
        showMessage(refusal);
        highlightOff();
        return;
    }

    messageBox box(tr("即将对您选择的%1个MIREL进行升级固件操作,是否确认?").arg(devices.size()), this);
    box.showRecovery();
    const int answer = box.exec();
    if (answer < 1) {
        highlightOff();
        return;
    }

    const QString path = files.first();
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        showMessage(tr("文件打开失败! ") + probe.errorString());
        highlightOff();
        return;
    }
    probe.close();

    // The uploads start at once; the package is hashed off the GUI thread meanwhile, and each upload
    // is confirmed once the device's digest has been compared with the package's.
    QStringList needrestore = property("needrestore").toStringList();
    const bool keep = answer == 2;
    QList<QPointer<Item>> unreadable;
    int started = 0;
    for (const QPointer<Item> &device : devices) {
        if (!device) // gone while the question was open
            continue;
        ++started;
        const QString mac = device->value("MACAddress").toString();
        const QString ip = device->value("deviceip").toString();
        UpgradeRules::begin(device);
        if (mac.isEmpty()) {
            // Without a known MAC address there is nothing to file a snapshot under.
            if (keep)
                unreadable << device;
            else
                device->startFirmwareUpload(path, QString());
            continue;
        }
        if (!keep) {
            // Nothing is written back after a plain confirm: no snapshot is read, and one kept by an
            // earlier batch for a restore still to come stays as it was.
            device->startFirmwareUpload(path, QString());
            continue;
        }
        needrestore.append(mac);
        setProperty(mac.toUtf8().constData(), QVariantMap());
        m_keptUploads.insert(mac, { device, path, QString() });
        m_snapshotWait.expect(mac, ConfigValues::configParams(false));
        // One device's reads per turn: fifty devices' snapshots at once held the window.
        TurnQueue::instance()->post([window = QPointer<Corvane>(this), mac, ip]() {
            if (window)
                window->requestConfig(mac, ip);
        });
    }
    if (keep)
        setProperty("needrestore", needrestore);
    for (const QPointer<Item> &device : unreadable) {
        // Filed under its address: it has no MAC address to be found by.
        const QString key = device->value("deviceip").toString();
        m_keptUploads.insert(key, { device, path, QString() });
        QTimer::singleShot(0, this, [this, key]() { snapshotSettled(key, false); });
    }

    QTimer *tick = ui->listView->upgradeTimer;
    if (tick->isActive()) {
        ui->progressBar->setMaximum(ui->progressBar->maximum() + UpgradeRules::kDeviceSeconds);
    } else {
        tick->start();
        ui->progressBar->setMaximum(UpgradeRules::kDeviceSeconds);
        ui->progressBar->setValue(30);
        UpgradeRules::Counts counts;
        counts.upgrading = started;
        ui->tip->setText(UpgradeRules::progressText(counts));
        ui->tip_one->clear();
    }
    ui->stackedWidget->setCurrentWidget(ui->page_wait);
    ui->monitor_bottom->hide();
    ui->right_widget->hide();
    ui->listView->refresh();
    highlightOff();

    auto *watcher = new QFutureWatcher<QPair<QString, QString>>(this);
    connect(watcher, &QFutureWatcher<QPair<QString, QString>>::finished, this, [this, watcher, devices]() {
        watcher->deleteLater();
        const auto [md5, error] = watcher->result();
        for (const QPointer<Item> &device : devices) {
            if (device)
                device->setPackageDigest(md5);
        }
        QStringList needrestore = property("needrestore").toStringList();
        for (auto it = m_keptUploads.begin(); it != m_keptUploads.end();) {
            if (!it->device || !devices.contains(it->device)) {
                ++it;
            } else if (!md5.isEmpty()) {
                it->md5 = md5;
                ++it;
            } else {
                // Still waiting for its snapshot: nothing has been sent to it, and nothing will be.
                it->device->setValue("upgradtimeout", true);
                m_snapshotWait.forget(it.key());
                needrestore.removeOne(it.key());
                it = m_keptUploads.erase(it);
            }
        }
        if (md5.isEmpty()) {
            setProperty("needrestore", needrestore);
            showMessage(tr("文件打开失败! ") + error);
        }
    });
    watcher->setFuture(QtConcurrent::run([path]() {
        QString error;
        const QString md5 = UpdateCheck::fileMd5(path, &error);
        return qMakePair(md5, error);
    }));
}

void Corvane::updateUpgradeSummary()
{
    const QVector<Item *> devices = ui->listView->rootItem()->devices(DeviceApi::mirelModel());
    const UpgradeRules::Counts counts = UpgradeRules::count(devices);
    QString tips;
    const QString selected = property("deviceip").toString();
    for (Item *device : devices) {
        if (device->value("deviceip").toString() == selected)
            tips = device->value("upgradtip").toStringList().join(QLatin1Char('\n'));
    }

    if (!counts.over()) {
        ui->progressBar->setValue(ui->progressBar->value() + 1);
        ui->tip_one->setText(tips);
        ui->tip->setText(UpgradeRules::progressText(counts));
        return;
    }

    ui->stackedWidget->setCurrentWidget(ui->switch_monitor->isChecked() ? ui->page_meta : ui->page_video);
    ui->listView->upgradeTimer->stop();
    for (Item *device : devices) {
        if (device->value("upgrading").toBool())
            device->setValue("upgrading", false);
    }
    ui->tip_one->clear();
    on_refreshDevice_clicked();
    if (counts.unknown < 1)
        showMessage(tr("全部升级完成,MIREL即将重启完成固件升级.成功[%1]个").arg(counts.succeeded));
    else
        showMessage(tr("部分升级完成,MIREL即将重启完成固件升级.成功[%1]个,未知[%2]个")
                        .arg(counts.succeeded)
                        .arg(counts.unknown));
}

void Corvane::snapshotSettled(const QString &mac, bool complete)
{
    const KeptUpload kept = m_keptUploads.take(mac);
    QPointer<Item> device = kept.device;
    if (!device || !device->value("upgrading").toBool())
        return;
    const QString ip = device->value("deviceip").toString();
    if (complete) {
        // The device comes back under DHCP and is found again; the restore writes its address back.
        execCurl(ip, DeviceApi::setDHCPOn(ip), QVariantMap());
        device->startFirmwareUpload(kept.path, kept.md5);
        return;
    }
    // Nothing has been sent to it yet: it is upgraded only if the user agrees to lose its settings.
    QStringList needrestore = property("needrestore").toStringList();
    needrestore.removeOne(mac);
    setProperty("needrestore", needrestore);
    device->appendUpgradeTip(tr("读取设置失败"));
    messageBox box(tr("%1 的设置读取失败,升级后无法恢复.是否不保留设置升级该设备?").arg(ip), this);
    const int answer = box.exec();
    if (!device || !device->value("upgrading").toBool())
        return;
    if (answer == 1) {
        device->startFirmwareUpload(kept.path, kept.md5);
    } else {
        device->appendUpgradeTip(tr("未升级"));
        device->setValue("upgrading", false);
        ui->listView->refresh();
    }
}

Item *Corvane::followDevice(const QString &mac, const QString &address)
{
    Item *root = ui->listView->rootItem();
    Item *here = listedDevice(address);
    Item *row = nullptr;
    for (Item *device : root->devices(QString())) {
        if (device != here && device->value("MACAddress").toString() == mac) {
            row = device;
            break;
        }
    }
    if (!row)
        return here;
    Item *group = row->parentItem();
    const QString left = row->value("deviceip").toString();
    if (here)
        here->removeFromParent();
    row->removeFromParent();
    row->setValue("deviceip", address);
    row->setValue("title", address);
    row->setValue("content", address);
    row->setValue("online", true);
    if (group)
        group->insertChild(row, 0);
    if (property("deviceip").toString() == left)
        setProperty("deviceip", address);
    ui->listView->refresh();
    return row;
}

void Corvane::restoreDeviceConfig(QString mac, QString address)
{
    Item *root = ui->listView->rootItem();
    if (mac.isEmpty() || !root)
        return;
    if (Item *byMac = root->find(mac)) {
        if (byMac->value("upgrading").toBool() && byMac->value("deviceip").toString() != address) {
            // Back under a new address: the update went through.
            byMac->setValue("upgradsuccessful", true);
            ui->listView->refresh();
        }
    }
    // A report under a row that did not know the device yet: a new listing, or one under another address.
    Item *reporting = listedDevice(address);
    if (!reporting || reporting->value("MACAddress").toString() == mac)
        return;
    Item *device = followDevice(mac, address);
    if (!device)
        return;
    device->setValue("MACAddress", mac);

    QStringList needrestore = property("needrestore").toStringList();
    if (!needrestore.contains(mac))
        return;
    needrestore.removeOne(mac);
    setProperty("needrestore", needrestore);

    const QString secondTry = mac + QLatin1Char('1');
    const QVariantMap snapshot = property(mac.toUtf8().constData()).toMap();
    if (!UpgradeRules::snapshotComplete(snapshot, ConfigValues::configParams(false))) {
        // Writing part of the settings back would leave the rest at the update's defaults.
        needrestore.removeAll(secondTry);
        setProperty("needrestore", needrestore);
        showMessageLater(tr("%1 恢复设置失败,升级前保存的设置不完整.").arg(address), this);
        return;
    }
    bool allWritten = true;
    // The map is ordered by parameter name. configWrite form-encodes each value.
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        const QString output = execCurlWait(address, DeviceApi::configWrite(it.key(), it.value().toString(), address));
        if (!DeviceApi::isSetSuccess(output))
            allWritten = false;
    }

    needrestore = property("needrestore").toStringList();
    if (allWritten) {
        expectRestart(address);
        execCurl(address, DeviceApi::control(address, DeviceApi::ControlAction::reboot), QVariantMap());
        showMessageLater(tr("%1 恢复设置成功,MIREL设备正在重启.").arg(address), this);
    } else if (needrestore.contains(secondTry)) {
        needrestore.removeOne(secondTry);
        setProperty("needrestore", needrestore);
        showMessageLater(tr("%1 恢复设置失败,已尝试恢复,但任然失败,请检查MIREL设备.").arg(address), this);
    } else {
        expectRestart(address);
        execCurl(address, DeviceApi::control(address, DeviceApi::ControlAction::reboot), QVariantMap());
        needrestore << mac << secondTry;
        setProperty("needrestore", needrestore);
    }
}

void Corvane::requestUpdateChecks()
{
    const QString app = UpdateCheck::descriptorUrl(UpdateCheck::appDescriptorPath());
    const QString firmware = UpdateCheck::descriptorUrl(UpdateCheck::firmwareDescriptorPath());
    if (app.isEmpty() || firmware.isEmpty())
        return;
    Magic_Http::instance()->get(DeviceApi::RequestType::toupgrade, app, false);
    Magic_Http::instance()->get(DeviceApi::RequestType::toupgrademirel, firmware, false);
}

void Corvane::handleAppUpdateReply(QString body)
{
    // No answer: no server, a refused certificate or a time-out (the engine's debug line says which).
    if (body.isEmpty())
        qDebug().noquote() << "更新描述没有回答 " << UpdateCheck::appDescriptorPath();
    const UpdateCheck::AppUpdate update = UpdateCheck::appUpdate(body);
    if (!UpdateCheck::isNewer(update.version, UpdateCheck::ownVersion()))
        return;
    // The package is installed with the user's rights raised: it must come over verified HTTPS.
    if (!update.url.startsWith(QLatin1String("https://"))) {
        qDebug().noquote() << "升级包地址不是 https, 不下载 " << update.url;
        return;
    }
    const QString name = UpdateCheck::packageName(update.url);
    if (name.isEmpty())
        return;
    const QString folder = dataDir(QStringLiteral("upgrade"));
    QString path = folder + name;
    if (!UpdateCheck::digestRecordMatches(path)) {
        // Left by someone else or changed since: fetched again.
        QFile::remove(path);
        QFile::remove(UpdateCheck::digestRecordPath(path));
        path = Magic_Http::instance()->downloadFile(update.url, folder);
        if (path.isEmpty() || !UpdateCheck::writeDigestRecord(path))
            return;
    }

    messageBox box(tr("发现新版本,是否立即升级?"), this);
    if (box.exec() == 0)
        return;
    // Checked once more right before the hand-off: the file may have changed while the question was
    // open, and the program only quits for a package the updater will install.
    const QString refusal = UpdateCheck::handOffRefusal(path);
    if (!refusal.isEmpty()) {
        qDebug().noquote() << refusal;
        showMessage(refusal);
        return;
    }
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!QProcess::startDetached(UpdateCheck::updaterProgram(appDir), UpdateCheck::updaterArguments(path), appDir)) {
        qDebug().noquote() << "升级程序启动失败 " << UpdateCheck::updaterProgram(appDir);
        showMessage(tr("升级程序启动失败: %1").arg(UpdateCheck::updaterProgram(appDir)));
        return;
    }
    QCoreApplication::exit(0);
}

void Corvane::handleFirmwareUpdateReply(QString body)
{
    if (body.isEmpty())
        qDebug().noquote() << "更新描述没有回答 " << UpdateCheck::firmwareDescriptorPath();
    const UpdateCheck::FirmwareUpdate update = UpdateCheck::firmwareUpdate(body);
    QString path;
    // The package goes onto every device that is upgraded with it: only over verified HTTPS.
    if (!update.url.isEmpty() && !update.url.startsWith(QLatin1String("https://")))
        qDebug().noquote() << "固件包地址不是 https, 不下载 " << update.url;
    else if (!update.url.isEmpty() && !update.md5.isEmpty())
        path = Magic_Http::instance()->downloadFileMd5(update.url, dataDir(QStringLiteral("upgrademirel")), update.md5);
    else if (!body.isEmpty())
        qDebug().noquote() << "固件描述没有 MD5 或地址 " << body.left(200);
    const QString otaFile = path.isEmpty() ? QString() : UpdateCheck::baseName(path);
    setProperty("otaFilepath", path);
    setProperty("otaFile", otaFile);
    for (Item *device : ui->listView->rootItem()->devices(DeviceApi::mirelModel()))
        device->setValue("otaFile", otaFile);
    ui->listView->refresh();
}
