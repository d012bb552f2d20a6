#include "curltool.h"

#include "deviceapi.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace CurlTool {

QProcessEnvironment directEnvironment(const QProcessEnvironment &base)
{
    QProcessEnvironment environment = base;
    for (const char *name : { "http_proxy", "https_proxy", "all_proxy", "no_proxy" }) {
        const QString lower = QString::fromLatin1(name);
        environment.remove(lower);
        environment.remove(lower.toUpper());
    }
    return environment;
}

QString program()
{
    return QStandardPaths::findExecutable(DeviceApi::curlProgramName());
}

bool start(QProcess *process, const QStringList &arguments)
{
    const QString path = program();
    if (path.isEmpty())
        return false;
    process->setProgram(path);
    process->setArguments(arguments);
    // Devices are reached directly: curl would otherwise take a proxy from the environment.
    process->setProcessEnvironment(directEnvironment(QProcessEnvironment::systemEnvironment()));
    process->setReadChannel(QProcess::StandardOutput);
    process->setStandardErrorFile(QProcess::nullDevice()); // never read; keep it from piling up
    process->start(QIODevice::ReadWrite);
    return true;
}

} // namespace CurlTool
