/*
 * Looks up the per-user root afresh on each call, keeping nothing between calls, then appends the
 * folder names to it one by one.
 */
#include "userfolder.h"

#include <QDir>
#include <QStandardPaths>

QString perUserRoot()
{
    QString root = qEnvironmentVariable("APPDATA").replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return root;
}

QString corvaneUserDir(const QString &subPath)
{
    QString path = QStringLiteral("%1/%2").arg(perUserRoot(), QStringLiteral("Corvane"));
    QDir().mkpath(path);
    if (!subPath.isEmpty()) {
        for (const QString &piece : subPath.split(QLatin1Char('/'))) {
            path += QLatin1Char('/') + piece;
            QDir().mkpath(path);
        }
    }
    // A subPath of "a/" splits into "a" and an empty piece, so the path already ends in "/" here
    // and must not get a second.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}
