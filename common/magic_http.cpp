#include "magic_http.h"

#include "downloadname.h"
#include "operatelogline.h"
#include "updatecheck.h"

#include <QDebug>
#include <QElapsedTimer>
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

#include <sys/resource.h>

#include "deviceapi.h"

namespace {

const int kTransferTimeoutMs = 2000;
// The connections Qt opens to one host at a time. A read is handed to Qt only when one is free:
// the time-out runs from the hand-over, and a read queued behind slow ones would lose its time.
const int kReadsPerHost = 6;
// Handing a read to Qt costs the GUI thread a fraction of a millisecond, and so does passing its
// reply on (the window's handlers, two log lines). A burst (a sweep's batch, a round over every
// device, and their replies) is worked off in slices of this many milliseconds, one slice per turn
// of the event loop, so that the window answers in between.
const int kSendSliceMs = 4;
// Open files left to the rest of the program (threads' wake-up descriptors, child processes'
// pipes, the display, fonts, the web view, logs) when the limit of reads is drawn from the
// process's limit. Half of the rest: a read's socket may stay open a moment after its end.
const int kFilesKeptForTheRest = 256;
const int kMinReads = 16;
const int kMaxReads = 1024;
// A device's reply is a few hundred bytes, a long record list some hundred kilobytes; a larger body
// is no reply and would hold the GUI thread while it is decoded, parsed and logged.
const qint64 kMaxBodyBytes = 2 * 1024 * 1024;
const QString kHttpLogSource = QStringLiteral("..\\..\\tools\\corvane_app\\common\\magic_http");
const QString kHttpLogFunction = QStringLiteral("Magic_Http::R_finished");
// The devices and the update server expect this header text as it is, misspelling included.
const QByteArray kContentType = QByteArrayLiteral("application/xhtml+xml;chatset=utf-8");

const char *kTypeProperty = "type";
const char *kIsBlocking = "isblocking";
const char *kId = "id";
const char *kEventLoop = "eventLoop";
const char *kBody = "body";
const char *kProbe = "probe";
const char *kOversized = "oversized";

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
    , m_probeManager(new QNetworkAccessManager(this))
    , m_limit(readLimit())
{
    manager->setTransferTimeout(kTransferTimeoutMs);
    m_probeManager->setTransferTimeout(kTransferTimeoutMs);
    m_sendTimer.setInterval(0); // a zero timer fires once per pass, after the other pending events
    connect(&m_sendTimer, &QTimer::timeout, this, &Magic_Http::sendSlice);
}

int Magic_Http::readLimit()
{
    rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return kMaxReads;
    const qint64 spare = (qint64(files.rlim_cur) - kFilesKeptForTheRest) / 2;
    return int(qBound<qint64>(kMinReads, spare, kMaxReads));
}

bool Magic_Http::canSend(const PendingRead &read) const
{
    if (m_total >= m_limit || m_inFlight.value(read.request.url().host()) >= kReadsPerHost)
        return false;
    // A quarter stays for the window's own reads, which wait behind no sweep.
    return !read.probe || (!m_closing && m_probesInFlight + m_probesLeft < m_limit - m_limit / 4);
}

QString Magic_Http::get(QString type, QString url, bool isblocking, int timeoutMs)
{
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, kContentType);
    request.setTransferTimeout(timeoutMs > 0 ? timeoutMs : kTransferTimeoutMs);
    if (request.url().scheme() == QLatin1String("https")) {
        static int seenGeneration = 0;
        request.setSslConfiguration(verifyingSslConfiguration());
        // Kept connections carry the trust they were opened with.
        if (seenGeneration && seenGeneration != trustGeneration)
            manager->clearConnectionCache();
        seenGeneration = trustGeneration;
    }

    const bool probe = type == DeviceApi::RequestType::findDevice || type == DeviceApi::RequestType::findDevice_webui;
    PendingRead read { request, type, isblocking, QString(), nullptr, probe && !isblocking };
    QEventLoop loop;
    if (isblocking)
        read.loop = &loop;
    else
        read.id = QUuid::createUuid().toString(QUuid::Id128);
    if (canSend(read))
        queueSend(read);
    else
        m_waiting[read.probe ? 1 : 0].append(read);

    if (isblocking) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return loop.property(kBody).toString();
    }
    return read.id;
}

void Magic_Http::queueSend(const PendingRead &read)
{
    // From here on the read holds its place: one of its host's connections and one of the open files.
    ++m_inFlight[read.request.url().host()];
    ++m_total;
    if (read.probe)
        ++m_probesInFlight;
    m_outgoing.enqueue(read);
    if (!m_sendTimer.isActive())
        m_sendTimer.start();
}

void Magic_Http::sendSlice()
{
    QElapsedTimer slice;
    slice.start();
    while (!m_outgoing.isEmpty() && slice.elapsed() < kSendSliceMs)
        send(m_outgoing.dequeue());
    if (m_outgoing.isEmpty())
        m_sendTimer.stop();
}

void Magic_Http::send(const PendingRead &read)
{
    QNetworkReply *reply = (read.probe ? m_probeManager : manager)->get(read.request);
    reply->setProperty(kProbe, read.probe);
    reply->setProperty(kTypeProperty, read.type);
    reply->setProperty(kIsBlocking, read.blocking);
    reply->setProperty(kId, read.id);
    if (read.loop)
        reply->setProperty(kEventLoop, QVariant::fromValue<QObject *>(read.loop));
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxBodyBytes || total > kMaxBodyBytes) {
            qDebug().noquote() << "http请求 回复过大 " << reply->url().toEncoded() << qMax(received, total);
            reply->setProperty(kOversized, true);
            reply->abort();
        }
    });
    // The reply is passed on rather than found with sender(), which walks every connection to this
    // object: hundreds of replies under way made each end cost more than the reply itself.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void Magic_Http::sendNext(const QString &host, bool probe, bool leftOpen)
{
    int &inFlight = m_inFlight[host];
    if (--inFlight <= 0)
        m_inFlight.remove(host);
    if (probe) {
        --m_probesInFlight;
        if (leftOpen)
            ++m_probesLeft; // its socket still counts
        else
            --m_total;
    } else {
        --m_total;
    }
    // Clearing ends the manager's thread, which takes the GUI thread a moment: only when needed.
    if (m_probesInFlight == 0 && m_probesLeft > 0 && !m_closing) {
        // After the reply's own handling: the reply is still in use here.
        m_closing = true;
        QMetaObject::invokeMethod(this, &Magic_Http::closeProbeConnections, Qt::QueuedConnection);
    }
    sendWaiting();
}

void Magic_Http::closeProbeConnections()
{
    m_closing = false;
    if (m_probesInFlight == 0) {
        m_probeManager->clearConnectionCache();
        m_total -= m_probesLeft;
        m_probesLeft = 0;
    }
    sendWaiting();
}

void Magic_Http::sendWaiting()
{
    // In order within each list; a read whose host has all its connections busy waits on.
    for (QList<PendingRead> &waiting : m_waiting) {
        for (int i = 0; i < waiting.size() && m_total < m_limit;) {
            if (canSend(waiting.at(i)))
                queueSend(waiting.takeAt(i));
            else
                ++i;
        }
    }
}

void Magic_Http::R_finished()
{
    if (auto *reply = qobject_cast<QNetworkReply *>(sender()))
        finish(reply);
}

void Magic_Http::finish(QNetworkReply *reply)
{
    Finished done;
    // A large body that came in one piece is only seen here.
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxBodyBytes)
        done.body = QString::fromUtf8(reply->readAll());
    done.id = reply->property(kId).toString();
    done.host = reply->url().host();
    done.url = reply->url().toString();
    // The next read of this host goes out first: a handler below may wait in an event loop.
    // A probe that timed out (or failed otherwise than by a refusal) may have left its connection
    // attempt open.
    const QNetworkReply::NetworkError error = reply->error();
    sendNext(done.host, reply->property(kProbe).toBool(),
        error != QNetworkReply::NoError && error != QNetworkReply::ConnectionRefusedError);

    if (reply->property(kIsBlocking).toBool()) {
        if (auto *loop = qobject_cast<QEventLoop *>(reply->property(kEventLoop).value<QObject *>())) {
            loop->setProperty(kBody, done.body);
            loop->quit();
        }
    } else {
        done.map.insert(QStringLiteral("type"), reply->property(kTypeProperty).toString());
        done.map.insert(QStringLiteral("id"), done.id);
        done.map.insert(QStringLiteral("deviceip"), done.host);
        done.map.insert(QStringLiteral("body"), done.body);
        // Qt ends a read that ran out of its transfer time as cancelled; the engine cancels no
        // other read but one too large.
        if (error == QNetworkReply::OperationCanceledError && !reply->property(kOversized).toBool())
            done.map.insert(QStringLiteral("timedout"), true);
    }
    reply->deleteLater();
    if (done.map.isEmpty() && done.body.isEmpty())
        return;
    m_finished.enqueue(done);
    postDelivery();
}

void Magic_Http::postDelivery()
{
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QTimer::singleShot(0, this, &Magic_Http::deliverSlice);
}

void Magic_Http::deliverSlice()
{
    m_deliveryPosted = false;
    QElapsedTimer slice;
    slice.start();
    while (!m_finished.isEmpty()) {
        if (slice.elapsed() >= kSendSliceMs) {
            postDelivery();
            return;
        }
        const Finished done = m_finished.dequeue();
        // The next slice is posted before a handler can wait in a nested event loop, so that the
        // replies behind this one are delivered meanwhile.
        if (!m_finished.isEmpty())
            postDelivery();
        if (!done.map.isEmpty())
            emit S_finished(done.map);
        if (!done.body.isEmpty()) {
            const QString tag = QStringLiteral("http-") + done.host;
            logOperateLine(tag, done.id + QStringLiteral("  http请求 ") + done.url, kHttpLogSource, 346, kHttpLogFunction);
            logOperateLine(tag, done.id + QStringLiteral("  http请求结果 ") + done.body, kHttpLogSource, 347, kHttpLogFunction);
        }
    }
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
        kHttpLogSource, __LINE__, QStringLiteral("Magic_Http::download"));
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
