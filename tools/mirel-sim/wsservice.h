#pragma once

#include "devicestore.h"
#include "requestlog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

// The two status channels of every device ("Stream" and "Media"). The TCP listeners take every
// address; a connection to an address that is no online device is reset before the handshake.
class WsService : public QObject
{
    Q_OBJECT

public:
    WsService(DeviceStore *store, RequestLog *log, QObject *parent = nullptr);

    bool start(int streamPort, int mediaPort, int rateMs, QString *error);
    // Closes the channels of a device that left the network.
    void dropDevice(int index);

private:
    struct Client
    {
        int device = -1;
        int channel = 0;
        bool subscribed = false;
        qint64 floodStartMs = -1;
        qint64 flooded = 0;
    };
    static constexpr int kFloodTickMs = 10;

    void R_newTcpConnection(int channel);
    void R_newWebSocket(int channel);
    void R_textMessage(QWebSocket *socket, const QString &message);
    void R_tick();
    void R_floodTick();
    void sendStatus(QWebSocket *socket, const Client &client);

    DeviceStore *m_store;
    RequestLog *m_log;
    QTcpServer *m_tcp[2] = { nullptr, nullptr };
    QWebSocketServer *m_ws[2] = { nullptr, nullptr };
    int m_ports[2] = { 0, 0 };
    QHash<QWebSocket *, Client> m_clients;
    QTimer m_timer;
    QTimer m_floodTimer;
    QElapsedTimer m_flood;
};
