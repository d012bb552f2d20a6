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
    ui->plainTextEdit_Stream->clear();
    streamSocket->sendTextMessage(kSubscription);
}

void Corvane::R_mediaConnected()
{
    ui->plainTextEdit_Media->clear();
    mediaSocket->sendTextMessage(kSubscription);
}

void Corvane::R_streamTextMessageReceived(QString message)
{
    ui->plainTextEdit_Stream->appendPlainText(message);
    ui->recodeTime->setText(ConfigValues::recordTimeText(jsonToMap(message).value(DeviceApi::Key::record_ms)));
}

void Corvane::R_mediaTextMessageReceived(QString message)
{
    ui->plainTextEdit_Media->appendPlainText(message);
}

void Corvane::R_streamDisconnected()
{
    ui->recodeTime->setText(ConfigValues::recordTimeText(0));
    dropped(streamSocket, ui->plainTextEdit_Stream, m_streamRetry, m_socketsMoving);
}

void Corvane::R_mediaDisconnected()
{
    dropped(mediaSocket, ui->plainTextEdit_Media, m_mediaRetry, m_socketsMoving);
}
