/*
 * Sorts a reply map by its type string into a Plan holding the route, the copied body, address and
 * id, and whatever that route needs besides. An unmatched type keeps the Plan's default route and
 * call. routeName() gives the matching handler label for a route.
 */
#include "replyroute.h"

#include "deviceapi.h"
#include "jsonutil.h"

namespace ReplyRoute {

using namespace DeviceApi;

Plan plan(const QVariantMap &map)
{
    Plan p;
    const QString type = map.value(QStringLiteral("type")).toString();
    p.body = map.value(QStringLiteral("body")).toString();
    p.ip = map.value(QStringLiteral("deviceip")).toString();
    p.id = map.value(QStringLiteral("id")).toString();

    // Returns before the JSON parsing below, because this body goes to modelFromDashboard()
    // unparsed.
    if (type == RequestType::findDevice_webui) {
        p.route = FindDeviceWebui;
        p.model = modelFromDashboard(p.body);
        p.timedOut = map.value(QStringLiteral("timedout")).toBool();
        p.call = true;
        return p;
    }

    const QString value = p.body.isEmpty() ? QString() : jsonToMap(p.body).value(Key::value).toString();
    if (type == RequestType::findDevice) {
        p.route = FindDevice;
        // Any non-empty value selects the model; an empty body or value leaves it empty, yet call
        // is still set, unlike the info, config and record list routes, which need a body.
        p.model = value.isEmpty() ? QString() : mirelModel();
        p.timedOut = map.value(QStringLiteral("timedout")).toBool();
        p.call = true;
    } else if (type == RequestType::getDeviceinfo) {
        p.route = DeviceInfo;
        p.call = !p.body.isEmpty();
    } else if (type == RequestType::getConfigDeviceinfo) {
        p.route = ConfigInfo;
        p.call = !p.body.isEmpty();
    } else if (type.startsWith(RequestType::saveConfig)) {
        p.route = ConfigSnapshot;
        // This type carries its data behind the prefix: were the prefix "cfg", "cfg0011" would
        // give the mac "0011", and the bare prefix an empty one.
        p.mac = type.mid(RequestType::saveConfig.size());
        p.call = true;
    } else if (type == RequestType::getDeviceRecordList) {
        p.route = RecordList;
        p.call = !p.body.isEmpty();
    } else if (type == RequestType::toupgrade) {
        p.route = AppUpdate;
        p.call = true;
    } else if (type == RequestType::toupgrademirel) {
        p.route = FirmwareUpdate;
        p.call = true;
    }
    return p;
}

QString routeName(Route route)
{
    switch (route) {
    case FindDeviceWebui:
    case FindDevice:
        return QStringLiteral("addDevice");
    case DeviceInfo:
        return QStringLiteral("handleDeviceInfoReply");
    case ConfigInfo:
        return QStringLiteral("handleConfigReply");
    case ConfigSnapshot:
        return QStringLiteral("handleConfigSnapshotReply");
    case RecordList:
        return QStringLiteral("handleRecordListReply");
    case AppUpdate:
        return QStringLiteral("handleAppUpdateReply");
    case FirmwareUpdate:
        return QStringLiteral("handleFirmwareUpdateReply");
    case Ignored:
        // Leaves the switch for the shared "none", which also covers a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("none");
}

} // namespace ReplyRoute
