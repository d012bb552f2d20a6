#include "curltool.h"

#include "deviceapi.h"

#include <QProcess>
#include <QStandardPaths>

namespace CurlTool {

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
    process->setReadChannel(QProcess::StandardOutput);
    process->setStandardErrorFile(QProcess::nullDevice()); // never read; keep it from piling up
    process->start(QIODevice::ReadWrite);
    return true;
}

} // namespace CurlTool
