#pragma once

#include <QString>
#include <QVariantMap>

// Where the reply map of an asynchronous read goes: the routing of the window's reply dispatcher,
// kept apart from the window so its order and its empty-body rules can be checked on their own.
namespace ReplyRoute {

enum Route {
    Ignored,
    FindDeviceWebui, // addDevice(ip, model from the dashboard page)
    FindDevice, // addDevice(ip, "MIREL" or empty)
    DeviceInfo, // handleDeviceInfoReply(ip, body)
    ConfigInfo, // handleConfigReply(ip, body)
    ConfigSnapshot, // handleConfigSnapshotReply(mac, ip, body)
    RecordList, // handleRecordListReply(ip, body)
    AppUpdate, // handleAppUpdateReply(body)
    FirmwareUpdate, // handleFirmwareUpdateReply(body)
};

struct Plan
{
    Route route = Ignored;
    bool call = false; // false: the reply is dropped (unknown type, or an empty body where it is ignored)
    QString ip;
    QString body;
    QString model; // FindDeviceWebui, FindDevice
    QString mac; // ConfigSnapshot
    QString id;
    bool timedOut = false; // FindDeviceWebui, FindDevice: the probe ran out of time (see SlowProbes)
};

Plan plan(const QVariantMap &map);
QString routeName(Route route);

} // namespace ReplyRoute
