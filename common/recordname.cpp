/*
 * Turns recording names into local download paths and matches player addresses against them.
 * freeTarget() reduces the name with fileName() first, then tests each candidate together with its
 * partialPath(), so an unfinished download keeps its name reserved.
 */
#include "recordname.h"

#include "deviceapi.h"
#include "downloadname.h"

#include <QFile>
#include <QFileInfo>

namespace RecordName {

QString fileName(const QString &name)
{
    return DownloadName::safe(name);
}

QString freeTarget(const QString &folder, const QString &name)
{
    const QString file = fileName(name);
    if (file.isEmpty())
        return QString();
    auto taken = [](const QString &path) { return QFile::exists(path) || QFile::exists(partialPath(path)); };
    QString path = folder + file;
    if (!taken(path))
        return path;
    // "clip.mp4" -> "clip (1).mp4"; a leading dot is part of the name, not a suffix.
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" becomes "a.tar (1).gz", and ".clip", with its dot at 0, becomes ".clip (1)".
    const QString base = dot > 0 ? file.left(dot) : file;
    const QString suffix = dot > 0 ? file.mid(dot) : QString();
    for (int n = 1;; ++n) {
        path = folder + base + QStringLiteral(" (%1)").arg(n) + suffix;
        if (!taken(path))
            return path;
    }
}

QString partialPath(const QString &target)
{
    return target + QStringLiteral(".part");
}

bool playsAt(const QString &url, const QString &ip, const QString &name)
{
    if (url.isEmpty() || name.isEmpty())
        return false;
    const QString encoded = DeviceApi::mediaUrl(ip, name);
    if (url == encoded)
        return true;
    const QString segment = DeviceApi::pathSegment(name);
    // Swaps the encoded segment at the end for the raw name: a segment "a%20b.mp4" loses its 9
    // characters and "a b.mp4" takes their place.
    return url == encoded.left(encoded.size() - segment.size()) + name;
}

} // namespace RecordName
