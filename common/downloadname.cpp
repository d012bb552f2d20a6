/*
 * Reduces a name from outside to its last path component and finds an unused path for it; the
 * search only tests for existing files and creates none.
 */
#include "downloadname.h"

#include <QFile>
#include <QFileInfo>

namespace DownloadName {

QString safe(const QString &name)
{
    // Without a separator both searches give -1, so mid(0) below keeps the whole name.
    const int cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString last = name.mid(cut + 1);
    if (last == QLatin1String(".") || last == QLatin1String(".."))
        return QString();
    return last;
}

QString fromContentDisposition(const QByteArray &header)
{
    const QString text = QString::fromUtf8(header);
    const QString key = QStringLiteral("filename=");
    const int at = text.indexOf(key);
    if (at < 0)
        return QString();
    QString name = text.mid(at + key.size());
    // Without a ";" indexOf gives -1, and left(-1) keeps the whole rest.
    name = name.left(name.indexOf(QLatin1Char(';'))).trimmed().remove(QLatin1Char('"'));
    return safe(name);
}

QString firstFree(const QString &savePath, const QString &name)
{
    const QFileInfo info(name);
    const QString prefix = savePath + info.completeBaseName();
    const QString suffix = QLatin1Char('.') + info.suffix();
    QString path = prefix + suffix;
    // The number goes before the last suffix: a taken a.tar.gz gives a.tar0.gz, then a.tar1.gz.
    for (int n = 0; QFile::exists(path); ++n)
        path = prefix + QString::number(n) + suffix;
    return path;
}

} // namespace DownloadName
