/*
 * Hashes a file on the global thread pool and accepts the early MD5 only while the file's stamps
 * still match what was read. The constructor starts the first read; its result and the stamp taken
 * by confirm() can come in either order, and whichever is second leads to judge(). That accepts
 * the early digest or starts a second read, whose outcome is emitted without another stamp
 * comparison.
 */
#include "packagedigest.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QThreadPool>

#include <sys/stat.h>
#include <time.h>

namespace {

constexpr qint64 kBlock = 1048576;

qint64 nanos(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 realtimeNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanos(now);
}

} // namespace

PackageDigest::Stamp PackageDigest::Stamp::of(const QString &path)
{
    Stamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeNs = nanos(st.st_mtim);
    s.ctimeNs = nanos(st.st_ctim);
    return s;
}

bool PackageDigest::Stamp::operator==(const Stamp &o) const
{
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs
        && ctimeNs == o.ctimeNs;
}

// The stamp must be the same before the read, after it and at the answer. With 2 s to settle, a
// read started at 10 s holds for a file last changed at 7 s, but not at 8 s, as the comparison is
// strict.
bool PackageDigest::holds(const Ahead &ahead, const Stamp &now, qint64 settledNs)
{
    if (ahead.md5.isEmpty() || !ahead.before.exists || ahead.before != ahead.after || ahead.after != now)
        return false;
    // A change within the tick of the last one would leave the times as they were.
    return qMax(ahead.before.ctimeNs, ahead.before.mtimeNs) < ahead.startedNs - settledNs;
}

PackageDigest::Ahead PackageDigest::hash(const QString &path, const QFutureInterface<Ahead> &job)
{
    Ahead a;
    a.startedNs = realtimeNs();
    a.before = Stamp::of(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        a.error = file.errorString();
        return a;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray block(int(kBlock), Qt::Uninitialized);
    for (;;) {
        if (job.isCanceled())
            return a;
        const qint64 n = file.read(block.data(), kBlock);
        if (n < 0) {
            a.error = file.errorString();
            return a;
        }
        if (n == 0)
            break;
        md5.addData(block.constData(), int(n));
    }
    a.after = Stamp::of(path);
    a.md5 = QString::fromLatin1(md5.result().toHex());
    return a;
}

PackageDigest::PackageDigest(const QString &path, QObject *parent, qint64 settledNs)
    : QObject(parent)
    , m_path(path)
    , m_settledNs(settledNs)
{
    // Connected before run() sets the future, so that a quick finish is not missed.
    connect(&m_aheadWatcher, &QFutureWatcher<Ahead>::finished, this, &PackageDigest::aheadFinished);
    connect(&m_againWatcher, &QFutureWatcher<Ahead>::finished, this, [this]() {
        const Ahead again = m_againWatcher.result();
        m_md5 = again.md5;
        emit S_digest(again.md5, again.error);
    });
    run(&m_aheadWatcher);
}

PackageDigest::~PackageDigest()
{
    m_aheadWatcher.cancel();
    m_againWatcher.cancel();
}

void PackageDigest::run(QFutureWatcher<Ahead> *watcher)
{
    ++m_reads;
    QFutureInterface<Ahead> job;
    job.reportStarted();
    watcher->setFuture(job.future());
    // The destructor cancels without waiting, so the job can outlive this object: it works on a
    // copy of the path and never touches members.
    const QString path = m_path;
    QThreadPool::globalInstance()->start([job, path]() mutable {
        const Ahead result = hash(path, job);
        job.reportResult(result);
        job.reportFinished();
    });
}

void PackageDigest::aheadFinished()
{
    // A cancelled job may have stored no result, and result() needs one.
    if (m_aheadWatcher.isCanceled() || m_aheadWatcher.future().resultCount() < 1)
        return;
    m_ahead = m_aheadWatcher.result();
    if (m_confirmed && judge())
        emit S_digest(m_md5, QString());
}

bool PackageDigest::confirm()
{
    if (m_confirmed)
        return !m_md5.isEmpty();
    // Stamped even while the first read is running, so aheadFinished() later judges against the
    // file as it was at the answer.
    m_confirmed = Stamp::of(m_path);
    return m_ahead && judge();
}

bool PackageDigest::judge()
{
    if (holds(*m_ahead, *m_confirmed, m_settledNs)) {
        m_md5 = m_ahead->md5;
        return true;
    }
    if (!m_ahead->md5.isEmpty())
        qDebug().noquote() << "固件包在确认前已改变或刚写入, 重新计算 MD5 " << m_path;
    // A failed first read also ends here, its digest being empty; the second read then supplies
    // the digest or the error.
    run(&m_againWatcher);
    return false;
}
