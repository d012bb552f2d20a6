/*
 * Runs one curl process per command for an Item and routes its output and end by the process's
 * "exectype" property. execCurl tags the process, connects it and starts it; output goes to
 * upgradeOutput or storageOutput, and the end passes through commandEnded to upgradeEnded or
 * storageEnded. An end with another type is only logged before the process is deleted.
 */
#include "item.h"

#include "childprocess.h"
#include "curltool.h"
#include "deviceapi.h"
#include "jsonutil.h"
#include "operatelogline.h"
#include "upgraderules.h"

#include <QDebug>

namespace {

const QString kItemLogSource = QStringLiteral("..\\..\\tools\\corvane_app\\ui\\item");

void logProcess(const Item *item, const ChildProcess *process, const QString &event, const QString &payload, int line,
    const char *function)
{
    logOperateLine(item->value("deviceip").toString(),
        QString::number(reinterpret_cast<quintptr>(process)) + event + payload, kItemLogSource, line,
        QString::fromLatin1(function));
}

} // namespace

void Item::execCurl(QStringList arguments, QVariantMap values)
{
    // Has no parent; commandEnded releases it. The properties are set before the start because
    // both slots choose their handler from them.
    auto *process = new ChildProcess();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        process->setProperty(it.key().toUtf8().constData(), it.value());
    const QString command = DeviceApi::commandLine(arguments);
    qDebug().noquote() << process << "执行Curl   " << command;
    logProcess(this, process, QStringLiteral("  执行Curl   "), command, __LINE__, "Item::execCurl");
    connect(process, &ChildProcess::readyReadStandardOutput, this, &Item::R_readyReadStandardOutput);
    connect(process, &ChildProcess::stateChanged, this, &Item::R_stateChanged);
    if (!CurlTool::start(process, arguments)) {
        // This path runs inside execCurl, so a recording's S_recordCommandEnded can be emitted
        // before execCurl returns. That is why downloadRecord and deleteRecord raise their running
        // count first.
        UpgradeRules::markNotStarted(process);
        commandEnded(process); // a missing tool ends it like a failed start
    }
}

void Item::R_readyReadStandardOutput()
{
    auto *process = qobject_cast<ChildProcess *>(sender());
    if (!process)
        return;
    const QString text = QString::fromLocal8Bit(process->readAllStandardOutput());
    qDebug().noquote() << process << "执行Curl返回数据   " << text;
    logProcess(this, process, QStringLiteral("  执行Curl返回数据   "), text, __LINE__, "Item::R_readyReadStandardOutput");
    // Parses this piece alone; a reply split over two reads gives no complete object here, so
    // storageEnded parses the collected text instead.
    const QVariantMap reply = jsonToMap(text);
    const QString type = process->property("exectype").toString();
    if (type == QLatin1String("upgrade_ota_file") || type == QLatin1String("upgrade_ota"))
        upgradeOutput(process, text);
    else if (type == QLatin1String("download") || type == QLatin1String("record_del"))
        storageOutput(process, reply, text);
}

void Item::R_stateChanged(QProcess::ProcessState state)
{
    if (state != QProcess::NotRunning)
        return;
    if (auto *process = qobject_cast<ChildProcess *>(sender()))
        commandEnded(process);
}

void Item::commandEnded(ChildProcess *process)
{
    qDebug().noquote() << process << "执行Curl 停止  ";
    logProcess(this, process, QStringLiteral("  执行Curl 停止"), QString(), __LINE__, "Item::R_stateChanged");
    const QString type = process->property("exectype").toString();
    if (type == QLatin1String("upgrade_ota_file") || type == QLatin1String("upgrade_ota"))
        upgradeEnded(process);
    else if (type == QLatin1String("download") || type == QLatin1String("record_del"))
        storageEnded(process);
    // Deferred, since this may be running inside the process's own stateChanged signal.
    process->deleteLater();
}
