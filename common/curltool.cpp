/*
 * Finds curl on the search path and starts it on the caller's process object, with an environment
 * stripped of proxy settings so that requests go straight to the device.
 */
#include "curltool.h"

#include "childprocess.h"
#include "deviceapi.h"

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
    // Searched anew on each call, so a curl installed or removed while the program runs is noticed
    // at the next start.
    return QStandardPaths::findExecutable(DeviceApi::curlProgramName());
}

bool start(ChildProcess *process, const QStringList &arguments)
{
    const QString path = program();
    if (path.isEmpty())
        return false;
    // Devices are reached directly: curl would otherwise take a proxy from the environment.
    process->start(path, arguments, directEnvironment(QProcessEnvironment::systemEnvironment()));
    return true;
}

} // namespace CurlTool
