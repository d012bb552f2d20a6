#include "magic_http.h"

#include "downloadname.h"
#include "operatelogline.h"
#include "updatecheck.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUuid>

namespace {

const int kTransferTimeoutMs = 2000;
// The connections Qt opens to one host at a time. A read is handed to Qt only when one is free:
// the time-out runs from the hand-over, and a read queued behind slow ones would lose its time.
const int kReadsPerHost = 6;
// A device's reply is a few hundred bytes, a long record list some hundred kilobytes; a larger body
// is no reply and would hold the GUI thread while it is decoded, parsed and logged.
const qint64 kMaxBodyBytes = 2 * 1024 * 1024;
const QString kLogSource = QStringLiteral("..\\..\\tools\\corvane_app\\common\\magic_http");
const QString kLogFunction = QStringLiteral("Magic_Http::R_finished");
// The devices and the update server expect this header text as it is, misspelling included.
const QByteArray kContentType = QByteArrayLiteral("application/xhtml+xml;chatset=utf-8");

const char *kType = "type";
const char *kIsBlocking = "isblocking";
const char *kId = "id";
const char *kEventLoop = "eventLoop";
const char *kBody = "body";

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

// An existing file with the wanted MD5 is kept; any other file of that path is removed.
bool keepIfMd5(const QString &path, const QString &md5)
{
    if (!QFile::exists(path))
        return false;
    const QString digest = UpdateCheck::fileMd5(path);
    if (!digest.isEmpty() && digest == md5)
        return true;
    QFile::remove(path);
    return false;
}

int trustGeneration = 0; // counts the loads of the trusted certificates

// The system's trust store plus the certificates of CORVANE_UPDATE_CA (one PEM file), read again
// only when the variable names another file.
QSslConfiguration verifyingSslConfiguration()
{
    static QString loadedFrom;
    static QSslConfiguration config;
    static bool loaded = false;
    const QString extra = qEnvironmentVariable("CORVANE_UPDATE_CA");
    if (loaded && extra == loadedFrom)
        return config;
    ++trustGeneration;
    config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::SecureProtocols);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extra.isEmpty()) {
        QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
        const QList<QSslCertificate> added = QSslCertificate::fromPath(extra, QSsl::Pem);
        if (added.isEmpty())
            qDebug().noquote() << "CORVANE_UPDATE_CA: no certificate in" << extra;
        cas += added;
        config.setCaCertificates(cas);
    }
    loadedFrom = extra;
    loaded = true;
    return config;
}

QNetworkRequest downloadRequest(const QString &url)
{
    QNetworkRequest request { QUrl(url) };
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (request.url().scheme() == QLatin1String("https"))
        request.setSslConfiguration(verifyingSslConfiguration());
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
{
    manager->setTransferTimeout(kTransferTimeoutMs);
}

QString Magic_Http::get(QString type, QString url, bool isblocking)
{
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, kContentType);
    request.setTransferTimeout(kTransferTimeoutMs);
    if (request.url().scheme() == QLatin1String("https")) {
        static int seenGeneration = 0;
        request.setSslConfiguration(verifyingSslConfiguration());
        // Kept connections carry the trust they were opened with.
        if (seenGeneration && seenGeneration != trustGeneration)
            manager->clearConnectionCache();
        seenGeneration = trustGeneration;
    }

    PendingRead read { request, type, isblocking, QString(), nullptr };
    QEventLoop loop;
    if (isblocking)
        read.loop = &loop;
    else
        read.id = QUuid::createUuid().toString(QUuid::Id128);
    const QString host = request.url().host();
    if (m_inFlight.value(host) < kReadsPerHost)
        send(read);
    else
        m_waiting[host].enqueue(read);

    if (isblocking) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return loop.property(kBody).toString();
    }
    return read.id;
}

void Magic_Http::send(const PendingRead &read)
{
    ++m_inFlight[read.request.url().host()];
    QNetworkReply *reply = manager->get(read.request);
    reply->setProperty(kType, read.type);
    reply->setProperty(kIsBlocking, read.blocking);
    reply->setProperty(kId, read.id);
    if (read.loop)
        reply->setProperty(kEventLoop, QVariant::fromValue<QObject *>(read.loop));
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxBodyBytes || total > kMaxBodyBytes) {
            qDebug().noquote() << "http请求 回复过大 " << reply->url().toEncoded() << qMax(received, total);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &Magic_Http::R_finished);
}

void Magic_Http::sendNext(const QString &host)
{
    int &inFlight = m_inFlight[host];
    if (--inFlight <= 0)
        m_inFlight.remove(host);
    auto waiting = m_waiting.find(host);
    if (waiting == m_waiting.end())
        return;
    const PendingRead next = waiting->dequeue();
    if (waiting->isEmpty())
        m_waiting.erase(waiting);
    send(next);
}

void Magic_Http::R_finished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    QString body;
    // A large body that came in one piece is only seen here.
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxBodyBytes)
        body = QString::fromUtf8(reply->readAll());
    const QString id = reply->property(kId).toString();
    const QString host = reply->url().host();
    // The next read of this host goes out first: a handler below may wait in an event loop.
    sendNext(host);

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

namespace {

// A download that receives nothing for this long is given up: a stalled server would otherwise
// hold the local event loop, and the handler waiting in it, for ever.
const int kStallMs = 30000;

// Why an update download yielded nothing, in the debug output and the operation log.
void logDownloadFailure(const QUrl &url, const QString &why)
{
    qDebug().noquote() << "下载失败 " << url.toEncoded() << why;
    logOperateLine(url.host(), QStringLiteral("  下载失败 ") + QString::fromUtf8(url.toEncoded()) + QStringLiteral(" ") + why,
        kLogSource, __LINE__, QStringLiteral("Magic_Http::download"));
}

// Runs `reply` to its end in a local event loop; a reply that receives nothing for kStallMs is
// aborted (its error is then OperationCanceledError), the stall logged, and true returned.
bool waitStallGuarded(QNetworkReply *reply)
{
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(kStallMs);
    bool stalled = false;
    QObject::connect(&stall, &QTimer::timeout, reply, [&] {
        stalled = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &stall, [&stall] { stall.start(); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &stall, [&stall] { stall.start(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    stall.start();
    if (!reply->isFinished())
        loop.exec();
    if (stalled)
        logDownloadFailure(reply->url(), QStringLiteral("nothing received for %1 s").arg(kStallMs / 1000));
    return stalled;
}

// The name a package is saved under: the Content-Disposition header's where one is sent (its
// maker's server does), otherwise the last segment of the address's path, both through the same
// safe-name rules. Empty, and the reason logged, when neither gives a usable name.
QString packageFileName(QNetworkReply *reply, const QUrl &url)
{
    const QByteArray disposition = reply ? reply->rawHeader("Content-Disposition") : QByteArray();
    if (disposition.contains("filename=")) {
        const QString name = DownloadName::fromContentDisposition(disposition);
        if (name.isEmpty())
            logDownloadFailure(url, QStringLiteral("unusable file name in ") + QString::fromUtf8(disposition));
        return name;
    }
    const QString name = DownloadName::safe(UpdateCheck::packageName(url.toString()));
    if (name.isEmpty())
        logDownloadFailure(url, QStringLiteral("no usable file name in the address"));
    return name;
}

} // namespace

QString Magic_Http::downloadFile(QString url, QString savePath)
{
    QNetworkAccessManager local;
    QString result;
    QNetworkReply *reply = local.get(downloadRequest(url));
    waitStallGuarded(reply);
    if (replyHasContent(reply)) {
        const QString name = QFileInfo(reply->url().path()).fileName();
        const QString safe = DownloadName::safe(name);
        if (!name.isEmpty() && safe.isEmpty()) {
            logDownloadFailure(reply->url(), QStringLiteral("unusable file name ") + name);
        } else {
            const QString path
                = DownloadName::firstFree(savePath, safe.isEmpty() ? QStringLiteral("download") : safe);
            if (writeBody(reply, path))
                result = path;
        }
    } else {
        logDownloadFailure(reply->url(), reply->errorString());
    }
    reply->deleteLater();
    qDebug().noquote() << "下载文件完成 " << result;
    return result;
}

QString Magic_Http::downloadFileMd5(QString url, QString savePath, QString md5)
{
    const QUrl address(url);
    QString path;
    bool headAnswered = false;
    {
        // The name first, so that a package already here with the right digest is not fetched again.
        QNetworkAccessManager local;
        QNetworkReply *head = local.head(downloadRequest(url));
        // A server that stalled on the question would stall on the download too.
        if (waitStallGuarded(head)) {
            head->deleteLater();
            return QString();
        }
        headAnswered = head->error() == QNetworkReply::NoError
            && !isRedirect(head->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        if (headAnswered) {
            const QString name = packageFileName(head, address);
            if (!name.isEmpty())
                path = savePath + name;
        } else {
            // Some servers refuse HEAD: the name is then taken from the download itself.
            qDebug().noquote() << "HEAD 请求失败, 改用 GET " << address.toEncoded() << head->errorString();
        }
        head->deleteLater();
    }
    if (headAnswered && path.isEmpty())
        return QString();
    if (!path.isEmpty() && keepIfMd5(path, md5))
        return path;

    {
        QNetworkAccessManager local;
        QNetworkReply *reply = local.get(downloadRequest(url));
        waitStallGuarded(reply);
        if (!replyHasContent(reply)) {
            logDownloadFailure(address, reply->errorString());
            path.clear();
        } else {
            if (path.isEmpty()) {
                const QString name = packageFileName(reply, address);
                if (!name.isEmpty())
                    path = savePath + name;
            }
            if (!path.isEmpty() && !writeBody(reply, path))
                path.clear();
        }
        reply->deleteLater();
    }
    qDebug().noquote() << "下载文件完成 " << path;

    if (!path.isEmpty() && keepIfMd5(path, md5))
        return path;
    if (!path.isEmpty()) {
        logDownloadFailure(address, QStringLiteral("MD5 differs from ") + md5);
        QFile::remove(path);
    }
    return QString();
}
