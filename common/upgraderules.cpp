/*
 * Moves a device through a batch upgrade by setting properties on its object, and counts the batch
 * from those same properties. After begin, tick runs the time down while uploadAnswered,
 * otaAnswered and otaEnded record how the two steps went. Success outweighs the unknown mark
 * wherever both are set, so a late success still corrects an earlier time-out. SnapshotWait
 * separately tracks the configuration reads of each MAC and tells when the last has answered.
 */
#include "upgraderules.h"

#include "childprocess.h"
#include "deviceapi.h"

#include <QCoreApplication>

namespace UpgradeRules {

namespace {

const char *const kNotStarted = "notstarted";

// A property that was never set reads as false, so a device that has not been through begin takes
// no part.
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
        // Success is tested first. Of three upgrading devices, one succeeded, one timed out and
        // one with both marks, two count as succeeded and one as unknown, and the batch is over.
        if (flag(device, "upgradsuccessful"))
            ++c.succeeded;
        else if (flag(device, "upgradtimeout"))
            ++c.unknown;
    }
    return c;
}

QString progressText(const Counts &c)
{
    return QCoreApplication::translate(
        "Corvane", "升级中,升级期间请不要关闭电源或者操作MIREL.共[%1]个,成功[%2]个,未知[%3]个")
        .arg(c.upgrading)
        .arg(c.succeeded)
        .arg(c.unknown);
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
    // From 600, that many ticks bring the time to 0 and the next one sets the mark. Later ticks
    // still return true, as the device may yet succeed.
    if (rtime < 1)
        device->setProperty("upgradtimeout", true);
    else
        device->setProperty("rtime", rtime - 1);
    return true;
}

bool uploadConfirmed(const QVariantMap &reply, const QString &md5)
{
    const QString digest = reply.value(DeviceApi::Key::file_md5).toString();
    // Without the test for an empty digest, a reply that names none would match an empty md5,
    // which is what a failed fileMd5 gives.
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
    // Other changes no property, which leaves the outcome to otaEnded.
    if (answer == OtaAnswer::Success) {
        device->setProperty("upgrade_ota", true);
        device->setProperty("upgradsuccessful", true);
    } else if (answer == OtaAnswer::Failure) {
        device->setProperty("upgrade_ota", true);
        device->setProperty("upgradtimeout", true);
    }
    return answer;
}

void otaEnded(QObject *device, bool answeredFailure, bool cleanExit)
{
    device->setProperty("upgrade_ota", true);
    // A failure answer outweighs a clean exit, since curl also ends with 0 when the device
    // answered with a refusal.
    if (!answeredFailure && cleanExit)
        device->setProperty("upgradsuccessful", true);
    else
        device->setProperty("upgradtimeout", true);
}

bool cleanExit(const ChildProcess *process)
{
    // UnknownError is what QProcess reports while no error has occurred, so here it stands for
    // none.
    return !process->property(kNotStarted).toBool() && process->error() == QProcess::UnknownError
        && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

void markNotStarted(ChildProcess *process)
{
    process->setProperty(kNotStarted, true);
}

void SnapshotWait::expect(const QString &mac, const QStringList &params)
{
    // A second call for the same MAC replaces the first wait, and its replies are counted from
    // zero again.
    Wait wait;
    wait.left = params;
    wait.expected = params.size();
    m_waits.insert(mac, wait);
}

SnapshotWait::State SnapshotWait::answer(const QString &mac, const QString &param)
{
    auto it = m_waits.find(mac);
    if (it == m_waits.end())
        return State::Unknown;
    it->left.removeAll(param);
    // Replies are counted apart from the names still left, so a failed read also brings the end
    // nearer. With A and B expected, the answers A and empty make two replies with B left over,
    // hence Failed.
    if (++it->replies < it->expected)
        return State::Pending;
    const bool complete = it->left.isEmpty();
    m_waits.erase(it);
    return complete ? State::Complete : State::Failed;
}

bool snapshotComplete(const QVariantMap &snapshot, const QStringList &params)
{
    for (const QString &param : params) {
        if (!snapshot.contains(param))
            return false;
    }
    // An empty list gives false, although the loop found nothing missing.
    return !params.isEmpty();
}

} // namespace UpgradeRules
