#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include "upgraderules.h"

class ChildProcess;
class QTimer;

// The batch firmware upgrade of many devices from one package, without any widget: per device the
// start, the configuration snapshot, DHCP switched on when the settings are kept, the upload with
// its paced retry, the "ota" command, the countdown, the counts, and the restore after the update.
//
// A device is a record the caller owns: a QObject whose dynamic properties "deviceip" and
// "MACAddress" say where it is, and on which the batch keeps the upgrade values of UpgradeRules.
// The batch keeps only guarded pointers to it. The restore list ("needrestore") and the snapshots
// (one property per MAC address) are dynamic properties of the store (the batch itself unless set).
class FirmwareBatch : public QObject
{
    Q_OBJECT
public:
    // Progress lines of a device; the caller words them.
    enum class Tip {
        UploadStarted, // detail: the package's file name
        UploadRetried, // detail: the package's file name
        UploadConfirmed,
        UploadRefused, // detail: the device's whole answer
        UpdateStarted,
        UpdateSucceeded,
        UpdateUnknown,
        SnapshotFailed,
        LeftOut,
    };
    Q_ENUM(Tip)
    enum class Restore {
        Restored, // every kept setting written back; the device reboots
        Incomplete, // the snapshot missed settings: nothing written
        Retrying, // a write failed; rebooted, tried once more when it reports again
        Failed, // the second try failed too
    };
    Q_ENUM(Restore)

    // Starts curl for a device; every entry of `values` becomes a dynamic property of the process.
    // The upload's and the update's output and end ("exectype" "upgrade_ota_file", "upgrade_ota")
    // come back through commandOutput() and commandEnded(); other commands are not followed.
    using Runner = std::function<void(QObject *device, const QString &ip, const QStringList &arguments,
        const QVariantMap &values)>;
    // Runs a command and returns its output once it has ended (the restore's writes).
    using WaitRunner = std::function<QString(const QString &ip, const QStringList &arguments)>;

    // Without runners of its own the batch starts curl itself, each command in the operation log
    // under `logFunction`.
    explicit FirmwareBatch(const QString &logFunction, QObject *parent = nullptr);

    void setRunners(Runner run, WaitRunner wait);
    void setStore(QObject *store);
    // Whether a device may still be sent a retried upload (default: while it lives).
    void setStillListed(std::function<bool(const QObject *)> listed);
    // A timer the owner ticks the devices with (it calls settle() on each tick); the batch starts it
    // with the first device and stops it when the batch is over. Without one the batch counts its
    // devices down once a second itself.
    void setTimer(QTimer *timer);
    // Takes the snapshot replies from the HTTP engine itself (a caller without a reply dispatcher).
    void listenForReplies();

    // Takes the device into the batch. Without `keep` the upload starts at once and no snapshot is
    // read; with it the snapshot is read, the upload waits for it to be complete, and the device is
    // switched to DHCP first. A snapshot that fails is told by S_snapshotFailed: the caller answers
    // with uploadWithoutSettings() or leaveOut(). An empty `md5`: the package is still being hashed,
    // and setPackageDigest() follows.
    void start(QObject *device, const QString &path, const QString &md5, bool keep);
    // The digest of the package the devices were started with (empty: it could not be computed).
    // An upload's answer that came first is judged now; without a digest no upload is confirmed,
    // and a device still waiting for its snapshot gets nothing and counts as unknown.
    void setPackageDigest(const QList<QObject *> &devices, const QString &md5);
    void uploadWithoutSettings(QObject *device);
    void leaveOut(QObject *device);

    // A reply of the snapshot read (request type "saveConfig" followed by the MAC address).
    void snapshotReply(const QString &mac, const QString &body);
    void commandOutput(QObject *device, ChildProcess *process, const QString &text);
    void commandEnded(QObject *device, ChildProcess *process);

    // The device of `mac` reports from `address`. If it takes part and was at another address, its
    // update went through; true then.
    bool backElsewhere(const QString &mac, const QString &address);
    // Writes the snapshot of `mac` back to `address` when it is to be restored (each write waited
    // for); false when there was nothing to restore. The outcome comes as S_restored.
    bool restore(const QString &mac, const QString &address);
    bool toRestore(const QString &mac) const;

    // The counts over the devices taking part.
    UpgradeRules::Counts counts() const;
    // Once a tick: the counts; when the batch is over it ends it (the timer stopped, every device out
    // of the batch) and emits S_finished.
    UpgradeRules::Counts settle();
    bool running() const;

    // The value the processes of the batch's commands carry: the batch, guarded.
    static FirmwareBatch *of(const ChildProcess *process);

signals:
    void S_tip(QObject *device, FirmwareBatch::Tip tip, const QString &detail);
    // A device left the batch or was found back elsewhere (rows repaint).
    void S_changed();
    void S_snapshotFailed(QObject *device);
    void S_finished(const UpgradeRules::Counts &counts);
    // A reboot is about to be sent to the address.
    void S_restarting(const QString &ip);
    void S_restored(const QString &mac, const QString &address, FirmwareBatch::Restore result);

private:
    struct Kept
    {
        QPointer<QObject> device;
        QString path;
        QString md5;
    };
    void run(QObject *device, const QStringList &arguments, const QVariantMap &values);
    QString runWaiting(const QString &ip, const QStringList &arguments);
    void startUpload(QObject *device, const QString &path, const QString &md5, bool retried);
    void uploadAnswer(QObject *device, const QVariantMap &reply, const QString &text);
    void retryUploadLater(QObject *device, const QString &path);
    void requestSnapshot(const QString &mac, const QString &ip);
    void snapshotSettled(const QString &key, bool complete);
    void tick();
    QStringList restoreList() const;
    void setRestoreList(const QStringList &list);

    QString m_logFunction;
    Runner m_run;
    WaitRunner m_wait;
    QPointer<QObject> m_store;
    std::function<bool(const QObject *)> m_listed;
    QPointer<QTimer> m_timer;
    bool m_ownTimer = false;
    QList<QPointer<QObject>> m_devices;
    QHash<QString, Kept> m_kept; // by MAC address (by address for a device without one)
    UpgradeRules::SnapshotWait m_snapshotWait;
};

