#include "slowprobes.h"

#include "deviceapi.h"

QString SlowProbes::url(const QString &type, const QString &ip)
{
    if (type == DeviceApi::RequestType::findDevice_webui)
        return DeviceApi::dashboardUrl(ip);
    return DeviceApi::configReadUrl(ip, DeviceApi::Param::eParam_DeviceName);
}

QString SlowProbes::ended(const QString &id, const QString &ip, const QString &type, bool timedOut, bool listed)
{
    auto it = m_addresses.find(ip);
    if (listed) {
        if (it != m_addresses.end())
            m_addresses.erase(it);
        return QString();
    }
    if (isSlow(ip, id)) {
        // One that did not answer in the long time either is given up until the address is
        // reported again; one that answered something else makes way for the kind waiting.
        if (timedOut || it->waiting.isEmpty()) {
            m_addresses.erase(it);
            return QString();
        }
        it->id.clear();
        it->type = it->waiting.takeFirst();
        return it->type;
    }
    if (!timedOut)
        return QString();
    if (it != m_addresses.end()) {
        if (it->type != type && !it->waiting.contains(type))
            it->waiting << type;
        return QString();
    }
    m_addresses.insert(ip, Address { QString(), type, {} });
    return type;
}

void SlowProbes::sent(const QString &ip, const QString &id)
{
    auto it = m_addresses.find(ip);
    if (it != m_addresses.end())
        it->id = id;
}

bool SlowProbes::isSlow(const QString &ip, const QString &id) const
{
    const auto it = m_addresses.constFind(ip);
    return it != m_addresses.constEnd() && !id.isEmpty() && it->id == id;
}
