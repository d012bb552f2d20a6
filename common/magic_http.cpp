#include "magic_http.h"

#include "downloadname.h"
#include "operatelogline.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUuid>

namespace {

const int kTransferTimeoutMs = 2000;
// Asynchronous reads on the wire at once: as many connections per device as the network access
// manager opens to one host, and a bound for all, so that the GUI thread takes in every answer well
// within the time-out even when a whole fleet is read at once.
const int kConnectionsPerHost = 6;
const int kReadsInFlight = 512;
const qint64 kHashChunk = 1048576;
const QString kLogSource = QStringLiteral("..\\..\\tools\\corvane_app\\common\\magic_http");
const QString kLogFunction = QStringLiteral("Magic_Http::R_finished");
// The devices and the update server expect this header text as it is, misspelling included.
const QByteArray kContentType = QByteArrayLiteral("application/xhtml+xml;chatset=utf-8");

const char *kType = "type";
const char *kIsBlocking = "isblocking";
const char *kId = "id";
const char *kEventLoop = "eventLoop";
const char *kBody = "body";
const char *kSavePath = "savePath";
const char *kFilePath = "filepath";
const char *kQueueHost = "queueHost"; // the host whose connection the read holds

bool isRedirect(int status)
{
    switch (status) {
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

// Lower-case hexadecimal MD5 of a file, read 1 MiB at a time; empty when it cannot be opened.
QString fileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kHashChunk);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// An existing file with the wanted MD5 is kept; any other file of that path is removed.
bool keepIfMd5(const QString &path, const QString &md5)
{
    if (!QFile::exists(path))
        return false;
    const QString digest = fileMd5(path);
    if (!digest.isEmpty() && digest == md5)
        return true;
    QFile::remove(path);
    return false;
}

QNetworkRequest downloadRequest(const QString &url)
{
    QNetworkRequest request { QUrl(url) };
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// The common part of both downloads' save step: false when the reply carries nothing to save.
bool replyHasContent(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "下载错误 " << reply->url().toEncoded() << reply->errorString();
        return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect(status)) {
        qDebug().noquote() << "下载请求 重定向 " << reply->url().toEncoded() << status;
        return false;
    }
    return true;
}

bool writeBody(QNetworkReply *reply, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug().noquote() << "下载文件打开失败 " << file.errorString() << path;
        return false;
    }
    file.write(reply->readAll());
    return true;
}

} // namespace

Magic_Http::Magic_Http(QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
    , m_queue(kConnectionsPerHost, kReadsInFlight)
{
    manager->setTransferTimeout(kTransferTimeoutMs);
}

QString Magic_Http::get(QString type, QString url, bool isblocking)
{
    if (isblocking) {
        // The caller waits for this one: it goes out at once.
        QNetworkReply *reply = startGet(type, url, true, QString());
        m_queue.started(reply->property(kQueueHost).toString());
        QEventLoop loop;
        reply->setProperty(kEventLoop, QVariant::fromValue<QObject *>(&loop));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return loop.property(kBody).toString();
    }
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    m_queue.push(QUrl::fromEncoded(url.toUtf8()).host(), QVariantList { type, url, id });
    startWaiting();
    return id;
}

QNetworkReply *Magic_Http::startGet(const QString &type, const QString &url, bool isblocking, const QString &id)
{
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, kContentType);
    request.setTransferTimeout(kTransferTimeoutMs);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::AnyProtocol);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);

    QNetworkReply *reply = manager->get(request);
    reply->setProperty(kType, type);
    reply->setProperty(kIsBlocking, isblocking);
    reply->setProperty(kQueueHost, request.url().host());
    if (!isblocking)
        reply->setProperty(kId, id);
    connect(reply, &QNetworkReply::finished, this, &Magic_Http::R_finished);
    return reply;
}

void Magic_Http::startWaiting()
{
    QString host;
    QVariant waiting;
    while (m_queue.take(&host, &waiting)) {
        const QVariantList r = waiting.toList();
        startGet(r.at(0).toString(), r.at(1).toString(), false, r.at(2).toString());
    }
}

void Magic_Http::R_finished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    QString body;
    if (reply->error() == QNetworkReply::NoError)
        body = QString::fromUtf8(reply->readAll());
    const QString id = reply->property(kId).toString();
    const QString host = reply->url().host();
    // Its connection is free for the next waiting read before anyone hears of this one.
    const QVariant queueHost = reply->property(kQueueHost);
    if (queueHost.isValid()) {
        reply->setProperty(kQueueHost, QVariant());
        m_queue.finished(queueHost.toString());
        startWaiting();
    }

    if (reply->property(kIsBlocking).toBool()) {
        if (auto *loop = qobject_cast<QEventLoop *>(reply->property(kEventLoop).value<QObject *>())) {
            loop->setProperty(kBody, body);
            loop->quit();
        }
    } else {
        QVariantMap map;
        map.insert(QStringLiteral("type"), reply->property(kType).toString());
        map.insert(QStringLiteral("id"), id);
        map.insert(QStringLiteral("deviceip"), host);
        map.insert(QStringLiteral("body"), body);
        emit S_finished(map);
    }

    if (!body.isEmpty()) {
        const QString tag = QStringLiteral("http-") + host;
        logOperateLine(
            tag, id + QStringLiteral("  http请求 ") + reply->url().toString(), kLogSource, 346, kLogFunction);
        logOperateLine(tag, id + QStringLiteral("  http请求结果 ") + body, kLogSource, 347, kLogFunction);
    }
    reply->deleteLater();
}

QString Magic_Http::downloadFile(QString url, QString savePath)
{
    QNetworkAccessManager local;
    QEventLoop loop;
    QString result;
    QNetworkReply *reply = local.get(downloadRequest(url));
    reply->setProperty(kSavePath, savePath);

    connect(&local, &QNetworkAccessManager::finished, &loop, [&result](QNetworkReply *r) {
        if (replyHasContent(r)) {
            const QString name = QFileInfo(r->url().path()).fileName();
            const QString safe = DownloadName::safe(name);
            if (!name.isEmpty() && safe.isEmpty()) {
                qDebug().noquote() << "下载错误 " << r->url().toEncoded() << "unusable file name" << name;
            } else {
                const QString path = DownloadName::firstFree(
                    r->property(kSavePath).toString(), safe.isEmpty() ? QStringLiteral("download") : safe);
                r->setProperty(kFilePath, path);
                if (writeBody(r, path))
                    result = path;
                else
                    r->setProperty(kFilePath, QString());
            }
        }
        r->deleteLater();
    });
    connect(&local, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    loop.exec();

    qDebug().noquote() << "下载文件完成 " << result;
    return result;
}

QString Magic_Http::downloadFileMd5(QString url, QString savePath, QString md5)
{
    QString path;
    {
        QNetworkAccessManager local;
        QEventLoop loop;
        QNetworkReply *head = local.head(downloadRequest(url));
        head->setProperty(kSavePath, savePath);
        connect(head, &QNetworkReply::finished, &loop, [&]() {
            const QByteArray disposition = head->rawHeader("Content-Disposition");
            if (head->error() == QNetworkReply::NoError && disposition.contains("filename=")) {
                const QString name = DownloadName::fromContentDisposition(disposition);
                if (name.isEmpty())
                    qDebug().noquote() << "下载错误 " << head->url().toEncoded() << "unusable file name" << disposition;
                else
                    path = head->property(kSavePath).toString() + name;
            }
            loop.quit();
            head->deleteLater();
        });
        loop.exec();
    }
    if (path.isEmpty())
        return QString();
    if (keepIfMd5(path, md5))
        return path;

    {
        QNetworkAccessManager local;
        QEventLoop loop;
        QNetworkReply *reply = local.get(downloadRequest(url));
        reply->setProperty(kSavePath, savePath);
        reply->setProperty(kFilePath, path);
        connect(&local, &QNetworkAccessManager::finished, &loop, [&path](QNetworkReply *r) {
            if (replyHasContent(r) && !writeBody(r, path))
                path.clear();
            r->deleteLater();
        });
        connect(&local, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    qDebug().noquote() << "下载文件完成 " << path;

    if (!path.isEmpty() && keepIfMd5(path, md5))
        return path;
    if (!path.isEmpty())
        QFile::remove(path);
    return QString();
}
