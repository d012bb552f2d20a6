#pragma once

#include <QObject>
#include <QVariantMap>

#include "requestqueue.h"
#include "uisingleton.h"

class QNetworkAccessManager;
class QNetworkReply;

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
    QNetworkReply *startGet(const QString &type, const QString &url, bool isblocking, const QString &id);
    void startWaiting();

    QNetworkAccessManager *manager = nullptr;
    RequestQueue m_queue;
};
