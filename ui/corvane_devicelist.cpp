/*
 * Turns clicks on device rows into actions and shows the chosen device in the panes.
 * R_ActionClicked confirms and sends a reboot, starts a firmware upgrade, toggles recording or
 * hands the row to selectDevice. That method stores the address in the window property deviceip,
 * which other methods read as the current device, and then asks the device for its information,
 * configuration and recordings.
 */
#include "corvane.h"
#include "ui_corvane.h"

#include <QUrl>

#include "deviceapi.h"
#include "item.h"
#include "messagebox.h"
#include "treeview.h"
#include "webview.h"

void Corvane::R_ActionClicked(Action type, Item *itemObj)
{
    switch (type) {
    case Reboot: {
        if (!itemObj)
            return;
        const QString ip = itemObj->value("deviceip").toString();
        messageBox box(tr("确认要重启MIREL设备吗? ") + ip, this);
        if (box.exec() != 1)
            return;
        // The restart is registered before the command goes out, so the offline watch knows of it
        // before the device can disappear.
        expectRestart(ip);
        execCurl(ip, DeviceApi::control(ip, DeviceApi::ControlAction::reboot), QVariantMap());
        break;
    }
    case NeedUp:
        startFirmwareUpgrade({ property("otaFilepath").toString() });
        break;
    case Clicked:
        selectDevice(itemObj);
        break;
    case DoubleClicked:
        toggleRecording(itemObj);
        break;
    default:
        break;
    }
}

void Corvane::selectDevice(Item *itemObj)
{
    if (!itemObj) {
        // Rows were deselected: back to the list and the monitor.
        ui->middle_widget->show();
        ui->monitor_bottom->hide();
        ui->right_widget->hide();
        ui->web_widget->hide();
        return;
    }
    if (itemObj->value("isdir").toBool())
        return;
    const QString ip = itemObj->value("deviceip").toString();
    // The parent of a device row is its model group. A row of another model, or one without a
    // parent, gets its web page in the browser view and no native panes.
    Item *group = itemObj->parentItem();
    if (!group || group->text() != DeviceApi::mirelModel()) {
        ui->middle_widget->hide();
        ui->right_widget->hide();
        ui->device_info->hide();
        setProperty("deviceip", ip);
        ui->webEngineView->setUrl(QUrl(DeviceApi::dashboardUrl(ip)));
        ui->web_widget->show();
        return;
    }

    if (!itemObj->value("upgrading").toBool()) {
        ui->monitor_bottom->show();
        ui->right_widget->show();
        ui->stackedWidget->setCurrentWidget(ui->switch_monitor->isChecked() ? ui->page_meta : ui->page_video);
    } else {
        ui->stackedWidget->setCurrentWidget(ui->page_wait);
        ui->monitor_bottom->hide();
    }
    const QString title = itemObj->displayText();
    ui->monitor_title_value->setText(title);
    ui->device_config_title_value->setText(title);
    ui->device_control_title_value->setText(title);
    ui->device_storage_title_value->setText(title);
    ui->device_info_title_value->setText(title);
    setProperty("deviceip", ip);
    requestDeviceInfo(ip);
    requestConfig(QString(), QString());
    requestRecordList();
    // The two status channels follow the selection (their owner reopens them on the address).
    connectDeviceSockets(ip);
    ui->middle_widget->show();
    ui->right_widget->show();
    ui->device_info->show();
    // An empty URL unloads the page of a device shown before, so it does not run on behind the
    // hidden widget.
    ui->webEngineView->setUrl(QUrl());
    ui->web_widget->hide();
}
