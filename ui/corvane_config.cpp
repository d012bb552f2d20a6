/*
 * Reads settings from devices over HTTP, shows them in the info panel and the form, and writes the
 * form back with curl. A request function sends one GET per parameter and returns; each reply is
 * later handled alone, with its device's address beside the body. The window's "deviceip" property
 * names the selected device and decides whether a reply may reach the panel or form. The device's
 * Item in the list keeps the raw settings when another device is selected too. Saving sends the
 * writes in turn, then compares the form with those values to decide on a restart.
 */
#include "corvane.h"
#include "ui_corvane.h"

#include <QPointer>

#include "configvalues.h"
#include "deviceapi.h"
#include "item.h"
#include "jsonutil.h"
#include "magic_http.h"
#include "messagebox.h"

using namespace ConfigValues;
namespace Param = DeviceApi::Param;

namespace {

// QAbstractButton::setChecked() emits toggled() but not clicked(), so filling the form from a
// reply does not run the on_..._clicked() slots, which would send commands to the device.
void setChecked(QAbstractButton *button, bool on)
{
    if (button)
        button->setChecked(on);
}

// Dynamic properties of the window and values of an Item are keyed by the parameter's name.
QByteArray propertyKey(const QString &param)
{
    // property() and setProperty() take a char pointer. Callers use constData() within the same
    // expression, while the temporary array still lives; keeping the pointer longer would leave it
    // dangling.
    return param.toUtf8();
}

} // namespace

Item *Corvane::configItem(const QString &ip) const
{
    if (ip.isEmpty() || !ui->listView->rootItem())
        return nullptr;
    return ui->listView->rootItem()->find(ip);
}

// An empty address or the selected one means a full refresh: the panel is emptied and each
// parameter in infoFacts() is read. Another address gets only otherDeviceInfoParams(), and the
// panel keeps its rows.
void Corvane::requestDeviceInfo(QString ip, int timeoutMs)
{
    const QString current = property("deviceip").toString();
    QStringList params;
    if (ip.isEmpty() || ip == current) {
        clearDeviceInfoRows();
        ip = current;
        for (const InfoFact &fact : infoFacts())
            params << fact.param;
    } else {
        params = otherDeviceInfoParams();
    }
    if (ip.isEmpty())
        return;
    for (const QString &param : params)
        Magic_Http::instance()->get(
            DeviceApi::RequestType::getDeviceinfo, DeviceApi::configReadUrl(ip, param), false, timeoutMs);
}

void Corvane::clearDeviceInfoRows()
{
    Item *root = ui->infoView->rootItem();
    if (!root)
        return;
    QVector<Item *> rows;
    for (int i = 0; i < root->childCount(); ++i)
        rows << root->child(i);
    root->clearChildren();
    ui->infoView->refresh();
    // Rows belong to nobody once out of the panel; the view has let go of them after the refresh.
    for (Item *row : rows)
        row->deleteLater();
}

// Serves replies of any device: the firmware version and the MAC address are used whichever device
// is selected, while a panel row is written only for the selected one.
void Corvane::handleDeviceInfoReply(QString ip, QString body)
{
    if (body.isEmpty())
        return;
    const auto [param, value] = paramReply(body);

    if (param == Param::eParam_FirmVersion) {
        if (Item *device = configItem(ip)) {
            device->setValue("FirmVersion", value);
            ui->listView->refresh();
        }
    } else if (param == Param::eParam_MACAddress && !value.isEmpty()) {
        // Records the MAC address, and writes a kept configuration back after an upgrade.
        restoreDeviceConfig(value, ip);
    }

    const char *title = infoTitle(param);
    if (!title || ip != property("deviceip").toString())
        return;
    Item *root = ui->infoView->rootItem();
    if (!root)
        return;
    const QString titleText = tr(title);
    const QString content = infoContent(param, value);
    // Two overlapping reads of the same device (selection and refresh) must not list a fact twice.
    for (int i = 0; i < root->childCount(); ++i) {
        Item *row = root->child(i);
        if (row->value("title").toString() == titleText) {
            row->setValue("content", content);
            row->setValue("deviceip", ip);
            ui->infoView->refresh();
            return;
        }
    }
    Item *row = new Item;
    row->setValue("title", titleText);
    row->setValue("content", content);
    row->setValue("deviceip", ip);
    row->setValue("isdir", false);
    root->insertChild(row, 1);
    ui->infoView->refresh();
}

// Without a tag the selected device is read for the form, whatever `ip` says. With one, the given
// address is read and the tag is appended to the request type, so the two kinds of read go out
// under different types.
void Corvane::requestConfig(QString tag, QString ip)
{
    QString type;
    QStringList params;
    if (tag.isEmpty()) {
        ip = property("deviceip").toString();
        type = DeviceApi::RequestType::getConfigDeviceinfo;
        params = configParams(true);
        // The two replies arrive separately. Without the reset, the first one for a newly selected
        // device would be combined with the other value left from the previous device.
        setProperty(propertyKey(Param::eParam_NDIHXFormat).constData(), QString());
        setProperty(propertyKey(Param::eParam_NDIEncMode).constData(), QString());
    } else {
        type = DeviceApi::RequestType::saveConfig + tag;
        params = configParams(false);
    }
    if (ip.isEmpty())
        return;
    for (const QString &param : params)
        Magic_Http::instance()->get(type, DeviceApi::configReadUrl(ip, param), false);
}

void Corvane::handleConfigReply(QString ip, QString body)
{
    if (body.isEmpty())
        return;
    const auto [param, value] = paramReply(body);
    if (param.isEmpty())
        return;
    // Stored as the device sent it and before the selection is checked, so on_save_clicked() finds
    // the last reply of each parameter here.
    if (Item *device = configItem(ip))
        device->setValue(propertyKey(param).constData(), value);

    // A late reply of the previously selected device must not overwrite the form of the current one.
    if (ip != property("deviceip").toString())
        return;

    // The encoder boxes depend on both values, so each reply stores its own and recalculates;
    // whichever comes second completes the pair.
    if (param == Param::eParam_NDIHXFormat || param == Param::eParam_NDIEncMode) {
        setProperty(propertyKey(param).constData(), value);
        updateEncodingChecks();
    } else if (param == Param::eParam_NDIHXQuality) {
        QAbstractButton *const buttons[]
            = { ui->quality_0, ui->quality_1, ui->quality_2, ui->quality_3, ui->quality_4 };
        // A negative index marks a quality that was not recognised and leaves the buttons alone.
        // Other results must stay within 0 to 4, the bounds of the array.
        const int q = qualityIndex(value);
        if (q >= 0)
            buttons[q]->setChecked(true);
    } else if (param == Param::eParam_HXControlRate) {
        // CVBR is the fallback: an answer that maps to neither VBR nor CBR selects it. The profile
        // below falls back to `high` in the same way.
        const QString button = controlRateButton(value);
        setChecked(button == QLatin1String("VBR") ? ui->VBR
                : button == QLatin1String("CBR")  ? ui->CBR
                                                  : ui->CVBR,
            true);
    } else if (param == Param::eParam_HXEncProfile) {
        const QString button = profileButton(value);
        setChecked(button == QLatin1String("baseline") ? ui->baseline
                : button == QLatin1String("main")      ? ui->main
                                                       : ui->high,
            true);
    } else if (param == Param::eParam_NDIName) {
        ui->eParam_NDIName->setText(value);
    } else if (param == Param::eParam_DHCP) {
        const int flag = binaryFlag(value);
        if (flag >= 0)
            ui->DHCP->setChecked(flag == 1);
    } else if (param == Param::eParam_IPAddress) {
        ui->eParam_IPAddress->setIP(value);
    } else if (param == Param::eParam_NetMask) {
        ui->eParam_NetMask->setIP(value);
    } else if (param == Param::eParam_NTPServer) {
        ui->eParam_NTPServer->setText(value);
    } else if (param == Param::eParam_NDIHDR) {
        const int flag = binaryFlag(value);
        if (flag >= 0)
            setChecked(flag == 0 ? ui->SDR : ui->HDR, true);
    } else if (param == Param::eParam_NDIHXGopLength) {
        ui->eParam_NDIHXGopLength->setValue(value.toInt());
    } else if (param == Param::eParam_NDIHXBitRate) {
        ui->eParam_NDIHXBitRate->setValue(bitRateMbps(value));
    } else if (param == Param::eParam_SDIVolume) {
        ui->eParam_SDIVolume->setValue(value.toInt());
        ui->eParam_SDIVolumeSlider->setValue(value.toInt());
    } else if (param == Param::eParam_LineinVolume) {
        ui->eParam_LineinVolume->setValue(value.toInt());
        ui->eParam_LineinVolumeSlider->setValue(value.toInt());
    } else if (param == Param::eParam_LineinDelay) {
        ui->eParam_LineinDelay->setValue(value.toInt());
        ui->eParam_LineinDelaySlider->setValue(value.toInt());
    }
}

void Corvane::updateEncodingChecks()
{
    const EncodingChecks checks = encodingChecks(property(propertyKey(Param::eParam_NDIEncMode).constData()).toString(),
        property(propertyKey(Param::eParam_NDIHXFormat).constData()).toString());
    if (!checks.valid)
        return;
    ui->HB->setChecked(checks.hb);
    ui->HX2->setChecked(checks.hx2);
    ui->HX3->setChecked(checks.hx3);
    setChecked(checks.h264 ? ui->H264 : ui->H265, true);
}

void Corvane::handleConfigSnapshotReply(QString mac, QString ip, QString body)
{
    Q_UNUSED(ip)
    firmwareBatch()->snapshotReply(mac, body);
}

void Corvane::on_save_clicked()
{
    const QString ip = property("deviceip").toString();
    // A QPointer, since the writes below wait in event loops where the Item may be deleted; it
    // then turns null and is tested again before use.
    QPointer<Item> device = configItem(ip);
    if (!device) {
        messageBox box(tr("请您在设备列表中选择要操作的设备!"), this);
        box.exec();
        return;
    }

    SaveForm form;
    form.ndiName = ui->eParam_NDIName->text();
    const QAbstractButton *const quality[]
        = { ui->quality_0, ui->quality_1, ui->quality_2, ui->quality_3, ui->quality_4 };
    // The array order is the quality number, as in handleConfigReply(): with quality_3 checked,
    // form.quality becomes 3. With none checked it keeps SaveForm's initial value.
    for (int q = 0; q < 5; ++q) {
        if (quality[q]->isChecked())
            form.quality = q;
    }
    // The button's object name is the value itself, so renaming a button in the .ui file changes
    // what saveEntries() receives.
    for (const QAbstractButton *b : { ui->baseline, ui->main, ui->high }) {
        if (b->isChecked())
            form.profile = b->objectName();
    }
    for (const QAbstractButton *b : { ui->VBR, ui->CBR, ui->CVBR }) {
        if (b->isChecked())
            form.controlRate = b->objectName();
    }
    form.gopLength = ui->eParam_NDIHXGopLength->value();
    form.bitRateMbps = ui->eParam_NDIHXBitRate->value();
    form.dhcp = ui->DHCP->isChecked();
    form.ipAddress = ui->eParam_IPAddress->getIP();
    form.netMask = ui->eParam_NetMask->getIP();
    form.ntpServer = ui->eParam_NTPServer->text();
    form.hdr = ui->SDR->isChecked() ? 0 : ui->HDR->isChecked() ? 1 : -1;

    // With DHCP off the device restarts onto the static fields: never send it an unusable address.
    if (!staticAddressUsable(form.dhcp, form.ipAddress, form.netMask)) {
        messageBox box(tr("DHCP已关闭,请输入有效的静态IP地址和子网掩码."), this);
        box.exec();
        return;
    }

    // Each write waits in a nested event loop; a second press must not interleave its own writes.
    ui->save->setEnabled(false);
    const QList<Entry> entries = saveEntries(form);
    bool failed = false;
    for (const Entry &entry : entries) {
        const QString output = execCurlWait(ip, DeviceApi::configWrite(entry.first, entry.second, ip));
        // An answer that reports an error does not stop the loop: if the second of five entries is
        // refused, the other three are still sent, and the save counts as failed.
        if (!DeviceApi::isSetSuccess(jsonToMap(output)))
            failed = true;
        // No answer at all: the device is gone, and every further write would wait out its time too.
        if (output.trimmed().isEmpty())
            break;
    }
    ui->save->setEnabled(true);

    // No restart is requested after a partial save; entries the device accepted stay written.
    if (failed) {
        messageBox box(tr("设置参数部分失败,请检查MIREL网络状态后重试."), this);
        box.exec();
        return;
    }

    QString text = tr("设置参数成功.");
    QString storedDhcp, storedIp, storedMask;
    if (device) {
        storedDhcp = device->value(propertyKey(Param::eParam_DHCP).constData()).toString();
        storedIp = device->value(propertyKey(Param::eParam_IPAddress).constData()).toString();
        storedMask = device->value(propertyKey(Param::eParam_NetMask).constData()).toString();
    }
    const QString newDhcp = form.dhcp ? QStringLiteral("1") : QStringLiteral("0");
    switch (restartRule(newDhcp, storedDhcp, form.ipAddress, storedIp, form.netMask, storedMask)) {
    case Restart::Reboot:
        // Announced before the command goes out, so the expectation is already in place when the
        // device drops off.
        expectRestart(ip);
        execCurl(ip, DeviceApi::control(ip, DeviceApi::ControlAction::reboot), QVariantMap());
        text = tr("设置成功,正在重启MIREL软件.");
        break;
    case Restart::Restart:
        expectRestart(ip);
        execCurl(ip, DeviceApi::control(ip, DeviceApi::ControlAction::restart), QVariantMap());
        text = tr("设置成功,正在重启MIREL设备.");
        break;
    case Restart::None:
        break;
    }
    messageBox box(text, this);
    box.exec();
}
