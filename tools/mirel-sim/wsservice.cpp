/*
 * Serves the two status channels of the simulated devices over WebSocket, telling devices apart by
 * the local address a client connected to. A plain TCP listener accepts first and passes the
 * socket to a WebSocket server for the handshake only if an online device owns that address.
 * Clients then sit in m_clients, where text messages switch their subscription, and two timers
 * send to the subscribed ones: one at the regular status rate, one for floods. sendStatus locks
 * the store mutex itself, so it must be called without it.
 */
#include "wsservice.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <sys/socket.h>

WsService::WsService(DeviceStore *store, RequestLog *log, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_log(log)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WsService::R_tick);
    m_floodTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_floodTimer, &QTimer::timeout, this, &WsService::R_floodTick);
}

// error must point to a string, as it is written without a check. On a failed listen the method
// returns before the timers start.
bool WsService::start(int streamPort, int mediaPort, int rateMs, QString *error)
{
    m_ports[0] = streamPort;
    m_ports[1] = mediaPort;
    for (int channel = 0; channel < 2; ++channel) {
        // This server never listens itself; it only receives sockets through handleConnection.
        // That leaves room to refuse a connection before any handshake.
        m_ws[channel] = new QWebSocketServer(QStringLiteral("mirel-sim"), QWebSocketServer::NonSecureMode, this);
        connect(m_ws[channel], &QWebSocketServer::newConnection, this, [this, channel] { R_newWebSocket(channel); });
        m_tcp[channel] = new QTcpServer(this);
        // Qt stops accepting at 30 pending connections by default, which a burst of clients across
        // many devices could reach.
        m_tcp[channel]->setMaxPendingConnections(1000);
        connect(m_tcp[channel], &QTcpServer::newConnection, this, [this, channel] { R_newTcpConnection(channel); });
        if (!m_tcp[channel]->listen(QHostAddress::AnyIPv4, quint16(m_ports[channel]))) {
            *error = QStringLiteral("cannot listen on port %1: %2")
                         .arg(m_ports[channel])
                         .arg(m_tcp[channel]->errorString());
            return false;
        }
    }
    m_timer.start(rateMs);
    m_floodTimer.start(kFloodTickMs);
    m_flood.start();
    return true;
}

void WsService::R_newTcpConnection(int channel)
{
    while (QTcpSocket *socket = m_tcp[channel]->nextPendingConnection()) {
        bool online = false;
        {
            std::lock_guard<std::mutex> lock(m_store->mutex());
            const SimDevice *device = m_store->onlineAt(socket->localAddress().toString());
            online = device && device->isMirel();
        }
        if (!online) {
            // Linger switched on with a time of 0 makes closing the socket send a TCP reset
            // instead of an orderly end, so the client sees a refused peer and not a finished one.
            const linger reset { 1, 0 };
            setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_ws[channel]->handleConnection(socket);
    }
}

void WsService::R_newWebSocket(int channel)
{
    while (QWebSocket *socket = m_ws[channel]->nextPendingConnection()) {
        Client client;
        client.channel = channel;
        {
            std::lock_guard<std::mutex> lock(m_store->mutex());
            // Looked up a second time because the device may have gone offline between the TCP
            // accept and the end of the handshake.
            const SimDevice *device = m_store->onlineAt(socket->localAddress().toString());
            client.device = device ? device->index : -1;
        }
        if (client.device < 0) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_clients.insert(socket, client);
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &message) { R_textMessage(socket, message); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // The table is keyed by the socket pointer, so the entry has to go before the socket
            // is deleted.
            m_clients.remove(socket);
            socket->deleteLater();
        });
    }
}

void WsService::R_textMessage(QWebSocket *socket, const QString &message)
{
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    // Logged before it is interpreted, so messages that are no known command show up in the log as
    // well.
    m_log->write({ { QStringLiteral("device"), socket->localAddress().toString() },
        { QStringLiteral("port"), m_ports[it->channel] }, { QStringLiteral("method"), QStringLiteral("WS") },
        { QStringLiteral("path"), QStringLiteral("/") }, { QStringLiteral("message"), message } });
    if (message.trimmed() == QLatin1String("hx_meta=on")) {
        it->subscribed = true;
        // A new subscriber gets one status at once instead of waiting for the next tick.
        sendStatus(socket, *it);
    } else if (message.trimmed() == QLatin1String("hx_meta=off")) {
        it->subscribed = false;
    }
}

// Builds the text under the store mutex and sends it after release, so the lock is not held during
// socket work. client.device must be a valid index, which R_newWebSocket ensures by refusing
// connections without a device.
void WsService::sendStatus(QWebSocket *socket, const Client &client)
{
    QByteArray text;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        const SimDevice *device = m_store->devices().at(size_t(client.device)).get();
        // A silent device keeps its channels open but says nothing.
        if (device->replyFault == SimDevice::ReplyFault::Silent)
            return;
        text = QJsonDocument(device->statusJson(client.channel, QDateTime::currentMSecsSinceEpoch()))
                   .toJson(QJsonDocument::Compact);
        // The reply faults spoil the status text the same way as the HTTP bodies.
        if (device->replyFault == SimDevice::ReplyFault::Garbage)
            text = "status: busy <" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ">";
        else if (device->replyFault == SimDevice::ReplyFault::Truncated)
            text.truncate(text.size() / 2);
        else if (device->replyFault == SimDevice::ReplyFault::WrongTypes)
            text = SimDevice::wrongTypes(text);
    }
    socket->sendTextMessage(QString::fromUtf8(text));
}

void WsService::R_tick()
{
    // Sending may end a connection and change the table, so walk a copy.
    const QList<QWebSocket *> sockets = m_clients.keys();
    for (QWebSocket *socket : sockets) {
        const auto it = m_clients.constFind(socket);
        if (it != m_clients.cend() && it->subscribed)
            sendStatus(socket, *it);
    }
}

void WsService::R_floodTick()
{
    // Messages owed since the flood began, so a late tick catches up and the rate holds.
    const qint64 elapsedMs = m_flood.elapsed();
    const QList<QWebSocket *> sockets = m_clients.keys();
    for (QWebSocket *socket : sockets) {
        auto it = m_clients.find(socket);
        if (it == m_clients.end() || !it->subscribed)
            continue;
        // The rate is read on each tick, so a flood can be switched on or off while clients stay
        // connected.
        int perSecond = 0;
        {
            std::lock_guard<std::mutex> lock(m_store->mutex());
            perSecond = m_store->devices().at(size_t(it->device))->floodPerSecond;
        }
        if (perSecond <= 0) {
            // Forgets the start, so a later flood counts from its own beginning and does not owe
            // messages for the pause.
            it->floodStartMs = -1;
            continue;
        }
        if (it->floodStartMs < 0) {
            it->floodStartMs = elapsedMs;
            it->flooded = 0;
        }
        // The total due since the start, less what was already counted. At 250 per second, 10 ms
        // after the start 250 * 10 / 1000 gives 2; at 20 ms the total is 5, so 3 more are owed.
        // Working from the total keeps the rounding loss from adding up.
        const qint64 owed = (elapsedMs - it->floodStartMs) * perSecond / 1000 - it->flooded;
        // Copied, and the count updated before sending, because a send may remove the entry and
        // leave the iterator dangling. The loop tests the table before each send for the same
        // reason.
        const Client client = *it;
        it->flooded += owed;
        for (qint64 i = 0; i < owed && m_clients.contains(socket); ++i)
            sendStatus(socket, client);
    }
}

void WsService::dropDevice(int index)
{
    const QList<QWebSocket *> sockets = m_clients.keys();
    for (QWebSocket *socket : sockets) {
        // The entry is removed before abort(), so a disconnected signal raised by it finds nothing
        // left to remove; a second deleteLater() is harmless.
        if (m_clients.value(socket).device == index) {
            m_clients.remove(socket);
            socket->abort();
            socket->deleteLater();
        }
    }
}
