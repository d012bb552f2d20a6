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
// ("type", "id", "deviceip", "body"; an empty body means failure, and "timedout" is true where the
// read ran out of time), blocking reads, and downloads.
// Reads are handed to Qt, and their maps emitted, a few milliseconds' worth per turn of the event
// loop: a burst of them never holds the window.
class Magic_Http : public QObject, public UISingleton<Magic_Http>
{
    Q_OBJECT
public:
    explicit Magic_Http(QObject *parent = nullptr);

    // `timeoutMs`: how long the read may go without data; 0 for the engine's 2 s.
    QString get(QString type, QString url, bool isblocking, int timeoutMs = 0);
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
        bool probe = false; // a discovery probe of an address that may not answer at all
    };
    // Takes the read's place (its host's connection, an open file) and queues its hand-over to Qt.
    void queueSend(const PendingRead &read);
    // Hands queued reads to Qt for one slice of time; the rest wait for the next turn.
    void sendSlice();
    void send(const PendingRead &read);
    // One read of the host has ended: its place goes to the next reads waiting for one.
    void sendNext(const QString &host, bool probe, bool leftOpen);
    bool canSend(const PendingRead &read) const;
    void sendWaiting();
    void closeProbeConnections();
    // Takes what the reply brought, ends a blocking read's wait and queues the rest.
    void finish(QNetworkReply *reply);
    void postDelivery();
    // Emits the queued reply maps and logs the answers, for one slice of time.
    void deliverSlice();

    QNetworkAccessManager *manager = nullptr;
    // Probes go through a manager of their own: Qt leaves the connection attempt of a read that
    // timed out open (for minutes, to an address where nothing answers) until its connections are
    // cleared, which is done when no probe is in flight and one may have left an attempt open.
    QNetworkAccessManager *m_probeManager = nullptr;
    QHash<QString, int> m_inFlight;
    int m_total = 0; // reads in flight plus probes whose connection attempt may still be open
    int m_probesInFlight = 0;
    int m_probesLeft = 0; // probes that ended but may have left their connection attempt open
    bool m_closing = false;
    int m_limit = 0;
    // Reads waiting for a place: the window's own reads first, then the discovery probes.
    QList<PendingRead> m_waiting[2];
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
