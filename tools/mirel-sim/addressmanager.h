#pragma once

#include <QString>
#include <QStringList>

// Puts device addresses on the lab interface and takes them off, so that a device that is
// "off the network" answers neither HTTP nor ping. Without an interface it does nothing.
class AddressManager
{
public:
    explicit AddressManager(const QString &iface);

    bool enabled() const { return !m_iface.isEmpty(); }
    // Lets the kernel keep the other addresses of a subnet when its first one is removed.
    bool prepare();
    // The IPv4 addresses the interface carries now.
    QStringList current();
    bool add(const QString &address, int prefix);
    bool remove(const QString &address, int prefix);

private:
    bool run(const QStringList &arguments, bool tolerateExisting);

    QString m_iface;
};
