#pragma once

#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QQueue>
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
    // One read of the host has ended: its connection goes to the next read waiting for it.
    void sendNext(const QString &host);

    QNetworkAccessManager *manager = nullptr;
    QHash<QString, int> m_inFlight;
    QHash<QString, QQueue<PendingRead>> m_waiting;
};
