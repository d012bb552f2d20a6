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

static QString upgradeProgressText(const UpgradeRules::Counts &c)
{
    return Corvane::tr("升级中,升级期间请不要关闭电源或者操作MIREL.共[%1]个,成功[%2]个,未知[%3]个")
        .arg(c.upgrading)
        .arg(c.succeeded)
        .arg(c.unknown);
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

    // A large package is hashed off the GUI thread; the start goes on when the digest is there.
    auto *watcher = new QFutureWatcher<QPair<QString, QString>>(this);
    connect(
        watcher, &QFutureWatcher<QPair<QString, QString>>::finished, this, [this, watcher, devices, path, answer]() {
            watcher->deleteLater();
            const auto [md5, error] = watcher->result();
            if (md5.isEmpty()) {
                showMessage(tr("文件打开失败! ") + error);
                setDropHighlight(false, ui->device_list);
                return;
            }
            QStringList needrestore = property("needrestore").toStringList();
            int started = 0;
            for (const QPointer<Item> &device : devices) {
                if (!device)
                    continue;
                ++started;
                const QString mac = device->value("MACAddress").toString();
                // Without a known MAC address there is nothing to file a snapshot under.
                if (!mac.isEmpty()) {
                    needrestore.append(mac);
                    setProperty(mac.toUtf8().constData(), QVariantMap());
                    // One device's reads per turn: fifty devices' snapshots at once held the window.
                    TurnQueue::instance()->post(
                        [window = QPointer<Corvane>(this), mac, ip = device->value("deviceip").toString()]() {
                            if (window)
                                window->requestConfig(mac, ip);
                        });
                }
                device->upgradeFirmware(path, md5);
            }
            if (answer == 2)
                setProperty("needrestore", needrestore);

            QTimer *tick = ui->listView->upgradeTimer;
            if (tick->isActive()) {
                ui->progressBar->setMaximum(ui->progressBar->maximum() + UpgradeRules::kDeviceSeconds);
            } else {
                tick->start();
                ui->progressBar->setMaximum(UpgradeRules::kDeviceSeconds);
                ui->progressBar->setValue(30);
                UpgradeRules::Counts counts;
                counts.upgrading = started;
                ui->tip->setText(upgradeProgressText(counts));
                ui->tip_one->clear();
            }
            ui->stackedWidget->setCurrentWidget(ui->page_wait);
            ui->monitor_bottom->hide();
            ui->right_widget->hide();
            ui->listView->refresh();
            setDropHighlight(false, ui->device_list);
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
        ui->tip->setText(upgradeProgressText(counts));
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
    Item *device = listedDevice(address);
    if (!device || device->value("MACAddress").toString() == mac)
        return;
    device->setValue("MACAddress", mac);

    QStringList needrestore = property("needrestore").toStringList();
    if (!needrestore.contains(mac))
        return;
    needrestore.removeOne(mac);
    setProperty("needrestore", needrestore);

    const QVariantMap snapshot = property(mac.toUtf8().constData()).toMap();
    bool allWritten = true;
    // The map is ordered by parameter name. configWrite form-encodes each value.
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        const QString output = execCurlWait(address, DeviceApi::configWrite(it.key(), it.value().toString(), address));
        if (!DeviceApi::isSetSuccess(output))
            allWritten = false;
    }

    needrestore = property("needrestore").toStringList();
    const QString secondTry = mac + QLatin1Char('1');
    if (allWritten) {
        execCurl(address, DeviceApi::control(address, DeviceApi::ControlAction::reboot), QVariantMap());
        showMessageLater(tr("%1 恢复设置成功,MIREL设备正在重启.").arg(address), this);
    } else if (needrestore.contains(secondTry)) {
        needrestore.removeOne(secondTry);
        setProperty("needrestore", needrestore);
        showMessageLater(tr("%1 恢复设置失败,已尝试恢复,但任然失败,请检查MIREL设备.").arg(address), this);
    } else {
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
    // Checked once more right before the hand-off: the file may have changed while the question was open.
    if (!UpdateCheck::digestRecordMatches(path))
        return;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (!QProcess::startDetached(UpdateCheck::updaterProgram(appDir), UpdateCheck::updaterArguments(path), appDir)) {
        qDebug().noquote() << "升级程序启动失败 " << UpdateCheck::updaterProgram(appDir);
        return;
    }
    QCoreApplication::exit(0);
}

void Corvane::handleFirmwareUpdateReply(QString body)
{
    const UpdateCheck::FirmwareUpdate update = UpdateCheck::firmwareUpdate(body);
    QString path;
    if (!update.url.isEmpty() && !update.md5.isEmpty())
        path = Magic_Http::instance()->downloadFileMd5(update.url, dataDir(QStringLiteral("upgrademirel")), update.md5);
    const QString otaFile = path.isEmpty() ? QString() : UpdateCheck::baseName(path);
    setProperty("otaFilepath", path);
    setProperty("otaFile", otaFile);
    for (Item *device : ui->listView->rootItem()->devices(DeviceApi::mirelModel()))
        device->setValue("otaFile", otaFile);
    ui->listView->refresh();
}
