#include "operatelog_threads.h"

#include <QFile>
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

// A writer needs little stack: thirty of the default 8 MiB would map 240 MiB for one line each.
constexpr uint kWriterStackBytes = 256 * 1024;

operatelog_Threads::operatelog_Threads()
{
    setStackSize(kWriterStackBytes);
}

operatelog_Threads::~operatelog_Threads()
{
    {
        QMutexLocker locker(&m_lock);
        m_stop = true;
        m_work.wakeOne();
    }
    wait();
}

void operatelog_Threads::give(const QString &tag, const QString &text)
{
    QMutexLocker locker(&m_lock);
    fileTag = tag;
    logText = text;
    m_busy.store(true);
    if (isRunning())
        m_work.wakeOne();
    else
        start(QThread::LowPriority);
}

void operatelog_Threads::waitIdle()
{
    QMutexLocker locker(&m_lock);
    while (m_busy.load())
        m_idle.wait(&m_lock);
}

void operatelog_Threads::run()
{
    QMutexLocker locker(&m_lock);
    for (;;) {
        while (!m_busy.load() && !m_stop)
            m_work.wait(&m_lock);
        if (!m_busy.load())
            return; // stopped with no line held
        locker.unlock();
        writeLine();
        locker.relock();
        m_busy.store(false);
        m_idle.wakeAll();
    }
}

void operatelog_Threads::writeLine()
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
    bool found = !s_pool[0].isBusy();
    while (!found) {
        if (++index == kOperateLogWriters) {
            index = 0;
            ++pass;
        }
        if (pass > 2)
            break;
        found = !s_pool[index].isBusy();
    }

    if (found) {
        s_pool[index].give(fileTag, QStringLiteral("[ID]%1 ").arg(index) + line);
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
        writer.waitIdle();
}

QMutex &operateLogMutex()
{
    return s_fileMutex;
}
