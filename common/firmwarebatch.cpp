/*
 * Takes devices through a firmware upgrade by running curl commands and reacting to their output
 * and end. start() either uploads at once or first collects a configuration snapshot; a confirmed
 * upload leads to the update command, and a refused one may be tried again after a pause. Progress
 * lives in dynamic properties of the device objects, while snapshots and the restore list live in
 * the store. A timer drives the countdown until settle() finds the batch over and emits
 * S_finished. restore() later writes a snapshot back and reboots the device.
 */
#include "firmwarebatch.h"

#include <QFileInfo>
#include <QTimer>

#include "childprocess.h"
#include "configvalues.h"
#include "curlchains.h"
#include "curltool.h"
#include "deviceapi.h"
#include "jsonutil.h"
#include "magic_http.h"
#include "operatelogline.h"
#include "replyroute.h"
#include "turnqueue.h"

namespace {

const QString kLogSource = QStringLiteral("..\\..\\tools\\corvane_app\\common\\firmwarebatch");
const char *const kBatch = "firmwarebatch"; // on a command's process: the batch that follows it
const char *const kOtaFailed = "otafailed"; // on the update command: the device answered a failure status
const char *const kOtaAnswered = "otaanswered"; // on the update command: some output was read
const char *const kUploadRound = "uploadround"; // on the device: which upload a pending retry belongs to
// On the device: the package's digest, empty while it is still computed; kNoDigest when it could not
// be computed, so that no answer is confirmed and no upload tried again.
const char *const kPackageMd5 = "packagemd5";
// Holds four values: package path, parsed reply, raw text, and whether the upload's process has
// ended. A list of any other size means that no answer is held.
const char *const kHeldAnswer = "heldanswer"; // on the device: an upload's answer that waits for the digest
// Differs from any real digest and from the empty string, which means "not computed yet".
const QString kNoDigest = QStringLiteral("-");
// Used in two ways: as the "exectype" of the upload command, and as the device property that
// retryUploadLater() reads to see whether another try is needed.
const char *const kUpload = "upgrade_ota_file";
const char *const kUpdate = "upgrade_ota";

QString ipOf(const QObject *device)
{
    return device->property("deviceip").toString();
}

QString macOf(const QObject *device)
{
    return device->property("MACAddress").toString();
}

// setProperty() and property() take a char pointer, so the returned array must outlive the call it
// is used in.
QByteArray storeKey(const QString &mac)
{
    return mac.toUtf8();
}

} // namespace

FirmwareBatch::FirmwareBatch(const QString &logFunction, QObject *parent)
    : QObject(parent)
    , m_logFunction(logFunction)
    , m_store(this)
{
    m_listed = [](const QObject *) { return true; };
    // Qt needs the types registered to carry them through queued connections.
    qRegisterMetaType<FirmwareBatch::Tip>();
    qRegisterMetaType<FirmwareBatch::Restore>();
}

void FirmwareBatch::setRunners(Runner run, WaitRunner wait)
{
    m_run = std::move(run);
    m_wait = std::move(wait);
}

void FirmwareBatch::setStore(QObject *store)
{
    m_store = store;
}

void FirmwareBatch::setStillListed(std::function<bool(const QObject *)> listed)
{
    m_listed = std::move(listed);
}

// The owner of this timer must tick the devices and call settle() itself, because tick() is
// connected only to a timer the batch creates.
void FirmwareBatch::setTimer(QTimer *timer)
{
    m_timer = timer;
    m_ownTimer = false;
}

// Call it once: a second call would add a second connection and handle each reply twice.
void FirmwareBatch::listenForReplies()
{
    connect(Magic_Http::instance(), &Magic_Http::S_finished, this, [this](const QVariantMap &map) {
        const ReplyRoute::Plan plan = ReplyRoute::plan(map);
        if (plan.route == ReplyRoute::ConfigSnapshot && plan.call)
            snapshotReply(plan.mac, plan.body);
    });
}

// Null without a process, for a command that is not followed, and once the batch has been
// destroyed.
FirmwareBatch *FirmwareBatch::of(const ChildProcess *process)
{
    return process ? process->property(kBatch).value<QPointer<FirmwareBatch>>().data() : nullptr;
}

// Starts one command and returns without waiting. The address comes from the device or, for a
// command without one, from "deviceip" in the values, which is then taken out so that it does not
// become a process property. An "exectype" marks a command whose output and end are followed.
void FirmwareBatch::run(QObject *device, const QStringList &arguments, const QVariantMap &given)
{
    QVariantMap values = given;
    const QString ip = device ? ipOf(device) : given.value(QStringLiteral("deviceip")).toString();
    values.remove(QStringLiteral("deviceip"));
    if (values.contains(QStringLiteral("exectype")))
        values.insert(QLatin1String(kBatch), QVariant::fromValue(QPointer<FirmwareBatch>(this)));
    // A runner set by the caller replaces everything below, including the log lines. The caller
    // must then hand output and end to commandOutput() and commandEnded().
    if (m_run) {
        m_run(device, ip, arguments, values);
        return;
    }
    auto *process = new ChildProcess;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        process->setProperty(it.key().toUtf8().constData(), it.value());
    // The process address serves as a number that ties together the log lines of one command among
    // many running at once.
    const QString id = QString::number(reinterpret_cast<quintptr>(process));
    logOperateLine(ip, id + QStringLiteral("  执行Curl   ") + DeviceApi::commandLine(arguments), kLogSource,
        __LINE__, m_logFunction);
    // The device may be destroyed while curl runs; output is then still logged but no longer
    // judged.
    const QPointer<QObject> guarded(device);
    const bool followed = values.contains(QStringLiteral("exectype"));
    connect(process, &ChildProcess::readyReadStandardOutput, this, [this, process, guarded, ip, id, followed]() {
        const QString text = QString::fromLocal8Bit(process->readAllStandardOutput());
        logOperateLine(ip, id + QStringLiteral("  执行Curl返回数据   ") + text, kLogSource, __LINE__, m_logFunction);
        if (followed && guarded)
            commandOutput(guarded, process, text);
    });
    // Can be reached from the state change and from the failed start below; the "ended" property
    // lets the first call through alone. deleteLater() keeps the process valid for the handlers
    // still on the stack.
    auto ended = [this, process, guarded, ip, id, followed]() {
        if (process->property("ended").toBool())
            return;
        process->setProperty("ended", true);
        logOperateLine(ip, id + QStringLiteral("  执行Curl 停止"), kLogSource, __LINE__, m_logFunction);
        if (followed && guarded)
            commandEnded(guarded, process);
        process->deleteLater();
    };
    connect(process, &ChildProcess::stateChanged, this, [ended](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            ended();
    });
    if (!CurlTool::start(process, arguments)) {
        UpgradeRules::markNotStarted(process);
        ended();
    }
}

QString FirmwareBatch::runWaiting(const QString &ip, const QStringList &arguments)
{
    if (m_wait)
        return m_wait(ip, arguments);
    // One chain with one command; value(0) yields an empty string instead of failing when there is
    // no result.
    return CurlChains::run({ CurlChains::Chain { ip, { arguments } } }, nullptr, m_logFunction).value(0).value(0);
}

void FirmwareBatch::start(QObject *device, const QString &path, const QString &md5, bool keep)
{
    if (!device)
        return;
    UpgradeRules::begin(device);
    if (!m_devices.contains(device))
        m_devices.append(device);
    // An existing timer, the owner's or the batch's own from an earlier batch, is started again if
    // it is idle. One is created only if there is none, or if the owner's has been destroyed.
    if (m_timer && !m_timer->isActive()) {
        m_timer->start();
    } else if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(1000);
        m_ownTimer = true;
        connect(m_timer, &QTimer::timeout, this, &FirmwareBatch::tick);
        m_timer->start();
    }

    device->setProperty(kPackageMd5, md5);
    // An answer held from an earlier start must not be judged against this package.
    device->setProperty(kHeldAnswer, QVariant());
    const QString mac = macOf(device);
    const QString ip = ipOf(device);
    if (!keep) {
        // Nothing is written back after a plain start: no snapshot is read, and one kept by an
        // earlier batch for a restore still to come stays as it was.
        startUpload(device, path, md5, false);
        return;
    }
    if (mac.isEmpty()) {
        // Without a MAC address there is nothing to file a snapshot under: filed under its address.
        m_kept.insert(ip, { device, path, md5 });
        // Deferred, so that S_snapshotFailed is not emitted before start() has returned to its
        // caller.
        QTimer::singleShot(0, this, [this, ip]() { snapshotSettled(ip, false); });
        return;
    }
    // Emptied first, so that values read for an earlier batch cannot pass for fresh ones.
    if (m_store)
        m_store->setProperty(storeKey(mac).constData(), QVariantMap());
    QStringList list = restoreList();
    list.append(mac);
    setRestoreList(list);
    m_kept.insert(mac, { device, path, md5 });
    // The expected names are registered before the requests go out, so that no reply can come too
    // early to be counted.
    m_snapshotWait.expect(mac, ConfigValues::configParams(false));
    requestSnapshot(mac, ip);
}

// First brings the uploads still waiting for a snapshot up to date, then judges the answers held
// back. Devices outside the given list are left alone.
void FirmwareBatch::setPackageDigest(const QList<QObject *> &devices, const QString &md5)
{
    // Guarded, because slots run by the signals below may destroy a device while the loop is under
    // way.
    QList<QPointer<QObject>> guarded;
    for (QObject *device : devices)
        guarded << device;
    QStringList list = restoreList();
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (!it->device || !guarded.contains(it->device)) {
            ++it;
        } else if (!md5.isEmpty()) {
            it->md5 = md5;
            ++it;
        } else {
            // Still waiting for its snapshot: nothing has been sent to it, and nothing will be.
            it->device->setProperty("upgradtimeout", true);
            // The entry's key is needed here and on the next line, so the entry is erased last.
            m_snapshotWait.forget(it.key());
            list.removeOne(it.key());
            it = m_kept.erase(it);
        }
    }
    if (md5.isEmpty())
        setRestoreList(list);
    for (const QPointer<QObject> &device : qAsConst(guarded)) {
        if (!device)
            continue;
        device->setProperty(kPackageMd5, md5.isEmpty() ? kNoDigest : md5);
        const QVariantList held = device->property(kHeldAnswer).toList();
        // Cleared before it is judged, so the same answer cannot be taken twice.
        device->setProperty(kHeldAnswer, QVariant());
        if (held.size() != 4)
            continue;
        // Answered while the digest was computed: judged now; tried again if need be once it has ended.
        uploadAnswer(device, held.at(1).toMap(), held.at(2).toString());
        // The upload's process may have ended before the digest came. commandEnded() then left the
        // retry to this place; otherwise it will arrange the retry itself.
        if (device && held.at(3).toBool())
            retryUploadLater(device, held.at(0).toString());
    }
}

void FirmwareBatch::requestSnapshot(const QString &mac, const QString &ip)
{
    // One device's reads per turn: fifty devices' snapshots at once held the window.
    TurnQueue::instance()->post([mac, ip]() {
        // The same list as the one given to expect() in start() and checked in restore(). If they
        // differed, a snapshot could wait for a value nobody reads.
        for (const QString &param : ConfigValues::configParams(false))
            Magic_Http::instance()->get(DeviceApi::RequestType::saveConfig + mac, DeviceApi::configReadUrl(ip, param), false);
    });
}

void FirmwareBatch::snapshotReply(const QString &mac, const QString &body)
{
    if (mac.isEmpty())
        return;
    QString param;
    if (!body.isEmpty()) {
        const auto reply = ConfigValues::paramReply(body);
        param = reply.param;
        if (!param.isEmpty() && m_store) {
            const QByteArray key = storeKey(mac);
            // property() returns a copy, so the whole map has to be written back.
            QVariantMap snapshot = m_store->property(key.constData()).toMap();
            snapshot.insert(param, reply.value);
            m_store->setProperty(key.constData(), snapshot);
        }
    }
    // A kept configuration: the device's upload waits until its snapshot is whole.
    const UpgradeRules::SnapshotWait::State state = m_snapshotWait.answer(mac, param);
    if (state == UpgradeRules::SnapshotWait::State::Complete || state == UpgradeRules::SnapshotWait::State::Failed)
        snapshotSettled(mac, state == UpgradeRules::SnapshotWait::State::Complete);
}

// Ends the wait for a snapshot, keyed by MAC address, or by network address for a device without
// one. A key no longer kept is ignored, so late replies do nothing.
void FirmwareBatch::snapshotSettled(const QString &key, bool complete)
{
    if (!m_kept.contains(key))
        return;
    const Kept kept = m_kept.value(key);
    QObject *device = kept.device;
    // The device is gone or no longer takes part, so nothing may be sent to it.
    if (!device || !device->property("upgrading").toBool()) {
        m_kept.remove(key);
        return;
    }
    if (complete) {
        m_kept.remove(key);
        // The device comes back under DHCP and is found again; the restore writes its address back.
        run(nullptr, DeviceApi::setDHCPOn(ipOf(device)), { { QStringLiteral("deviceip"), ipOf(device) } });
        startUpload(device, kept.path, kept.md5, false);
        return;
    }
    // Nothing has been sent to it yet: it is upgraded only if the owner agrees to lose its settings.
    // The kept upload stays until the answer.
    QStringList list = restoreList();
    // Taken off the restore list before the signals, since a slot may answer at once with
    // uploadWithoutSettings() or leaveOut(). Both look for the entry still in m_kept.
    list.removeOne(key);
    setRestoreList(list);
    emit S_tip(device, Tip::SnapshotFailed, QString());
    emit S_snapshotFailed(device);
}

void FirmwareBatch::uploadWithoutSettings(QObject *device)
{
    if (!device)
        return;
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->device == device) {
            // Copied and erased before the upload starts, because the signals emitted there may
            // lead back into the batch.
            const Kept kept = it.value();
            m_kept.erase(it);
            if (device->property("upgrading").toBool())
                startUpload(device, kept.path, kept.md5, false);
            return;
        }
    }
}

void FirmwareBatch::leaveOut(QObject *device)
{
    if (!device)
        return;
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->device == device) {
            m_kept.erase(it);
            break;
        }
    }
    // The device has already dropped out, so there is nothing to report.
    if (!device->property("upgrading").toBool())
        return;
    emit S_tip(device, Tip::LeftOut, QString());
    device->setProperty("upgrading", false);
    emit S_changed();
}

// A first try opens a new round, which makes retries pending from an earlier round lapse. A retry
// keeps the round, the digest and any held answer.
void FirmwareBatch::startUpload(QObject *device, const QString &path, const QString &md5, bool retried)
{
    if (!retried) {
        device->setProperty(kUploadRound, device->property(kUploadRound).toInt() + 1);
        // An empty digest is not stored, as it would overwrite one that setPackageDigest() has
        // already set.
        if (!md5.isEmpty())
            device->setProperty(kPackageMd5, md5);
        device->setProperty(kHeldAnswer, QVariant());
    }
    emit S_tip(device, retried ? Tip::UploadRetried : Tip::UploadStarted, QFileInfo(path).fileName());
    QVariantMap values;
    // "exectype" routes the output back to commandOutput(), and "ota_file" gives commandEnded()
    // the path for a retry.
    values.insert(QStringLiteral("exectype"), QLatin1String(kUpload));
    values.insert(QStringLiteral("ota_file"), path);
    values.insert(QStringLiteral("md5"), md5);
    run(device, DeviceApi::upload(path, ipOf(device), QFileInfo(path).size()), values);
}

void FirmwareBatch::commandOutput(QObject *device, ChildProcess *process, const QString &text)
{
    const QVariantMap reply = jsonToMap(text);
    const QString type = process->property("exectype").toString();
    if (type == QLatin1String(kUpload)) {
        // The package may be hashed while its uploads run: an answer that comes first waits for the digest.
        if (device->property(kPackageMd5).toString().isEmpty())
            device->setProperty(kHeldAnswer, QVariantList { process->property("ota_file"), reply, text, false });
        else
            uploadAnswer(device, reply, text);
    } else if (type == QLatin1String(kUpdate)) {
        // Remembered for commandEnded(), which reports an unknown result only when no output has
        // been reported here.
        process->setProperty(kOtaAnswered, true);
        const UpgradeRules::OtaAnswer answer = UpgradeRules::otaAnswered(device, reply);
        if (answer == UpgradeRules::OtaAnswer::Success) {
            emit S_tip(device, Tip::UpdateSucceeded, QString());
        } else {
            emit S_tip(device, Tip::UpdateUnknown, QString());
            if (answer == UpgradeRules::OtaAnswer::Failure)
                process->setProperty(kOtaFailed, true);
        }
    }
}

void FirmwareBatch::uploadAnswer(QObject *device, const QVariantMap &reply, const QString &text)
{
    // The marker for a digest that could not be computed is passed on as an empty string, not as a
    // digest to compare with.
    const QString md5 = device->property(kPackageMd5).toString();
    if (UpgradeRules::uploadAnswered(device, reply, md5 == kNoDigest ? QString() : md5)) {
        emit S_tip(device, Tip::UploadConfirmed, QString());
        emit S_tip(device, Tip::UpdateStarted, QString());
        run(device, DeviceApi::control(ipOf(device), DeviceApi::ControlAction::ota),
            { { QStringLiteral("exectype"), QLatin1String(kUpdate) } });
    } else {
        emit S_tip(device, Tip::UploadRefused, text);
    }
}

void FirmwareBatch::retryUploadLater(QObject *device, const QString &path)
{
    // The upload needs no further try.
    if (device->property(kUpload).toBool())
        return;
    // If round 1 waits for its retry and the device is started again, the round becomes 2; the
    // timer then finds 2 instead of 1 and gives up.
    const int round = device->property(kUploadRound).toInt();
    const QPointer<QObject> guarded(device);
    // Paced, and only while the device still takes part and is listed: a refused connection
    // would otherwise start curl again as fast as the machine can.
    QTimer::singleShot(UpgradeRules::kRetryPauseMs, this, [this, guarded, path, round]() {
        if (!guarded)
            return;
        // Read again after the pause, because the digest may have arrived or failed in the
        // meantime.
        const QString md5 = guarded->property(kPackageMd5).toString();
        if (guarded->property(kUploadRound).toInt() != round || md5 == kNoDigest || !UpgradeRules::retryUpload(guarded)
            || !m_listed(guarded))
            return;
        startUpload(guarded, path, md5, true);
    });
}

// Runs after the process has stopped. An upload is scheduled for a retry, or marked as ended if
// its answer still waits for the digest; an update is closed with what its output and exit showed.
void FirmwareBatch::commandEnded(QObject *device, ChildProcess *process)
{
    const QString type = process->property("exectype").toString();
    if (type == QLatin1String(kUpload)) {
        QVariantList held = device->property(kHeldAnswer).toList();
        if (held.size() == 4) {
            held[3] = true; // judged, and retried if need be, once the digest is in
            device->setProperty(kHeldAnswer, held);
        } else {
            retryUploadLater(device, process->property("ota_file").toString());
        }
    } else if (type == QLatin1String(kUpdate)) {
        // Example: curl ends with an error and no output, so failed and clean are both false and
        // the result is reported as unknown. If the device answered a failure status,
        // commandOutput() has already reported it and no tip follows here.
        const bool failed = process->property(kOtaFailed).toBool();
        const bool clean = UpgradeRules::cleanExit(process);
        UpgradeRules::otaEnded(device, failed, clean);
        if (!failed && clean)
            emit S_tip(device, Tip::UpdateSucceeded, QString());
        else if (!failed && !process->property(kOtaAnswered).toBool())
            emit S_tip(device, Tip::UpdateUnknown, QString());
    }
}

// Counts the devices down before settling, so the batch can end on the same tick as its last
// device.
void FirmwareBatch::tick()
{
    for (const QPointer<QObject> &device : qAsConst(m_devices)) {
        if (device)
            UpgradeRules::tick(device);
    }
    settle();
}

UpgradeRules::Counts FirmwareBatch::counts() const
{
    QList<QObject *> devices;
    // Destroyed devices are left out, so they cannot keep the batch from ending.
    for (const QPointer<QObject> &device : m_devices) {
        if (device)
            devices << device;
    }
    return UpgradeRules::count(devices);
}

bool FirmwareBatch::running() const
{
    return m_timer && m_timer->isActive();
}

UpgradeRules::Counts FirmwareBatch::settle()
{
    const UpgradeRules::Counts c = counts();
    // Once the timer has stopped, later calls just return the counts, so S_finished is emitted
    // once per batch.
    if (!c.over() || !running())
        return c;
    if (m_timer)
        m_timer->stop();
    // The member is emptied before S_finished, so a slot may start the next batch without losing
    // its devices.
    const QList<QPointer<QObject>> devices = m_devices;
    m_devices.clear();
    for (const QPointer<QObject> &device : devices) {
        if (device && device->property("upgrading").toBool())
            device->setProperty("upgrading", false);
    }
    emit S_finished(c);
    return c;
}

// Compares with the address stored on the device, so it must be called before the caller updates
// "deviceip". Afterwards the two would be equal and the move would go unnoticed.
bool FirmwareBatch::backElsewhere(const QString &mac, const QString &address)
{
    for (const QPointer<QObject> &device : qAsConst(m_devices)) {
        if (device && macOf(device) == mac && device->property("upgrading").toBool() && ipOf(device) != address) {
            device->setProperty("upgradsuccessful", true);
            emit S_changed();
            return true;
        }
    }
    return false;
}

QStringList FirmwareBatch::restoreList() const
{
    return m_store ? m_store->property("needrestore").toStringList() : QStringList();
}

void FirmwareBatch::setRestoreList(const QStringList &list)
{
    if (m_store)
        m_store->setProperty("needrestore", list);
}

bool FirmwareBatch::toRestore(const QString &mac) const
{
    // An exact match on list entries, so the second-try marker of restore() does not count.
    return restoreList().contains(mac);
}

bool FirmwareBatch::restore(const QString &mac, const QString &address)
{
    QStringList list = restoreList();
    if (mac.isEmpty() || !list.contains(mac) || !m_store)
        return false;
    // Removed before the waiting writes, so that another report from the device meanwhile does not
    // start a second restore.
    list.removeOne(mac);
    setRestoreList(list);

    // A marker kept in the same list. With M for the address, a failed first try turns [M] into
    // [M, M1]; the next restore takes M out, and if it fails as well it removes M1 and gives up.
    const QString secondTry = mac + QLatin1Char('1');
    const QVariantMap snapshot = m_store->property(storeKey(mac).constData()).toMap();
    if (!UpgradeRules::snapshotComplete(snapshot, ConfigValues::configParams(false))) {
        // Writing part of the settings back would leave the rest at the update's defaults.
        list.removeAll(secondTry);
        setRestoreList(list);
        emit S_restored(mac, address, Restore::Incomplete);
        return true;
    }
    // Each write waits: nothing of the batch's state is held across the waits but this guard.
    const QPointer<FirmwareBatch> self(this);
    // A failed write is noted but does not stop the remaining ones.
    bool allWritten = true;
    // The map is ordered by parameter name. configWrite form-encodes each value.
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        const QString output = runWaiting(address, DeviceApi::configWrite(it.key(), it.value().toString(), address));
        // The batch was destroyed during the wait, so no member may be touched any more.
        if (!self)
            return true;
        if (!DeviceApi::isSetSuccess(output))
            allWritten = false;
    }

    // Read again, because other devices may have changed the list during the waits and the earlier
    // copy would undo that.
    list = restoreList();
    const QVariantMap reboot { { QStringLiteral("deviceip"), address } };
    // The reboot is expected where it is sent and where the written-back static address brings the
    // device: a row may be listed there before the device has said who it is.
    auto restarting = [this, &snapshot, &address]() {
        emit S_restarting(address);
        const QString back = snapshot.value(DeviceApi::Param::eParam_IPAddress).toString();
        // Announced only when the snapshot has DHCP off and a static address other than the
        // current one; otherwise the same address would be announced twice or an empty one sent.
        if (snapshot.value(DeviceApi::Param::eParam_DHCP).toString() == QLatin1String("0") && !back.isEmpty()
            && back != address)
            emit S_restarting(back);
    };
    if (allWritten) {
        restarting();
        run(nullptr, DeviceApi::control(address, DeviceApi::ControlAction::reboot), reboot);
        emit S_restored(mac, address, Restore::Restored);
    } else if (list.contains(secondTry)) {
        list.removeOne(secondTry);
        setRestoreList(list);
        emit S_restored(mac, address, Restore::Failed);
    } else {
        // The reboot follows a failed first try as well: the device reports again afterwards, and
        // being back on the list it gets its second restore.
        restarting();
        run(nullptr, DeviceApi::control(address, DeviceApi::ControlAction::reboot), reboot);
        list << mac << secondTry;
        setRestoreList(list);
        emit S_restored(mac, address, Restore::Retrying);
    }
    return true;
}
