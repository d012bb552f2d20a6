#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

// The states a device passes through in a batch firmware upgrade, kept as values of the device
// record ("upgrading", "upgradtimeout", "upgradsuccessful", "rtime", "upgrade_ota_file",
// "upgrade_ota"). The window and the device list only show them.
namespace UpgradeRules {

// Seconds a device is given for its upload and update.
constexpr int kDeviceSeconds = 600;
// Pause before an upload is tried again: a refused connection ends curl at once.
constexpr int kRetryPauseMs = 2000;

// The counts of a batch over a set of devices. Only devices that take part ("upgrading") count,
// each once, a device with both marks as succeeded: the window's close check and the summary
// both use this, so they always agree about whether a batch is over.
struct Counts
{
    int upgrading = 0; // U
    int succeeded = 0; // S
    int unknown = 0; // T: "upgradtimeout" without "upgradsuccessful"
    bool over() const { return upgrading == succeeded + unknown; }
};
Counts count(const QList<QObject *> &devices);
template <typename T> Counts count(const QVector<T *> &devices)
{
    return count(QList<QObject *>(devices.begin(), devices.end()));
}

// The start of a device's upgrade: upgrading, rtime 600, every outcome mark cleared.
void begin(QObject *device);
// One tick of the 1000 ms upgrade timer for one device; true when the device was counted down
// (it takes part and has not succeeded). Its time running out makes its outcome unknown.
bool tick(QObject *device);

// The upload is confirmed when the device answers "success" with the package's own MD5.
bool uploadConfirmed(const QVariantMap &reply, const QString &md5);
// Applies the upload's answer; true when it was confirmed (the update command is next).
bool uploadAnswered(QObject *device, const QVariantMap &reply, const QString &md5);
// Whether an upload that ended unconfirmed is to be tried again: only while the device still
// takes part in the batch and its upload has not been confirmed meanwhile.
bool retryUpload(const QObject *device);

enum class OtaAnswer { Success, Failure, Other };
// "success", a failure status (any other non-empty "status"), or no status at all.
OtaAnswer otaAnswer(const QVariantMap &reply);
// Applies the update command's answer: success marks the device succeeded, a failure status
// leaves it unknown. Returns the answer.
OtaAnswer otaAnswered(QObject *device, const QVariantMap &reply);
// The update command ended: a device flashing its firmware reboots without answering, so an end
// counts as success, unless the device had answered with a failure status.
void otaEnded(QObject *device, bool answeredFailure);

} // namespace UpgradeRules
