#pragma once

#include <QStringList>
#include <QThread>
#include <QVariantMap>


// Finds the hosts that answer ICMP echo by running fping. "findDevice": sweeps the /24 of every
// local IPv4 address (and 169.254.0.0/16 for a link-local one) for the whole run of the program,
// reporting each batch of live addresses. "refreshDevice": pings the given addresses once,
// reports those that answered and ends. The object deletes itself when run() returns.
class Magic_Thread : public QThread
{
    Q_OBJECT
public:
    explicit Magic_Thread(QObject *parent = nullptr);
    ~Magic_Thread() override;

    void findDevice();
    void refreshDevice(QStringList ips);

    // Local addresses whose sweep has been started (discovery mode; only grows).
    QStringList scanned;

signals:
    void S_findDeviceIP(QStringList ips);
    void S_refreshDeviceIP(QStringList ips);

protected:
    void run() override;

private:
    void discover();
    void startNewSweeps();
    void refresh();
    void runFping(QStringList args, QVariantMap props);

    QString m_program;
    QObject *m_context = nullptr; // lives on the scanner thread while run() executes
};
