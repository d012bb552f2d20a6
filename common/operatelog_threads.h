#pragma once

#include <QDateTime>
#include <QString>
#include <QThread>

// One writer of the operation log's fixed pool. A writer is given its work by setting fileTag and
// logText and calling start(QThread::LowPriority); run() appends the line to the normal file.
class operatelog_Threads : public QThread
{
    Q_OBJECT
public:
    operatelog_Threads();
    // Waits for a line still being written, so the static pool can be destroyed at exit.
    ~operatelog_Threads() override;

    QString fileTag;
    QString logText;

protected:
    void run() override;
};

// Number of writers in the pool.
constexpr int kOperateLogWriters = 30;

// The single entry of the operation log; called on the GUI thread with a composed line.
// Tags that cannot be a file name (empty, ".", "..", path separators, \ / : * ? " < > |,
// control characters) are dropped without a file or a message.
void writeOperateLog(QString fileTag, QString line);

// Composes "[date][message][sourcePath:line:function][thread name]" with the current local time
// in "yyyy-MM-dd hh:mm:ss:zzz" and the object name of the calling thread.
QString composeOperateLogLine(QString message, QString sourcePath, int line, QString function);

// Paths of the normal and overtake files of a tag for the day of `when`; empty for a bad tag.
// Creates the log folder if missing.
QString operateLogFilePath(const QString &fileTag, const QDateTime &when, bool overtake = false);

// True when the tag can name a log file.
bool isValidOperateLogTag(const QString &fileTag);

// The clock behind every date of the log (file names and composed lines). nullptr restores the
// system clock; tests set their own to cross midnight without waiting for it.
using OperateLogClock = QDateTime (*)();
void setOperateLogClock(OperateLogClock clock);
QDateTime operateLogNow();

// Waits until no writer is busy (used at exit and by tests).
void waitOperateLogWriters();

// The mutex all writers hold while they append (exposed so tests can keep every writer busy).
class QMutex;
QMutex &operateLogMutex();
