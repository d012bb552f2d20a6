/*
 * Composes on the calling thread, so that thread's name and the current time are recorded.
 */
#include "operatelogline.h"

#include "operatelog_threads.h"

void logOperateLine(
    const QString &fileTag, const QString &message, const QString &sourcePath, int line, const QString &function)
{
    writeOperateLog(fileTag, composeOperateLogLine(message, sourcePath, line, function));
}
