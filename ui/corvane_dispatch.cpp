/*
 * Receives each finished HTTP request and passes it to the handler for its kind. ReplyRoute::plan
 * reads the reply map once and yields the route, address, body and whether a handler is to be
 * called; R_finished logs the result and then switches on the route.
 */
#include "corvane.h"

#include "replyroute.h"

#include <QDebug>

void Corvane::R_finished(QVariantMap map)
{
    const ReplyRoute::Plan p = ReplyRoute::plan(map);
    // A probe's line names the model it found: a negative probe reaches addDevice too, and adds nothing.
    const bool probe = p.route == ReplyRoute::FindDevice || p.route == ReplyRoute::FindDeviceWebui;
    QString route = p.call ? ReplyRoute::routeName(p.route) : QStringLiteral("none");
    if (probe)
        route += QLatin1Char(' ') + (p.model.isEmpty() ? (p.timedOut ? QStringLiteral("(timed out)") : QStringLiteral("(no model)")) : p.model);
    qDebug().noquote() << "R_finished" << map.value(QStringLiteral("type")).toString() << p.ip << "->" << route;
    if (!p.call)
        return;
    switch (p.route) {
    case ReplyRoute::FindDeviceWebui:
    case ReplyRoute::FindDevice:
        // addDevice comes first so that the slow-probe check, which looks the address up in the
        // list, already sees a device found by this very answer.
        addDevice(p.ip, p.model);
        probeSlowlyIfTimedOut(p.id, p.ip, map.value(QStringLiteral("type")).toString(), p.timedOut);
        break;
    case ReplyRoute::DeviceInfo:
        handleDeviceInfoReply(p.ip, p.body);
        break;
    case ReplyRoute::ConfigInfo:
        handleConfigReply(p.ip, p.body);
        break;
    case ReplyRoute::ConfigSnapshot:
        handleConfigSnapshotReply(p.mac, p.ip, p.body);
        break;
    case ReplyRoute::RecordList:
        handleRecordListReply(p.ip, p.body);
        break;
    case ReplyRoute::AppUpdate:
        handleAppUpdateReply(p.body);
        break;
    case ReplyRoute::FirmwareUpdate:
        handleFirmwareUpdateReply(p.body);
        break;
    // Listed by name without a default, so a compiler with switch warnings reports a route added
    // later but not handled here.
    case ReplyRoute::Ignored:
        break;
    }
}
