#include "operatelogline.h"

#include "operatelog_threads.h"

#include <QDateTime>
#include <QThread>

void logOperateLine(const QString &fileTag, const QString &message, const QString &sourcePath, int line,
    const QString &function)
{
    const QString location = QStringLiteral("%1:%2:%3").arg(sourcePath).arg(line).arg(function);
    writeOperateLog(fileTag,
        QStringLiteral("[%1][%2][%3][%4]")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")), message, location,
                QThread::currentThread()->objectName()));
}
