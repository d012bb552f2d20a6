#pragma once

#include <QObject>
#include <QString>

// Desktop notifications through org.freedesktop.Notifications on the session bus. When no such
// service answers (no session bus, no notification daemon), S_unavailable carries the notice so that
// the window can show it itself.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    void notify(const QString &summary, const QString &body);

signals:
    void S_unavailable(QString summary, QString body);
};
