#pragma once

#include "devicestore.h"
#include "requestlog.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The devices' HTTP side: the interface port (configuration, control, upload, media) and the
// dashboard port. Both listen on every address; the connection's local address picks the device.
class HttpService
{
public:
    HttpService(DeviceStore *store, RequestLog *log);
    ~HttpService();

    bool start(int apiPort, int webPort, int apiThreads, QString *error);
    void stop();

private:
    void setupApi();
    void setupWeb();
    SimDevice *deviceFor(const httplib::Request &req);
    // The device, or nullptr with the connection reset when it is off the network.
    SimDevice *deviceOrDrop(const httplib::Request &req, httplib::Response &res);
    QJsonObject logEntry(const httplib::Request &req) const;
    // Sets the response, spoilt as the device's garbage or truncated fault asks.
    void answer(
        SimDevice *device, httplib::Response &res, int status, QByteArray body, const char *contentType, bool json);
    void answerJson(SimDevice *device, httplib::Response &res, const DeviceStore::Reply &reply);
    // Waits as the device's silent or slow fault asks, `extraMs` more; false: give no answer at all.
    bool holdBack(SimDevice *device, const httplib::Request &req, int extraMs = 0);
    bool admit(SimDevice *device, const httplib::Request &req, httplib::Response &res, const QJsonObject &entry,
        int extraMs = 0);
    static FormCodec::Fields bodyForm(const httplib::Request &req, QJsonObject *entry);
    QByteArray dashboard(SimDevice *device, const QString &message);

    DeviceStore *m_store;
    RequestLog *m_log;
    std::unique_ptr<httplib::Server> m_api;
    std::unique_ptr<httplib::Server> m_web;
    std::thread m_apiThread;
    std::thread m_webThread;
    std::atomic<int> m_uploadSerial { 0 };
    QString m_pageTemplate;
    std::atomic<unsigned> m_sessions { 0 }; // dashboard session cookies handed out
    QString m_helpPage;
};
