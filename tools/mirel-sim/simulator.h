#pragma once

#include "addressmanager.h"
#include "devicestore.h"
#include "wsservice.h"

#include <QObject>

// Moves devices on and off the network from the event loop: faults on demand, reboots,
// returning under a new address.
class Simulator : public QObject
{
    Q_OBJECT

public:
    Simulator(
        DeviceStore *store, WsService *ws, AddressManager *addresses, int rebootSeconds, QObject *parent = nullptr);

    bool bringUp();
    // Each returns an error text, empty on success. seconds 0: until goOnline.
    QString goOffline(SimDevice *device, int seconds);
    QString goOnline(SimDevice *device);
    QString move(SimDevice *device, const QString &address);

    void R_reboot(int index);

private:
    void takeOff(SimDevice *device);
    bool putOn(SimDevice *device, const QString &address, int prefix, bool asStatic);

    DeviceStore *m_store;
    WsService *m_ws;
    AddressManager *m_addresses;
    int m_rebootSeconds;
};
