// A notification service for tests: owns org.freedesktop.Notifications on the session bus given
// by DBUS_SESSION_BUS_ADDRESS and appends every Notify call as a JSON line (app, icon, summary, body,
// the hints "desktop-entry" and "urgency", time) to the file named by argv[1]. It reads markup in
// bodies, as dunst and the desktops' own services do. Prints "ready" once the name is owned.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QVariantMap>

class Notifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Notifications(const QString &file)
        : m_file(file)
    {
    }

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces)
        Q_UNUSED(actions)
        Q_UNUSED(timeout)
        QFile f(m_file);
        if (f.open(QIODevice::Append)) {
            const QVariant urgency = hints.value(QStringLiteral("urgency"));
            const QJsonObject o { { "app", app }, { "icon", icon }, { "summary", summary }, { "body", body },
                { "desktop-entry", hints.value(QStringLiteral("desktop-entry")).toString() },
                // Only a byte is an urgency; anything else is written down as -1.
                { "urgency", urgency.userType() == QMetaType::UChar ? int(urgency.value<uchar>()) : -1 },
                { "time", QDateTime::currentMSecsSinceEpoch() } };
            f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        }
        return ++m_id;
    }
    QStringList GetCapabilities() { return { QStringLiteral("body"), QStringLiteral("body-markup") }; }

private:
    QString m_file;
    uint m_id = 0;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QDBusConnection bus = QDBusConnection::sessionBus();
    Notifications service(QString::fromLocal8Bit(argv[1]));
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        QTextStream(stderr) << "fakenotifyd: " << bus.lastError().message() << "\n";
        return 1;
    }
    QTextStream(stdout) << "ready\n" << Qt::flush;
    return app.exec();
}

#include "fakenotifyd.moc"
