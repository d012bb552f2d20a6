/*
 * Hands the output and end of upgrade commands to the FirmwareBatch found through the process,
 * with this Item as the device concerned. A process without a batch is ignored. It also words the
 * batch's progress lines and tells whether the item is still in its parent's list.
 */
#include "item.h"

#include "childprocess.h"

// The upload and the update are the batch's commands: their output and end go back to it.

void Item::upgradeOutput(ChildProcess *process, const QString &text)
{
    if (FirmwareBatch *batch = FirmwareBatch::of(process))
        batch->commandOutput(this, process, text);
}

void Item::upgradeEnded(ChildProcess *process)
{
    if (FirmwareBatch *batch = FirmwareBatch::of(process))
        batch->commandEnded(this, process);
}

QString Item::upgradeTipText(FirmwareBatch::Tip tip, const QString &detail)
{
    switch (tip) {
    case FirmwareBatch::Tip::UploadStarted:
        return tr("开始上传固件(%1)").arg(detail);
    case FirmwareBatch::Tip::UploadRetried:
        return tr("重新开始上传固件(%1)").arg(detail);
    case FirmwareBatch::Tip::UploadConfirmed:
        return tr("上传固件 成功");
    case FirmwareBatch::Tip::UploadRefused:
        return tr("上传固件 失败 原因 : ") + detail;
    case FirmwareBatch::Tip::UpdateStarted:
        return tr("开始更新固件");
    case FirmwareBatch::Tip::UpdateSucceeded:
        return tr("更新固件 成功");
    case FirmwareBatch::Tip::UpdateUnknown:
        return tr("更新固件 未知");
    // Both give an empty string, as their text is made elsewhere.
    case FirmwareBatch::Tip::SnapshotFailed:
    case FirmwareBatch::Tip::LeftOut:
        break;
    }
    return QString();
}

bool Item::stillListed() const
{
    // The parent link alone is not enough: it may outlive the removal, while m_listed does not.
    return m_parentItem && m_listed;
}
