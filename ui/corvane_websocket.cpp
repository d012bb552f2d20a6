#include "corvane.h"
#include "ui_corvane.h"

#include <QTimer>
#include <QWebSocket>

#include "configvalues.h"
#include "deviceapi.h"
#include "jsonutil.h"

namespace {
// A refused connection ends at once; retrying without a pause would spin and flood the text areas.
constexpr int kReconnectDelayMs = 1000;
// Status messages arrive several times a second for as long as the window is open.
constexpr int kMaxTextBlocks = 2000;
const QString kSubscription = QStringLiteral("hx_meta=on");

void reopen(QWebSocket *socket, const QString &url)
{
    if (socket && socket->state() == QAbstractSocket::UnconnectedState && !url.isEmpty())
        socket->open(QUrl(url));
}

void dropped(QWebSocket *socket, QPlainTextEdit *area, QTimer *retry, bool moving)
{
    // Not a drop when closed on purpose, nor when a new attempt is already under way.
    if (moving || !retry || socket->state() != QAbstractSocket::UnconnectedState)
        return;
    area->appendPlainText(Corvane::tr("尝试重新连接 ") + socket->requestUrl().toString());
    retry->start();
}
} // namespace

void Corvane::prepareDeviceSockets()
{
    if (m_streamRetry)
        return;
    ui->plainTextEdit_Stream->setMaximumBlockCount(kMaxTextBlocks);
    ui->plainTextEdit_Media->setMaximumBlockCount(kMaxTextBlocks);
    m_streamRetry = new QTimer(this);
    m_mediaRetry = new QTimer(this);
    for (QTimer *timer : { m_streamRetry, m_mediaRetry }) {
        timer->setSingleShot(true);
        timer->setInterval(kReconnectDelayMs);
    }
    connect(m_streamRetry, &QTimer::timeout, this, [this] { reopen(streamSocket, m_streamUrl); });
    connect(m_mediaRetry, &QTimer::timeout, this, [this] { reopen(mediaSocket, m_mediaUrl); });
}

// A socket still connecting has no session to close: a close frame would be written to nothing.
static void leave(QWebSocket *socket)
{
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    else
        socket->abort();
}

void Corvane::connectDeviceSockets(QString ip)
{
    if (!streamSocket || !mediaSocket)
        return;
    prepareDeviceSockets();
    m_streamUrl = DeviceApi::streamSocketUrl(ip);
    m_mediaUrl = DeviceApi::mediaSocketUrl(ip);
    // Closing on purpose is not a dropped connection: no reconnect line, no retry of the old address.
    m_socketsMoving = true;
    m_streamRetry->stop();
    leave(streamSocket);
    streamSocket->open(QUrl(m_streamUrl));
    m_mediaRetry->stop();
    leave(mediaSocket);
    mediaSocket->open(QUrl(m_mediaUrl));
    m_socketsMoving = false;
}

void Corvane::R_streamConnected()
{
    m_streamPending.clear(); // lines of the previous session
    ui->plainTextEdit_Stream->clear();
    streamSocket->sendTextMessage(kSubscription);
}

void Corvane::R_mediaConnected()
{
    m_mediaPending.clear();
    ui->plainTextEdit_Media->clear();
    mediaSocket->sendTextMessage(kSubscription);
}

// A device may send its messages in bursts (a burst arrives in one read): the lines of a burst are
// appended at once on the next turn, one layout of the area instead of one per message.
void Corvane::queueStatusLine(QStringList &pending, QString message)
{
    pending << message;
    if (!m_statusFlushQueued) {
        m_statusFlushQueued = true;
        QMetaObject::invokeMethod(this, &Corvane::flushStatusLines, Qt::QueuedConnection);
    }
}

void Corvane::flushStatusLines()
{
    m_statusFlushQueued = false;
    if (!m_streamPending.isEmpty())
        ui->plainTextEdit_Stream->appendPlainText(m_streamPending.join(QLatin1Char('\n')));
    if (!m_mediaPending.isEmpty())
        ui->plainTextEdit_Media->appendPlainText(m_mediaPending.join(QLatin1Char('\n')));
    m_streamPending.clear();
    m_mediaPending.clear();
}

void Corvane::R_streamTextMessageReceived(QString message)
{
    ui->recodeTime->setText(ConfigValues::recordTimeText(jsonToMap(message).value(DeviceApi::Key::record_ms)));
    queueStatusLine(m_streamPending, message);
}

void Corvane::R_mediaTextMessageReceived(QString message)
{
    queueStatusLine(m_mediaPending, message);
}

void Corvane::R_streamDisconnected()
{
    ui->recodeTime->setText(ConfigValues::recordTimeText(0));
    flushStatusLines(); // what came before the drop stands before its reconnect line
    dropped(streamSocket, ui->plainTextEdit_Stream, m_streamRetry, m_socketsMoving);
}

void Corvane::R_mediaDisconnected()
{
    flushStatusLines();
    dropped(mediaSocket, ui->plainTextEdit_Media, m_mediaRetry, m_socketsMoving);
}
