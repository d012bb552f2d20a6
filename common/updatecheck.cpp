/*
 * Builds the addresses of the update descriptors, reads versions, links and digests out of them,
 * and checks a downloaded package before it is installed. A package's SHA-256 is written to a file
 * beside it by writeDigestRecord, and handOffRefusal later hashes the package again and compares.
 * The record must therefore be written before the hand-off is asked for, or the package is
 * refused. Nothing is kept in memory between calls; failures mostly come back as an empty text or
 * false.
 */
#include "updatecheck.h"

#include "jsonutil.h"

#include <QCryptographicHash>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace UpdateCheck {

namespace {

const qint64 kBlock = 1048576;

// An empty result can only mean failure, since even a file of no bytes has a digest; callers rely
// on this.
QString fileDigest(const QString &path, QCryptographicHash::Algorithm algorithm, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    QCryptographicHash hash(algorithm);
    // Read until the end the read itself reports: a failed read gives no digest rather than that of
    // the part read so far, and a file that tells no size (/proc) is read whole.
    QByteArray block(int(kBlock), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), kBlock);
        if (n < 0) {
            if (error)
                *error = file.errorString();
            return QString();
        }
        if (n == 0)
            break;
        hash.addData(block.constData(), int(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Three or four parts become four; empty for any other count.
QStringList fourParts(const QString &version)
{
    // "1.2.3" becomes 1, 2, 3, 0, while "1.2" gives an empty list. Empty parts are kept, so "1..3"
    // still counts as three.
    QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() == 3)
        parts.append(QStringLiteral("0"));
    return parts.size() == 4 ? parts : QStringList();
}

} // namespace

QString ownVersion()
{
    return QStringLiteral("1.0.0.10");
}

QString appDescriptorPath()
{
    return QStringLiteral("/wp-content/uploads/config/update_Corvane.json");
}

QString firmwareDescriptorPath()
{
    return QStringLiteral("/wp-content/uploads/config/update_MIREL.json");
}

QString updateHost()
{
    return qEnvironmentVariable("CORVANE_UPDATE_HOST").trimmed();
}

QString descriptorUrl(const QString &path)
{
    const QString host = updateHost();
    if (host.isEmpty())
        return QString();
    // A host that would change what the address means (a path, user part or query) is refused.
    const QUrl url(QStringLiteral("https://") + host + path, QUrl::StrictMode);
    // Comparing the parsed path with the one asked for catches a host value that brings its own:
    // "host/x" would give "/x" followed by the path. A port passes all the tests.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.path() != path || url.hasQuery()
        || url.hasFragment())
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

bool isNewer(const QString &latest, const QString &own)
{
    const QStringList a = fourParts(latest);
    const QStringList b = fourParts(own);
    if (a.isEmpty() || b.isEmpty())
        return false;
    for (int i = 0; i < 4; ++i) {
        // A part that is no number counts 0 (toLongLong gives 0 then).
        const qlonglong x = a.at(i).toLongLong();
        const qlonglong y = b.at(i).toLongLong();
        if (x != y)
            return x > y;
    }
    return false;
}

AppUpdate appUpdate(const QString &body)
{
    // A level missing from the body reads as an empty map, so the fields come out as empty texts
    // and the caller has to test for them.
    const QVariantMap entry
        = jsonToMap(body).value(QStringLiteral("updates")).toMap().value(QStringLiteral("linux")).toMap();
    return { entry.value(QStringLiteral("latest-version")).toString(),
        entry.value(QStringLiteral("download-url")).toString() };
}

FirmwareUpdate firmwareUpdate(const QString &body)
{
    const QVariantMap updates = jsonToMap(body).value(QStringLiteral("updates")).toMap();
    return { updates.value(QStringLiteral("MD5")).toString(),
        updates.value(QStringLiteral("download-url")).toString() };
}

QString packageName(const QString &url)
{
    // Escapes are decoded before the split, so an encoded slash separates too: "a%2Fb.deb" gives
    // "b.deb". An address ending in a slash gives an empty name, refused below.
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    const QString name = path.section(QLatin1Char('/'), -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('\\')))
        return QString();
    return name;
}

QString baseName(const QString &path)
{
    return QFileInfo(path).baseName();
}

QString fileMd5(const QString &path, QString *error)
{
    return fileDigest(path, QCryptographicHash::Md5, error);
}

QString fileSha256(const QString &path, QString *error)
{
    return fileDigest(path, QCryptographicHash::Sha256, error);
}

QString digestRecordPath(const QString &packagePath)
{
    return packagePath + QStringLiteral(".sha256");
}

bool writeDigestRecord(const QString &packagePath)
{
    // Hashed before the record is opened: a package that cannot be read leaves an existing record
    // as it was instead of truncating it.
    const QString digest = fileSha256(packagePath);
    if (digest.isEmpty())
        return false;
    QFile record(digestRecordPath(packagePath));
    if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return record.write(digest.toLatin1() + '\n') > 0;
}

bool digestRecordMatches(const QString &packagePath)
{
    QFile record(digestRecordPath(packagePath));
    if (!record.open(QIODevice::ReadOnly))
        return false;
    const QString recorded = QString::fromLatin1(record.readAll()).trimmed();
    // The test for an empty record is needed because fileSha256 gives an empty text for an
    // unreadable package, and two empty texts would count as a match.
    return !recorded.isEmpty() && recorded == fileSha256(packagePath);
}

QString updaterProgram(const QString &appDir)
{
    return appDir + QStringLiteral("/corvane-updater");
}

QStringList updaterArguments(const QString &packagePath)
{
    return { QStringLiteral("corvane"), packagePath, ownVersion() };
}

QString handOffRefusal(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // A .deb is an ar archive whose first member is "debian-binary".
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(21) : QByteArray();
    // The 21 bytes are the 8 of the archive mark with its line feed and the 13 of the member name.
    // A shorter file, or one that cannot be opened, fails the comparison. This cheap test comes
    // before the digest, which reads the whole package.
    if (!path.endsWith(QLatin1String(".deb")) || head != QByteArrayLiteral("!<arch>\ndebian-binary"))
        return QCoreApplication::translate("Corvane", "升级包不是Debian软件包,未安装: %1").arg(name);
    if (!digestRecordMatches(path))
        return QCoreApplication::translate("Corvane", "升级包在下载后被改变,未安装: %1").arg(name);
    return QString();
}

} // namespace UpdateCheck
