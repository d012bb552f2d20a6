// Writes lines while every writer is held busy and returns from main at once: the pool must wait
// for its writers at exit instead of aborting on a running thread. argv[1]: number of lines.
#include <QMutex>

#include "operatelog_threads.h"

int main(int argc, char *argv[])
{
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : kOperateLogWriters;
    operateLogMutex().lock();
    for (int i = 0; i < lines; ++i)
        writeOperateLog(QStringLiteral("10.77.0.9"), QStringLiteral("exit line %1").arg(i));
    operateLogMutex().unlock();
    return 0;
}
