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
    enum class Urgency : uchar { Low = 0, Normal = 1, Critical = 2 };

    explicit DesktopNotifier(QObject *parent = nullptr);
    // `body` is plain text: it is escaped for a service that reads markup in bodies.
    void notify(const QString &summary, const QString &body, Urgency urgency = Urgency::Normal);

    // The body as a service with "body-markup" must be sent it to show `text` as it is.
    static QString markupEscaped(const QString &text);

signals:
    void S_unavailable(QString summary, QString body);

private:
    void send(const QString &summary, const QString &body, Urgency urgency);

    enum class Markup { Unknown, Asking, Yes, No };
    Markup m_markup = Markup::Unknown;
    struct Pending
    {
        QString summary, body;
        Urgency urgency;
    };
    QList<Pending> m_waiting; // notices held while the service's capabilities are asked
};
