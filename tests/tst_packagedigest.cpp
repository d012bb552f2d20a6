/*
 * Checks when an MD5 computed ahead of need may still be given as a file's digest. One table test
 * feeds hand-made stamps to PackageDigest::holds(), changing one thing per row. The other runs a
 * real PackageDigest on a temporary file, changes the file between aheadDone() and confirm(), and
 * compares the answer with an MD5 taken directly. The number of reads and of signals shows which
 * way the answer came.
 */
#include <QtTest>

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <time.h>

#include "packagedigest.h"

namespace {

using Stamp = PackageDigest::Stamp;

// A package given the test's own settling time (the default would make every fresh file unsettled).
constexpr qint64 kSettledNs = 50000000;

// Wall clock time since the epoch, so that it can be subtracted from file times.
qint64 realtimeNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Truncates in place, so a second call on the same path keeps the inode, unlike the rename in the
// "replace" case.
bool write(const QString &path, char seed, int size = 3 * 1048576 + 17)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes(size, '\0');
    // Two seeds differ at every byte, so files of equal size get different digests. The shift
    // moves the pattern on by one every 2048 bytes; without it the content would repeat every 256.
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + (i >> 11));
    return f.write(bytes) == size;
}

QString md5Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
}

// The file's last change lies further back than the settling time.
bool settled(const QString &path)
{
    const Stamp s = Stamp::of(path);
    // The later of the two times counts, and twice 50 ms leaves a margin before hashing starts.
    return s.exists && realtimeNs() - qMax(s.ctimeNs, s.mtimeNs) > 2 * kSettledNs;
}

} // namespace

class tst_packagedigest : public QObject
{
    Q_OBJECT

private slots:
    void holds_data();
    void holds();
    void answerTakesTheFileAsItIsThen_data();
    void answerTakesTheFileAsItIsThen();
};

void tst_packagedigest::holds_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("holds");
    QTest::newRow("unchanged") << "" << true;
    QTest::newRow("no digest") << "md5" << false;
    // Here `before` and `now` agree, so only the stamp taken after hashing can reveal the change.
    QTest::newRow("written while hashed") << "after.size" << false;
    QTest::newRow("written since, same size") << "now.mtime" << false;
    QTest::newRow("status changed since") << "now.ctime" << false;
    QTest::newRow("replaced since") << "now.inode" << false;
    QTest::newRow("moved to another file system") << "now.device" << false;
    QTest::newRow("gone since") << "now.gone" << false;
    // All three stamps agree; the change time lies one nanosecond inside the settling time, which
    // alone must refuse the digest.
    QTest::newRow("changed just before the hash began") << "recent" << false;
}

void tst_packagedigest::holds()
{
    QFETCH(QString, change);
    QFETCH(bool, holds);
    PackageDigest::Ahead a;
    a.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    a.startedNs = 1700000000LL * 1000000000;
    a.before.exists = true;
    a.before.device = 2049;
    a.before.inode = 77;
    a.before.size = 1000;
    a.before.mtimeNs = a.startedNs - 10LL * 1000000000;
    a.before.ctimeNs = a.before.mtimeNs;
    a.after = a.before;
    Stamp now = a.before;
    if (change == QLatin1String("md5"))
        a.md5.clear();
    else if (change == QLatin1String("after.size"))
        a.after.size += 1;
    else if (change == QLatin1String("now.mtime"))
        now.mtimeNs += 1;
    else if (change == QLatin1String("now.ctime"))
        now.ctimeNs += 1;
    else if (change == QLatin1String("now.inode"))
        now.inode += 1;
    else if (change == QLatin1String("now.device"))
        now.device += 1;
    else if (change == QLatin1String("now.gone"))
        now = Stamp();
    else if (change == QLatin1String("recent"))
        a.before.ctimeNs = a.after.ctimeNs = now.ctimeNs = a.startedNs - PackageDigest::kSettledNs + 1;
    QCOMPARE(PackageDigest::holds(a, now), holds);
}

void tst_packagedigest::answerTakesTheFileAsItIsThen_data()
{
    QTest::addColumn<QString>("change"); // made once the digest computed ahead is done
    QTest::addColumn<bool>("settle"); // the file's last change lies back before hashing
    QTest::addColumn<bool>("atOnce"); // confirm() has the digest
    QTest::addColumn<int>("reads");
    QTest::newRow("unchanged") << "" << true << true << 1;
    // The content never changes here: the fresh file is unsettled under the default time, so it is
    // read again.
    QTest::newRow("written just before") << "" << false << false << 2;
    QTest::newRow("rewritten, same size") << "rewrite" << true << false << 2;
    QTest::newRow("replaced by another file") << "replace" << true << false << 2;
    // The attempt to read the missing file counts as the second read.
    QTest::newRow("removed") << "remove" << true << false << 2;
}

void tst_packagedigest::answerTakesTheFileAsItIsThen()
{
    QFETCH(QString, change);
    QFETCH(bool, settle);
    QFETCH(bool, atOnce);
    QFETCH(int, reads);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MIREL_2612240.dat"));
    QVERIFY(write(path, 1));
    if (settle)
        QTRY_VERIFY_WITH_TIMEOUT(settled(path), 5000);

    PackageDigest digest(path, nullptr, settle ? kSettledNs : PackageDigest::kSettledNs);
    QSignalSpy spy(&digest, &PackageDigest::S_digest);
    // Changing the file before this point would race with the first hash and make the read count
    // uncertain.
    QTRY_VERIFY(digest.aheadDone());
    if (change == QLatin1String("rewrite")) {
        QVERIFY(write(path, 2));
    } else if (change == QLatin1String("replace")) {
        const QString other = dir.filePath(QStringLiteral("other.dat"));
        QVERIFY(write(other, 3));
        // rename() replaces an existing target, which QFile::rename() refuses to do.
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(path));
    }
    const QString expected = md5Of(path); // empty once removed

    QCOMPARE(digest.confirm(), atOnce);
    if (atOnce) {
        QCOMPARE(digest.md5(), expected);
    } else {
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), expected);
        // Exactly one of digest and reason is empty: for a removed file `expected` is empty, so a
        // reason must be given.
        QCOMPARE(spy.at(0).at(1).toString().isEmpty(), !expected.isEmpty()); // the reason when unread
        QCOMPARE(digest.md5(), expected);
    }
    QCOMPARE(digest.reads(), reads);
    // Lets pending events run, so that a surplus queued signal would be counted below.
    QTest::qWait(0);
    QCOMPARE(spy.count(), atOnce ? 0 : 1); // told once, and not when known at once
}

QTEST_GUILESS_MAIN(tst_packagedigest)
#include "tst_packagedigest.moc"
