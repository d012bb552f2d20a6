/*
 * Runs curl as a child process for each device command and logs the command and its output.
 * execCurl() returns at once and leaves the rest to signal slots; execCurlWait() waits in a nested
 * event loop and returns the output. Context for the slots travels as dynamic properties of the
 * process: the caller's map, the log address, the bytes read and whether anything was answered.
 * Streaming replies open message boxes, and recording replies go to recordStarted() or
 * recordStopped(). Both paths end a command whose output exceeds kMaxOutputBytes.
 */
#include "corvane.h"

#include "childprocess.h"
#include "curltool.h"
#include "deviceapi.h"
#include "jsonutil.h"
#include "messagebox.h"
#include "operatelogline.h"

#include <QDebug>
#include <QEventLoop>

namespace {

const QString kLogSource = QStringLiteral("..\\..\\tools\\corvane_app\\ui\\corvane");
// A device's answer to a command is a few hundred bytes. Far more is no answer, and would hold the
// GUI thread while it is decoded, logged and parsed: the command is ended and judged as failed.
const qint64 kMaxOutputBytes = 2 * 1024 * 1024;

// The object's address in decimal ties together the log lines of one command. It can recur once
// the process has been freed.
QString processId(const ChildProcess *process)
{
    return QString::number(reinterpret_cast<quintptr>(process));
}

void logProcess(const QString &ip, const ChildProcess *process, const QString &event, const QString &payload, int line,
    const char *function)
{
    logOperateLine(ip, processId(process) + event + payload, kLogSource, line, QString::fromLatin1(function));
}

} // namespace

// The process is on the heap and freed by handleCurlStopped(), which is reached through
// stateChanged or the queued call below.
void Corvane::execCurl(QString ip, QStringList arguments, QVariantMap map)
{
    auto *process = new ChildProcess();
    process->setProperty("ip", ip);
    const QString command = DeviceApi::commandLine(arguments);
    qDebug().noquote() << process << "执行Curl   " << command;
    logProcess(ip, process, QStringLiteral("  执行Curl   "), command, __LINE__, "Corvane::execCurl");
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        process->setProperty(it.key().toUtf8().constData(), it.value());
    connect(process, &ChildProcess::readyReadStandardOutput, this, &Corvane::R_readyReadStandardOutput);
    connect(process, &ChildProcess::stateChanged, this, &Corvane::R_stateChanged);
    // Queued, so the message box of recordStopped() cannot open inside the caller's execCurl().
    if (!CurlTool::start(process, arguments)) {
        // A missing tool ends the command like a failed start: the stop is logged and the process freed.
        QMetaObject::invokeMethod(
            this, [this, process]() { handleCurlStopped(process); }, Qt::QueuedConnection);
    }
}

// An empty result stands for a tool that did not start, an oversized answer or a silent device.
// User events are still handled during the wait, so callers must expect the selection to change.
QString Corvane::execCurlWait(QString ip, QStringList arguments)
{
    QEventLoop loop;
    ChildProcess process;
    QString result;
    const QString command = DeviceApi::commandLine(arguments);
    qDebug().noquote() << &process << "执行Curl   " << command;
    logProcess(ip, &process, QStringLiteral("  执行Curl   "), command, __LINE__, "Corvane::execCurlWait");
    bool tooLarge = false;
    connect(&process, &ChildProcess::readyReadStandardOutput, &loop, [&] {
        if (!tooLarge && process.bytesAvailable() > kMaxOutputBytes) {
            tooLarge = true;
            process.kill();
        }
    });
    connect(&process, &ChildProcess::stateChanged, &loop, [&](QProcess::ProcessState state) {
        if (state != QProcess::NotRunning)
            return;
        // The last output may come in with the end of the process, so the size is checked again.
        tooLarge = tooLarge || process.bytesAvailable() > kMaxOutputBytes;
        result = tooLarge ? QString() : QString::fromLocal8Bit(process.readAllStandardOutput());
        loop.quit();
    });
    // The process can already be stopped here. loop.quit() has then run before exec() and has no
    // effect, and the loop would wait for good.
    if (CurlTool::start(&process, arguments) && process.state() != QProcess::NotRunning)
        loop.exec();
    qDebug().noquote() << &process << "执行Curl返回数据     " << result;
    logProcess(ip, &process, QStringLiteral("  执行Curl返回数据   "), result, __LINE__, "Corvane::execCurlWait");
    return result;
}

void Corvane::R_readyReadStandardOutput()
{
    auto *process = qobject_cast<ChildProcess *>(sender());
    if (!process)
        return;
    // Each read empties the buffer, so the total is carried in a property: 1.5 MiB followed by 1
    // MiB makes 2.5 MiB and ends the command.
    const qint64 received = process->property("outputBytes").toLongLong() + process->bytesAvailable();
    process->setProperty("outputBytes", received);
    if (received > kMaxOutputBytes) {
        process->readAllStandardOutput();
        process->kill();
        return;
    }
    const QString text = QString::fromLocal8Bit(process->readAllStandardOutput());
    // Set before a message box can open: the process may stop while the box waits, and
    // handleCurlStopped() would otherwise report an answered recording command as failed.
    process->setProperty("answered", true);
    qDebug().noquote() << process << "执行Curl返回数据     " << text;
    logProcess(process->property("ip").toString(), process, QStringLiteral("  执行Curl返回数据   "), text, __LINE__,
        "Corvane::R_readyReadStandardOutput");

    // Each notification stands on its own: a reply split over two reads is two non-JSON pieces.
    const QVariantMap reply = jsonToMap(text);
    // Taken from the reply, not from the process; a reply with none of the four actions below is
    // only logged.
    const QString action = reply.value(DeviceApi::Key::action).toString();
    const bool success = DeviceApi::isSuccess(reply);
    if (action == DeviceApi::ControlAction::stream_on) {
        if (success) {
            messageBox box(tr("开启直播服务成功") + reply.value(DeviceApi::Key::pull_url).toString(), nullptr);
            box.exec();
        } else {
            messageBox box(tr("开启直播服务失败"), nullptr);
            box.exec();
        }
    } else if (action == DeviceApi::ControlAction::stream_off) {
        if (success) {
            messageBox box(tr("关闭直播服务成功"), nullptr);
            box.exec();
        }
    } else if (action == DeviceApi::ControlAction::record_on) {
        recordStarted(
            process->property("deviceip").toString(), process->property("recodefilename").toString(), success);
    } else if (action == DeviceApi::ControlAction::record_off) {
        recordStopped(process->property("deviceip").toString(), success);
    }
}

void Corvane::R_stateChanged(QProcess::ProcessState state)
{
    if (state != QProcess::NotRunning)
        return;
    if (auto *process = qobject_cast<ChildProcess *>(sender()))
        handleCurlStopped(process);
}

void Corvane::handleCurlStopped(ChildProcess *process)
{
    // A recording command that ended without a word (curl missing, the device unreachable) did not
    // start or stop anything: the box must not go on saying otherwise.
    if (!process->property("answered").toBool()) {
        const QString action = process->property("action").toString();
        const QString deviceIp = process->property("deviceip").toString();
        if (action == DeviceApi::ControlAction::record_on)
            recordStarted(deviceIp, process->property("recodefilename").toString(), false);
        else if (action == DeviceApi::ControlAction::record_off)
            recordStopped(deviceIp, false);
    }
    qDebug().noquote() << process << "执行Curl 停止  ";
    logProcess(process->property("ip").toString(), process, QStringLiteral("  执行Curl 停止 "), QString(), __LINE__,
        "Corvane::R_stateChanged");
    // Deferred, because this may run inside a signal of the process itself.
    process->deleteLater();
}
