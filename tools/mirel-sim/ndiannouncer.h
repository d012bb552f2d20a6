#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include "devicestore.h"

class AvahiQtPoll;
class QTimer;
struct AvahiClient;

// Announces each simulated encoder's NDI source ("DEVICE NAME (NDI NAME)", type "_ndi._tcp",
// port 5961, under a host name of its own that resolves to its address) through the mDNS daemon
// on the system bus while its NDI output is on, and the foreign sources added from the control
// channel. It follows the devices' state: a save of a new name changes the announcement. A name
// another announcement already holds is renamed as mDNS stacks do ("NAME #2").
class NdiAnnouncer : public QObject
{
    Q_OBJECT

public:
    explicit NdiAnnouncer(DeviceStore *store, QObject *parent = nullptr);
    ~NdiAnnouncer() override;

    void start();
    // A source with no device behind it; empty address: 10.77.0.250.
    QString addForeign(const QString &name, const QString &address, int port);
    QString removeForeign(const QString &name);
    // COUNT foreign sources "BENCH-PC-<n> (Source <n>)", for the benchmark.
    QString addForeignMany(int count);
    // "ok", then one line per announcement: its published name and address.
    QString list() const;

    struct Announcement;
    friend struct NdiAnnouncerCallbacks;

private:
    void connectClient();
    void dropClient();
    void sync();
    void apply(Announcement *a);
    void publish(Announcement *a);

    DeviceStore *m_store;
    AvahiQtPoll *m_poll;
    AvahiClient *m_client = nullptr;
    bool m_running = false;
    QTimer *m_timer;
    QHash<QString, Announcement *> m_announcements; // "device:<index>" or "foreign:<name>"
    int m_foreignHosts = 0;
};
