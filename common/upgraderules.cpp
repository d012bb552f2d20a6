#include "upgraderules.h"

#include "deviceapi.h"

namespace UpgradeRules {

namespace {

bool flag(const QObject *device, const char *key)
{
    return device->property(key).toBool();
}

} // namespace

Counts count(const QList<QObject *> &devices)
{
    Counts c;
    for (const QObject *device : devices) {
        if (!device || !flag(device, "upgrading"))
            continue;
        ++c.upgrading;
        if (flag(device, "upgradsuccessful"))
            ++c.succeeded;
        else if (flag(device, "upgradtimeout"))
            ++c.unknown;
    }
    return c;
}

void begin(QObject *device)
{
    device->setProperty("upgrading", true);
    device->setProperty("upgradtimeout", false);
    device->setProperty("upgradsuccessful", false);
    device->setProperty("rtime", kDeviceSeconds);
    device->setProperty("upgrade_ota_file", false);
    device->setProperty("upgrade_ota", false);
}

bool tick(QObject *device)
{
    if (!flag(device, "upgrading") || flag(device, "upgradsuccessful"))
        return false;
    const int rtime = device->property("rtime").toInt();
    if (rtime < 1)
        device->setProperty("upgradtimeout", true);
    else
        device->setProperty("rtime", rtime - 1);
    return true;
}

bool uploadConfirmed(const QVariantMap &reply, const QString &md5)
{
    const QString digest = reply.value(DeviceApi::Key::file_md5).toString();
    return DeviceApi::isSuccess(reply) && !digest.isEmpty() && digest == md5;
}

bool uploadAnswered(QObject *device, const QVariantMap &reply, const QString &md5)
{
    if (uploadConfirmed(reply, md5)) {
        device->setProperty("upgrade_ota_file", true);
        return true;
    }
    // Counted unknown at once; a later confirmed retry still makes it succeed.
    device->setProperty("upgradtimeout", true);
    return false;
}

bool retryUpload(const QObject *device)
{
    return flag(device, "upgrading") && !flag(device, "upgrade_ota_file");
}

OtaAnswer otaAnswer(const QVariantMap &reply)
{
    const QString status = DeviceApi::status(reply);
    if (status == QLatin1String("success"))
        return OtaAnswer::Success;
    return status.isEmpty() ? OtaAnswer::Other : OtaAnswer::Failure;
}

OtaAnswer otaAnswered(QObject *device, const QVariantMap &reply)
{
    const OtaAnswer answer = otaAnswer(reply);
    if (answer == OtaAnswer::Success) {
        device->setProperty("upgrade_ota", true);
        device->setProperty("upgradsuccessful", true);
    } else if (answer == OtaAnswer::Failure) {
        device->setProperty("upgrade_ota", true);
        device->setProperty("upgradtimeout", true);
    }
    return answer;
}

void otaEnded(QObject *device, bool answeredFailure)
{
    device->setProperty("upgrade_ota", true);
    if (!answeredFailure)
        device->setProperty("upgradsuccessful", true);
}

} // namespace UpgradeRules
