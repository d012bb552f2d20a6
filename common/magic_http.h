#pragma once

#include <QHash>
#include <QNetworkRequest>
#include <QObject>
#include <QQueue>
#include <QTimer>
#include <QVariantMap>

#include "uisingleton.h"

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

// The program's own HTTP client: asynchronous reads answered by S_finished with a reply map
// ("type", "id", "deviceip", "body"; an empty body means failure), blocking reads, and downloads.
// Reads are handed to Qt, and their maps emitted, a few milliseconds' worth per turn of the event
// loop: a burst of them never holds the window.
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
    // Takes one of the host's connections for the read and queues its hand-over to Qt.
    void queueSend(const PendingRead &read);
    // Hands queued reads to Qt for one slice of time; the rest wait for the next turn.
    void sendSlice();
    void send(const PendingRead &read);
    // One read of the host has ended: its connection goes to the next read waiting for it.
    void sendNext(const QString &host);
    // Takes what the reply brought, ends a blocking read's wait and queues the rest.
    void finish(QNetworkReply *reply);
    void postDelivery();
    // Emits the queued reply maps and logs the answers, for one slice of time.
    void deliverSlice();

    QNetworkAccessManager *manager = nullptr;
    QHash<QString, int> m_inFlight;
    QHash<QString, QQueue<PendingRead>> m_waiting;
    QQueue<PendingRead> m_outgoing;
    QTimer m_sendTimer;
    struct Finished
    {
        QVariantMap map; // empty for a blocking read
        QString id;
        QString host;
        QString url;
        QString body;
    };
    QQueue<Finished> m_finished;
    bool m_deliveryPosted = false;
};
