#include "curltool.h"

#include "deviceapi.h"

#include <QStandardPaths>

namespace CurlTool {

QString program()
{
    return QStandardPaths::findExecutable(DeviceApi::curlProgramName());
}

} // namespace CurlTool
