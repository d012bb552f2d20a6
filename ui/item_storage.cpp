#include "item.h"

#include "childprocess.h"
#include "deviceapi.h"
#include "jsonutil.h"
#include "messagebox.h"
#include "recordname.h"
#include "showinfolder.h"

#include <QApplication>
#include <QFile>

// Recording commands of the storage area, run through the Item's own curl runner.

namespace {

const char kExecType[] = "exectype";
const char kSaveFile[] = "saveFile";
const char kPartFile[] = "partFile";
const char kOutput[] = "storageoutput";
const char kRunning[] = "recordcommands";
const char kReleased[] = "recordreleased";

const QString kDownload = QStringLiteral("download");
const QString kRecordDel = QStringLiteral("record_del");

int showMessage(const QString &text, const QString &okText = QString(), const QString &cancelText = QString())
{
    messageBox box(text, QApplication::activeWindow());
    if (!okText.isEmpty())
        box.setButtonText(okText, cancelText);
    return box.exec();
}

} // namespace

void Item::downloadRecord(QString folder)
{
    const QString target = RecordName::freeTarget(folder, value("filename").toString());
    const QString part = RecordName::partialPath(target);
    // The partial file is made here, so that a second download of the same name picks another target.
    QFile reserve(part);
    if (target.isEmpty() || !reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        showMessage(tr("下载失败,请重试: %1").arg(target.isEmpty() ? value("filename").toString() : target));
        return;
    }
    reserve.close();
    setProperty(kRunning, property(kRunning).toInt() + 1);
    // The write-out prints the HTTP status on standard output once the transfer has ended.
    QStringList arguments = DeviceApi::mediaDownload(part, value("deviceip").toString(), value("title").toString());
    arguments << QStringLiteral("-w") << QStringLiteral("%{http_code}");
    execCurl(arguments,
        { { QString::fromLatin1(kExecType), kDownload }, { QString::fromLatin1(kSaveFile), target },
            { QString::fromLatin1(kPartFile), part } });
}

void Item::deleteRecord()
{
    setProperty(kRunning, property(kRunning).toInt() + 1);
    const QString name = value("filename").toString();
    execCurl(DeviceApi::recordDel(name, value("deviceip").toString()),
        { { QString::fromLatin1(kExecType), kRecordDel }, { QStringLiteral("filename"), name } });
}

void Item::releaseRecord()
{
    setProperty(kReleased, true);
    if (property(kRunning).toInt() <= 0)
        deleteLater();
}

void Item::storageOutput(ChildProcess *process, const QVariantMap &, const QString &text)
{
    // A reply may come in pieces: it is judged as a whole when the command has ended.
    process->setProperty(kOutput, process->property(kOutput).toString() + text);
}

void Item::storageEnded(ChildProcess *process)
{
    const QString type = process->property(kExecType).toString();
    const QString output = process->property(kOutput).toString();
    const bool exited = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0
        && process->error() != QProcess::FailedToStart;
    bool success = false;
    if (type == kDownload) {
        const QString target = process->property(kSaveFile).toString();
        const QString part = process->property(kPartFile).toString();
        const QString code = output.trimmed();
        success = exited && (code == QLatin1String("200") || code == QLatin1String("206"));
        QString saved = target;
        if (success && !QFile::rename(part, saved)) {
            // Someone made a file of that name meanwhile: it stays, the download takes the next name.
            saved = RecordName::freeTarget(target.left(target.lastIndexOf(QLatin1Char('/')) + 1),
                target.mid(target.lastIndexOf(QLatin1Char('/')) + 1));
            success = !saved.isEmpty() && QFile::rename(part, saved);
        }
        if (!success) {
            QFile::remove(part);
            showMessage(tr("下载失败,请重试: %1").arg(target));
        } else if (showMessage(tr("下载完成,是否前往文件所在文件夹?"), tr("前往"), tr("否")) == 1) {
            ShowInFolder::show(saved);
        }
    } else if (type == kRecordDel) {
        // Nothing printed (an unreachable device) is a failure too.
        success = DeviceApi::isSuccess(jsonToMap(output));
        if (!success)
            showMessage(tr("文件[%1]删除错误,请重试").arg(process->property("filename").toString()));
    }
    emit S_recordCommandEnded(type, success);
    const int running = property(kRunning).toInt() - 1;
    setProperty(kRunning, running);
    if (running <= 0 && property(kReleased).toBool())
        deleteLater();
}
