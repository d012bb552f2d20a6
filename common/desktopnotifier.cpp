#include "desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The installed desktop entry and icon name.
const QString kAppId = QStringLiteral("org.corvane.Corvane");
constexpr int kExpireMs = 10000;
constexpr int kCallTimeoutMs = 5000;
} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{
}

QString DesktopNotifier::markupEscaped(const QString &text)
{
    // The markup subset is XML: these three make every text literal (quotes need no escape in
    // element content).
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

void DesktopNotifier::notify(const QString &summary, const QString &body, Urgency urgency)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            this, [this, summary, body] { emit S_unavailable(summary, body); }, Qt::QueuedConnection);
        return;
    }
    if (m_markup == Markup::Yes || m_markup == Markup::No) {
        send(summary, body, urgency);
        return;
    }
    // Whether bodies are read as markup is the service's to say; asked once, before the first notice.
    m_waiting << Pending { summary, body, urgency };
    if (m_markup == Markup::Asking)
        return;
    m_markup = Markup::Asking;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        const QDBusPendingReply<QStringList> reply = *watcher;
        watcher->deleteLater();
        const QList<Pending> waiting = m_waiting;
        m_waiting.clear();
        if (reply.isError()) {
            m_markup = Markup::Unknown; // asked again with the next notice: the service may come later
            for (const Pending &p : waiting)
                emit S_unavailable(p.summary, p.body);
            return;
        }
        m_markup = reply.value().contains(QStringLiteral("body-markup")) ? Markup::Yes : Markup::No;
        for (const Pending &p : waiting)
            send(p.summary, p.body, p.urgency);
    });
}

void DesktopNotifier::send(const QString &summary, const QString &body, Urgency urgency)
{
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kAppId);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgency)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << QStringLiteral("Corvane") << 0u << kAppId << summary
         << (m_markup == Markup::Yes ? markupEscaped(body) : body) << QStringList() << hints << kExpireMs;
    // Asynchronous: a notification daemon that hangs must not hold up the window.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, summary, body] {
        if (watcher->isError()) {
            m_markup = Markup::Unknown; // the service is gone; a new one may read bodies otherwise
            emit S_unavailable(summary, body);
        }
        watcher->deleteLater();
    });
}
