#pragma once

#include "devicestore.h"
#include "simulator.h"

#include <QObject>
#include <QStringList>

class NdiAnnouncer;
class QLocalServer;
class QLocalSocket;

// The control channel: one command a connection (a JSON array of words and a newline),
// answered with a text that starts with "ok" or "error".
class ControlServer : public QObject
{
    Q_OBJECT

public:
    ControlServer(DeviceStore *store, Simulator *simulator, QObject *parent = nullptr);

    bool listen(const QString &path, QString *error);
    QString execute(const QStringList &words);
    void setAnnouncer(NdiAnnouncer *announcer) { m_announcer = announcer; }

private:
    void R_newConnection();
    void R_readyRead(QLocalSocket *socket);

    DeviceStore *m_store;
    Simulator *m_simulator;
    QLocalServer *m_server = nullptr;
    NdiAnnouncer *m_announcer = nullptr;
};
