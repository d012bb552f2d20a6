#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

class ChildProcess;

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
// The waiting page's running text: total, succeeded and unknown, in the window's language.
QString progressText(const Counts &counts);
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
// The update command ended. Only a clean end (curl's exit status 0: an HTTP answer was read) without
// a failure answer counts as success; a connection that broke, was refused or ran out of time
// leaves the device unknown, since nothing says its firmware changed.
void otaEnded(QObject *device, bool answeredFailure, bool cleanExit);
// True when the command's process was started and ended by itself with exit status 0.
bool cleanExit(const ChildProcess *process);
// Marks a command whose tool could not be started at all.
void markNotStarted(ChildProcess *process);

// The configuration kept over an upgrade ("confirm and save the configuration"). A device's upload
// starts only once every read of its snapshot has answered: a device that resets early would
// otherwise lose what was not read yet. A snapshot with a read that failed is no snapshot.
class SnapshotWait
{
public:
    enum class State { Unknown, Pending, Complete, Failed };
    // The snapshot of `mac` is taken with one read per parameter of `params`.
    void expect(const QString &mac, const QStringList &params);
    // One read's reply; `param` empty when the read failed or its answer named no parameter.
    // Complete or Failed once, when the last reply is in; Unknown for a MAC not waited for.
    State answer(const QString &mac, const QString &param);
    bool waiting(const QString &mac) const { return m_waits.contains(mac); }
    void forget(const QString &mac) { m_waits.remove(mac); }

private:
    struct Wait
    {
        QStringList left;
        int replies = 0;
        int expected = 0;
    };
    QHash<QString, Wait> m_waits;
};

// True when `snapshot` holds a value for every one of `params`.
bool snapshotComplete(const QVariantMap &snapshot, const QStringList &params);

} // namespace UpgradeRules
