#pragma once

#include <QString>
#include <QStringList>

#include "item.h"

// Items of the device list as the program makes them, for tests and benches that build trees by hand.
// The caller owns what these return (a tree does not own its items).
namespace TreeItems {

// A group row, named after its model.
inline Item *makeGroup(const QString &name)
{
    auto *group = new Item;
    group->setValue("title", name);
    group->setValue("content", name);
    group->setValue("isdir", true);
    return group;
}

// A device row for one address.
inline Item *makeDevice(const QString &ip)
{
    auto *device = new Item;
    device->setValue("isDevice", true);
    device->setValue("title", ip);
    device->setValue("content", ip);
    device->setValue("deviceip", ip);
    return device;
}

// The plain depth-first walk over the keys Item::find searches, as a reference for the indexed look-up.
inline Item *walkFind(const Item *top, const QString &key)
{
    if (key.isEmpty())
        return nullptr;
    for (Item *child : top->childItems()) {
        for (const char *k : { "deviceip", "MACAddress", "title", "content" }) {
            if (child->value(k).toString() == key)
                return child;
        }
        if (child->value("isdir").toBool()) {
            if (Item *found = walkFind(child, key))
                return found;
        }
    }
    return nullptr;
}

// Addresses of the devices listed under `root` (in one group, or all of them), in list order.
inline QStringList listedAddresses(Item *root, const QString &group = QString())
{
    QStringList out;
    for (Item *device : root->devices(group))
        out << device->value("deviceip").toString();
    return out;
}

} // namespace TreeItems
