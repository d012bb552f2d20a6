#include "operatelog_threads.h"

#include <QFile>
#include <QMutex>
#include <QTextStream>

#include <atomic>

#include "userfolder.h"

namespace {
// Defined before the pool so that it outlives the writers at exit.
QMutex s_fileMutex;
std::atomic<OperateLogClock> s_clock { nullptr };
operatelog_Threads s_pool[kOperateLogWriters];

void appendLine(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return; // a lost line is not reported
    QTextStream stream(&file);
    stream.setCodec("utf-8");
    stream << text << '\n';
}
} // namespace

// A writer needs little stack. With the default 8 MiB the C library keeps only a few stacks of
// ended threads for reuse, so most starts mapped and protected a fresh stack, and in a program of
// many threads each such change interrupts every core the program runs on: 6 to 16 ms a start
// on a 16-core virtual machine, on the GUI thread, with a line logged for every reply.
constexpr uint kWriterStackBytes = 256 * 1024;

operatelog_Threads::operatelog_Threads()
{
    setStackSize(kWriterStackBytes);
}

operatelog_Threads::~operatelog_Threads()
{
    wait();
}

void operatelog_Threads::run()
{
    QMutexLocker locker(&s_fileMutex);
    logText += QStringLiteral("[iThreadCnt]") + QString::number(QThread::idealThreadCount());
    const QString path = operateLogFilePath(fileTag, operateLogNow());
    if (!path.isEmpty())
        appendLine(path, logText);
}

bool isValidOperateLogTag(const QString &fileTag)
{
    if (fileTag.isEmpty() || fileTag == QLatin1String(".") || fileTag == QLatin1String(".."))
        return false;
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : fileTag) {
        if (forbidden.contains(c) || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString operateLogFilePath(const QString &fileTag, const QDateTime &when, bool overtake)
{
    // The tag comes from device replies and request hosts: it must never lead out of the folder.
    if (!isValidOperateLogTag(fileTag))
        return QString();
    return QStringLiteral("%1%2---%3%4")
        .arg(corvaneUserDir(QStringLiteral("log")), when.toString(QStringLiteral("yyyy-MM-dd")), fileTag,
            overtake ? QStringLiteral("_corvane_overtake.txt") : QStringLiteral("_corvane.txt"));
}

void setOperateLogClock(OperateLogClock clock)
{
    s_clock.store(clock);
}

QDateTime operateLogNow()
{
    const OperateLogClock clock = s_clock.load();
    return clock ? clock() : QDateTime::currentDateTime();
}

QString composeOperateLogLine(QString message, QString sourcePath, int line, QString function)
{
    // One multi-argument arg(): chained arg() calls would also fill "%2".."%4" found inside the
    // message, and command lines carry "%3D" for every "=" of a free-text value.
    const QString location = QStringLiteral("%1:%2:%3").arg(sourcePath, QString::number(line), function);
    return QStringLiteral("[%1][%2][%3][%4]")
        .arg(operateLogNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")), message, location,
            QThread::currentThread()->objectName());
}

void writeOperateLog(QString fileTag, QString line)
{
    if (!isValidOperateLogTag(fileTag))
        return;

    // Only the GUI thread searches the pool and starts writers, so the search needs no lock.
    int index = 0;
    int pass = 0;
    bool found = !s_pool[0].isRunning();
    while (!found) {
        if (++index == kOperateLogWriters) {
            index = 0;
            ++pass;
        }
        if (pass > 2)
            break;
        found = !s_pool[index].isRunning();
    }

    if (found) {
        operatelog_Threads &writer = s_pool[index];
        writer.fileTag = fileTag;
        writer.logText = QStringLiteral("[ID]%1 ").arg(index) + line;
        writer.start(QThread::LowPriority);
        return;
    }

    // Every writer stayed busy through three passes: the caller writes the line itself. The number
    // after the label is the pool size, i.e. how many writers were all busy (the index where the
    // search stopped would always read 0 here).
    const QString overtakeLine = line + operatelog_Threads::tr("线程数") + QString::number(kOperateLogWriters);
    const QString path = operateLogFilePath(fileTag, operateLogNow(), true);
    if (!path.isEmpty())
        appendLine(path, overtakeLine);
}

void waitOperateLogWriters()
{
    for (operatelog_Threads &writer : s_pool)
        writer.wait();
}

QMutex &operateLogMutex()
{
    return s_fileMutex;
}
