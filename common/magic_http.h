#pragma once

#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QVariantMap>

#include "uisingleton.h"

class QEventLoop;
class QNetworkAccessManager;

// The program's own HTTP client: asynchronous reads answered by S_finished with a reply map
// ("type", "id", "deviceip", "body"; an empty body means failure), blocking reads, and downloads.
class Magic_Http : public QObject, public UISingleton<Magic_Http>
{
    Q_OBJECT
public:
    explicit Magic_Http(QObject *parent = nullptr);

    QString get(QString type, QString url, bool isblocking);
    QString downloadFile(QString url, QString savePath);
    QString downloadFileMd5(QString url, QString savePath, QString md5);

    // The most reads handed to Qt at once over all hosts: each holds a socket, and the process's
    // limit of open files (RLIMIT_NOFILE) is shared with everything else it does.
    static int readLimit();

signals:
    void S_finished(QVariantMap map);

public slots:
    void R_finished();

private:
    struct PendingRead
    {
        QNetworkRequest request;
        QString type;
        bool blocking = false;
        QString id;
        QEventLoop *loop = nullptr;
    };
    void send(const PendingRead &read);
    // One read of the host has ended: its place goes to the next reads waiting for one.
    void sendNext(const QString &host);
    bool canSend(const QString &host) const;

    QNetworkAccessManager *manager = nullptr;
    QHash<QString, int> m_inFlight;
    int m_total = 0; // reads handed to Qt
    int m_limit = 0;
    // Reads waiting for a place: the window's own reads first, then the discovery probes.
    QList<PendingRead> m_waiting[2];
};
