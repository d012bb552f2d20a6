/*
 * Asks the file manager over D-Bus to select the file and opens its folder instead, at once
 * without a bus or later from the watcher when the call fails.
 */
#include "showinfolder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace ShowInFolder {

void show(const QString &file)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString() } << QString();
    // Asynchronous: a file manager that is slow to start must not hold the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    // Runs after show has returned, hence the folder is captured by value. The watcher has no
    // parent, so it must delete itself here. No answer within 10000 ms also arrives as an error.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher *w) {
        if (w->isError())
            QDesktopServices::openUrl(folder);
        w->deleteLater();
    });
}

} // namespace ShowInFolder
