#include "corvane.h"
#include "turnqueue.h"
#include "ui_corvane.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "configvalues.h"
#include "deviceapi.h"
#include "item.h"
#include "magic_http.h"
#include "messagebox.h"
#include "packagedigest.h"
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

FirmwareBatch *Corvane::firmwareBatch()
{
    if (m_batch)
        return m_batch;
    m_batch = new FirmwareBatch(QStringLiteral("Corvane::firmwareBatch"), this);
    // The upload and update go through the row's runner, the rest through the window's: their log
    // lines are the ones each has always written.
    m_batch->setRunners(
        [this](QObject *device, const QString &ip, const QStringList &arguments, const QVariantMap &values) {
            auto *item = qobject_cast<Item *>(device);
            if (!item) {
                execCurl(ip, arguments, values);
                return;
            }
            // One row's command starts per turn: fifty uploads with their log lines in one go held
            // the window some tens of milliseconds right as it switched to the waiting page.
            const QPointer<Item> row(item);
            TurnQueue::instance()->post([row, arguments, values]() {
                if (row)
                    row->execCurl(arguments, values);
            });
        },
        [this](const QString &ip, const QStringList &arguments) { return execCurlWait(ip, arguments); });
    m_batch->setStore(this);
    m_batch->setTimer(ui->listView->upgradeTimer);
    m_batch->setStillListed([](const QObject *device) {
        const auto *item = qobject_cast<const Item *>(device);
        return item && item->stillListed();
    });
    connect(m_batch, &FirmwareBatch::S_tip, this, [this](QObject *device, FirmwareBatch::Tip tip, const QString &detail) {
        auto *item = qobject_cast<Item *>(device);
        if (!item)
            return;
        if (tip == FirmwareBatch::Tip::SnapshotFailed)
            item->appendUpgradeTip(tr("读取设置失败"));
        else if (tip == FirmwareBatch::Tip::LeftOut)
            item->appendUpgradeTip(tr("未升级"));
        else
            item->appendUpgradeTip(Item::upgradeTipText(tip, detail));
    });
    connect(m_batch, &FirmwareBatch::S_changed, this, [this]() { ui->listView->refresh(); });
    connect(m_batch, &FirmwareBatch::S_snapshotFailed, this, &Corvane::askUploadWithoutSettings);
    connect(m_batch, &FirmwareBatch::S_restarting, this, &Corvane::expectRestart);
    connect(m_batch, &FirmwareBatch::S_restored, this,
        [this](const QString &, const QString &address, FirmwareBatch::Restore result) {
            showRestoreOutcome(address, result);
        });
    return m_batch;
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

    // Hashed while the question is open; the answer takes the digest only for the file as it is then.
    auto *digest = new PackageDigest(files.first(), this);
    digest->setObjectName(QStringLiteral("package digest"));
    messageBox box(tr("即将对您选择的%1个MIREL进行升级固件操作,是否确认?").arg(devices.size()), this);
    box.showRecovery();
    const int answer = box.exec();
    if (answer < 1) {
        delete digest;
        highlightOff();
        return;
    }

    const QString path = files.first();
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        delete digest;
        showMessage(tr("文件打开失败! ") + probe.errorString());
        highlightOff();
        return;
    }
    probe.close();

    // The uploads start at once. A digest not yet known (still computed, or the file changed while
    // the question was open) follows, and each upload is confirmed once the device's digest has been
    // compared with it.
    const bool known = digest->confirm();
    const QString md5 = known ? digest->md5() : QString();
    QTimer *tick = ui->listView->upgradeTimer;
    const bool running = tick->isActive();
    FirmwareBatch *batch = firmwareBatch();
    int started = 0;
    for (const QPointer<Item> &device : devices) {
        if (!device) // gone while the question was open
            continue;
        ++started;
        batch->start(device, path, md5, answer == 2);
    }

    if (running) {
        ui->progressBar->setMaximum(ui->progressBar->maximum() + UpgradeRules::kDeviceSeconds);
    } else {
        if (!tick->isActive())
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

    if (known) {
        delete digest;
        return;
    }
    connect(digest, &PackageDigest::S_digest, this, [this, digest, devices](const QString &md5, const QString &error) {
        digest->deleteLater();
        QList<QObject *> started;
        for (const QPointer<Item> &device : devices) {
            if (device)
                started << device.data();
        }
        firmwareBatch()->setPackageDigest(started, md5);
        if (md5.isEmpty())
            showMessage(tr("文件打开失败! ") + error);
    });
}

void Corvane::updateUpgradeSummary()
{
    FirmwareBatch *batch = firmwareBatch();
    const UpgradeRules::Counts counts = batch->counts();
    if (!counts.over()) {
        QString tips;
        const QString selected = property("deviceip").toString();
        for (Item *device : ui->listView->rootItem()->devices(DeviceApi::mirelModel())) {
            if (device->value("deviceip").toString() == selected)
                tips = device->value("upgradtip").toStringList().join(QLatin1Char('\n'));
        }
        ui->progressBar->setValue(ui->progressBar->value() + 1);
        ui->tip_one->setText(tips);
        ui->tip->setText(UpgradeRules::progressText(counts));
        return;
    }

    ui->stackedWidget->setCurrentWidget(ui->switch_monitor->isChecked() ? ui->page_meta : ui->page_video);
    // Stops the tick and takes every device out of the batch.
    batch->settle();
    ui->listView->upgradeTimer->stop();
    ui->tip_one->clear();
    on_refreshDevice_clicked();
    if (counts.unknown < 1)
        showMessage(tr("全部升级完成,MIREL即将重启完成固件升级.成功[%1]个").arg(counts.succeeded));
    else
        showMessage(tr("部分升级完成,MIREL即将重启完成固件升级.成功[%1]个,未知[%2]个")
                        .arg(counts.succeeded)
                        .arg(counts.unknown));
}

void Corvane::askUploadWithoutSettings(QObject *device)
{
    QPointer<Item> item = qobject_cast<Item *>(device);
    if (!item)
        return;
    messageBox box(tr("%1 的设置读取失败,升级后无法恢复.是否不保留设置升级该设备?").arg(item->value("deviceip").toString()), this);
    const int answer = box.exec();
    // The answer came after a nested event loop: the row may be gone, the batch over.
    if (!item)
        return;
    if (answer == 1)
        firmwareBatch()->uploadWithoutSettings(item);
    else
        firmwareBatch()->leaveOut(item);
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
    // Back under a new address: the update went through.
    firmwareBatch()->backElsewhere(mac, address);
    // A report under a row that did not know the device yet: a new listing, or one under another address.
    Item *reporting = listedDevice(address);
    if (!reporting || reporting->value("MACAddress").toString() == mac)
        return;
    Item *device = followDevice(mac, address);
    if (!device)
        return;
    device->setValue("MACAddress", mac);
    firmwareBatch()->restore(mac, address);
}

void Corvane::showRestoreOutcome(const QString &address, FirmwareBatch::Restore result)
{
    switch (result) {
    case FirmwareBatch::Restore::Restored:
        showMessageLater(tr("%1 恢复设置成功,MIREL设备正在重启.").arg(address), this);
        break;
    case FirmwareBatch::Restore::Incomplete:
        showMessageLater(tr("%1 恢复设置失败,升级前保存的设置不完整.").arg(address), this);
        break;
    case FirmwareBatch::Restore::Failed:
        showMessageLater(tr("%1 恢复设置失败,已尝试恢复,但任然失败,请检查MIREL设备.").arg(address), this);
        break;
    case FirmwareBatch::Restore::Retrying:
        break;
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
