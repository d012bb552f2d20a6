#include "item.h"

#include "childprocess.h"
#include "deviceapi.h"
#include "upgraderules.h"

#include <QFileInfo>
#include <QTimer>

namespace {

const char *kOtaFailed = "otafailed"; // on the update command: the device answered with a failure status
const char *kOtaAnswered = "otaanswered"; // on the update command: some output was read
const char *kUploadRound = "uploadround"; // on the device: which upgrade a pending retry belongs to
// On the device: the package's digest, empty while it is still computed; set to kNoDigest when it
// could not be computed, so that no answer is confirmed and no upload tried again.
const char *kPackageMd5 = "packagemd5";
const char *kHeldAnswer = "heldanswer"; // on the device: an upload's answer that waits for the digest
const QString kNoDigest = QStringLiteral("-");

} // namespace

void Item::upgradeFirmware(QString otaFile, QString md5)
{
    UpgradeRules::begin(this);
    startFirmwareUpload(otaFile, md5);
}

void Item::startFirmwareUpload(const QString &otaFile, const QString &md5)
{
    setProperty(kUploadRound, property(kUploadRound).toInt() + 1);
    setProperty(kPackageMd5, md5);
    setProperty(kHeldAnswer, QVariant());
    appendUpgradeTip(tr("开始上传固件(%1)").arg(QFileInfo(otaFile).fileName()));
    startUpload(otaFile, md5);
}

void Item::setPackageDigest(const QString &md5)
{
    setProperty(kPackageMd5, md5.isEmpty() ? kNoDigest : md5);
    const QVariantList held = property(kHeldAnswer).toList();
    setProperty(kHeldAnswer, QVariant());
    if (held.size() != 4)
        return;
    // Answered while the digest was computed: judged now; tried again if need be once it has ended.
    uploadAnswer(held.at(1).toMap(), held.at(2).toString());
    if (held.at(3).toBool())
        retryUploadLater(held.at(0).toString());
}

void Item::startUpload(const QString &otaFile, const QString &md5)
{
    QVariantMap values;
    values.insert(QStringLiteral("exectype"), QStringLiteral("upgrade_ota_file"));
    values.insert(QStringLiteral("ota_file"), otaFile);
    values.insert(QStringLiteral("md5"), md5);
    execCurl(DeviceApi::upload(otaFile, value("deviceip").toString(), QFileInfo(otaFile).size()), values);
}

void Item::uploadAnswer(const QVariantMap &reply, const QString &text)
{
    const QString md5 = property(kPackageMd5).toString();
    if (UpgradeRules::uploadAnswered(this, reply, md5 == kNoDigest ? QString() : md5)) {
        appendUpgradeTip(tr("上传固件 成功"));
        appendUpgradeTip(tr("开始更新固件"));
        const QString ip = value("deviceip").toString();
        execCurl(DeviceApi::control(ip, DeviceApi::ControlAction::ota),
            { { QStringLiteral("exectype"), QStringLiteral("upgrade_ota") } });
    } else {
        appendUpgradeTip(tr("上传固件 失败 原因 : ") + text);
    }
}

void Item::upgradeOutput(ChildProcess *process, const QVariantMap &reply, const QString &text)
{
    const QString type = process->property("exectype").toString();
    if (type == QLatin1String("upgrade_ota_file")) {
        // The package is hashed while its uploads run: an answer that comes first waits for the digest.
        if (property(kPackageMd5).toString().isEmpty())
            setProperty(kHeldAnswer, QVariantList { process->property("ota_file"), reply, text, false });
        else
            uploadAnswer(reply, text);
    } else if (type == QLatin1String("upgrade_ota")) {
        process->setProperty(kOtaAnswered, true);
        const UpgradeRules::OtaAnswer answer = UpgradeRules::otaAnswered(this, reply);
        if (answer == UpgradeRules::OtaAnswer::Success) {
            appendUpgradeTip(tr("更新固件 成功"));
        } else {
            appendUpgradeTip(tr("更新固件 未知"));
            if (answer == UpgradeRules::OtaAnswer::Failure)
                process->setProperty(kOtaFailed, true);
        }
    }
}

void Item::upgradeEnded(ChildProcess *process)
{
    const QString type = process->property("exectype").toString();
    if (type == QLatin1String("upgrade_ota_file")) {
        QVariantList held = property(kHeldAnswer).toList();
        if (held.size() == 4) {
            held[3] = true; // judged, and retried if need be, once the digest is in
            setProperty(kHeldAnswer, held);
        } else {
            retryUploadLater(process->property("ota_file").toString());
        }
    } else if (type == QLatin1String("upgrade_ota")) {
        const bool failed = process->property(kOtaFailed).toBool();
        const bool clean = UpgradeRules::cleanExit(process);
        UpgradeRules::otaEnded(this, failed, clean);
        if (!failed && clean)
            appendUpgradeTip(tr("更新固件 成功"));
        else if (!failed && !process->property(kOtaAnswered).toBool())
            appendUpgradeTip(tr("更新固件 未知"));
    }
}

void Item::retryUploadLater(const QString &otaFile)
{
    if (property("upgrade_ota_file").toBool())
        return;
    const int round = property(kUploadRound).toInt();
    // Paced, and only while the device still takes part and is listed: a refused connection
    // would otherwise start curl again as fast as the machine can.
    QTimer::singleShot(UpgradeRules::kRetryPauseMs, this, [this, otaFile, round]() {
        const QString md5 = property(kPackageMd5).toString();
        if (property(kUploadRound).toInt() != round || md5 == kNoDigest || !UpgradeRules::retryUpload(this)
            || !m_parentItem || !m_listed)
            return;
        appendUpgradeTip(tr("重新开始上传固件(%1)").arg(QFileInfo(otaFile).fileName()));
        startUpload(otaFile, md5);
    });
}
