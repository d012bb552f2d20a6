#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// One writer of the operation log's fixed pool. A writer holds one line at a time: give() hands it
// fileTag and logText, and the writer appends the line to the normal file and is free again. The
// thread is started with the first line (QThread::LowPriority) and then waits for the next one:
// starting a thread per line cost the GUI thread more than composing the line.
class operatelog_Threads : public QThread
{
    Q_OBJECT
public:
    operatelog_Threads();
    // Writes a line still held, then ends the thread, so the static pool can be destroyed at exit.
    ~operatelog_Threads() override;

    // True from give() until the line is written.
    bool isBusy() const { return m_busy.load(); }
    void give(const QString &tag, const QString &text);
    // Returns once the writer holds no line.
    void waitIdle();

    QString fileTag;
    QString logText;

protected:
    void run() override;

private:
    void writeLine(); // appends logText to the normal file of fileTag

    QMutex m_lock; // guards fileTag, logText and m_stop between the GUI thread and the writer
    QWaitCondition m_work;
    QWaitCondition m_idle;
    std::atomic<bool> m_busy { false };
    bool m_stop = false;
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
QMutex &operateLogMutex();
