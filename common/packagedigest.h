#pragma once

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <optional>

// The MD5 of a firmware package, computed off the calling thread as soon as the package is known,
// while the user is still asked, and handed out only for the file as it is when the user answers: a
// file written, truncated or replaced meanwhile is hashed again.
class PackageDigest : public QObject
{
    Q_OBJECT
public:
    // What changes with a file's contents, read without reading them.
    struct Stamp
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        static Stamp of(const QString &path);
        bool operator==(const Stamp &o) const;
        bool operator!=(const Stamp &o) const { return !(*this == o); }
    };
    // A hash computed ahead, with the file's stamp before and after it was read.
    struct Ahead
    {
        QString md5; // empty when the file could not be read
        QString error;
        Stamp before;
        Stamp after;
        qint64 startedNs = 0; // CLOCK_REALTIME, the clock of the file's times
    };
    // A file changed shortly before its hashing began may change again within the same time-stamp
    // tick without its times showing it (coarse kernel clocks; two seconds on FAT): such a file is
    // hashed again at the answer.
    static constexpr qint64 kSettledNs = 2000000000;

    // Whether `ahead` is the digest of the file whose stamp is `now`.
    static bool holds(const Ahead &ahead, const Stamp &now, qint64 settledNs = kSettledNs);
    // Reads the whole file in 1 MiB blocks; stops early (empty digest) once `job` is cancelled.
    static Ahead hash(const QString &path, const QFutureInterface<Ahead> &job);

    // Starts hashing `path` at once.
    explicit PackageDigest(const QString &path, QObject *parent = nullptr, qint64 settledNs = kSettledNs);
    // A hash still running is cancelled.
    ~PackageDigest() override;

    // The user has answered: the digest of the file as it is now. True, with md5(), when the digest
    // computed ahead holds already. Otherwise S_digest follows once: with the digest computed ahead if
    // it holds when it is done, else with the file hashed again.
    bool confirm();
    QString md5() const { return m_md5; }
    bool aheadDone() const { return m_ahead.has_value(); }
    // How many times the file has been read so far.
    int reads() const { return m_reads; }

signals:
    void S_digest(const QString &md5, const QString &error);

private:
    void aheadFinished();
    bool judge();
    void run(QFutureWatcher<Ahead> *watcher);

    QString m_path;
    qint64 m_settledNs;
    QFutureWatcher<Ahead> m_aheadWatcher;
    QFutureWatcher<Ahead> m_againWatcher;
    std::optional<Ahead> m_ahead;
    std::optional<Stamp> m_confirmed;
    QString m_md5;
    int m_reads = 0;
};
