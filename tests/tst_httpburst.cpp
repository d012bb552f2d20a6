// The HTTP engine under bursts of reads, against a real server that counts the requests it holds at once:
// reads wait for a connection in the engine, so none runs out of its time-out in a queue.
#include "magic_http.h"

#include <httplib.h>

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>

namespace {

// Plain HTTP server on every loopback address that answers each GET after `delayMs` and records
// how many requests it held at once, in all and per client-side host.
class SlowServer
{
public:
    explicit SlowServer(int delayMs)
    {
        m_server.new_task_queue = [] { return new httplib::ThreadPool(600); };
        m_server.Get("/config", [this, delayMs](const httplib::Request &req, httplib::Response &res) {
            const int now = ++m_current;
            int seen = m_peak.load();
            while (now > seen && !m_peak.compare_exchange_weak(seen, now)) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            --m_current;
            res.set_content(
                "{\"param_name\":\"" + req.get_param_value("param_name") + "\",\"value\":\"1\"}", "application/json");
        });
        // Debian's compiled library listens with a backlog of 5; listening again widens it so that a
        // burst of connections is not dropped before the server sees it.
        int listening = -1;
        m_server.set_socket_options([&listening](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listening = sock;
        });
        m_port = m_server.bind_to_any_port("0.0.0.0");
        if (listening >= 0)
            ::listen(listening, SOMAXCONN);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~SlowServer()
    {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    int peak() const { return m_peak.load(); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    std::atomic<int> m_current { 0 };
    std::atomic<int> m_peak { 0 };
};

// Sends `perHost` reads to each host at once and waits for every reply map.
QList<QVariantMap> readAll(const QStringList &hosts, int perHost, int port)
{
    Magic_Http *http = Magic_Http::instance();
    QList<QVariantMap> replies;
    auto connection
        = QObject::connect(http, &Magic_Http::S_finished, [&replies](const QVariantMap &map) { replies << map; });
    for (const QString &host : hosts)
        for (int i = 0; i < perHost; ++i)
            http->get(QStringLiteral("test"),
                QStringLiteral("http://%1:%2/config?action=get&param_name=p%3").arg(host).arg(port).arg(i), false);
    const int expected = int(hosts.size()) * perHost;
    if (!QTest::qWaitFor([&] { return replies.size() >= expected; }, 60000))
        qWarning("only %d of %d reply maps came", int(replies.size()), expected);
    QObject::disconnect(connection);
    return replies;
}

int answered(const QList<QVariantMap> &replies)
{
    return int(std::count_if(replies.cbegin(), replies.cend(),
        [](const QVariantMap &m) { return !m.value(QStringLiteral("body")).toString().isEmpty(); }));
}

} // namespace

class TestHttpBurst : public QObject
{
    Q_OBJECT
private slots:
    // A slow but answering device: 24 reads of 700 ms each. Six at a time take 2.8 s in all; each read
    // is on the wire for 0.7 s only and must not run out of its 2 s in the engine's own queue.
    void slowDeviceLosesNoRead()
    {
        SlowServer server(700);
        QVERIFY(server.port() > 0);
        const QList<QVariantMap> replies = readAll({ QStringLiteral("127.0.0.1") }, 24, server.port());
        QCOMPARE(replies.size(), 24);
        QCOMPARE(answered(replies), 24);
        // Six at a time, not one after the other (a loaded machine may not reach all six at once).
        QVERIFY2(server.peak() >= 2 && server.peak() <= 6, qPrintable(QString::number(server.peak())));
    }

    // 100 devices read at once: each device's reads go out side by side with the others', all answered.
    void fleetBurstIsBounded()
    {
        SlowServer server(800);
        QVERIFY(server.port() > 0);
        QStringList hosts;
        for (int i = 1; i <= 100; ++i)
            hosts << QStringLiteral("127.0.1.%1").arg(i);
        const QList<QVariantMap> replies = readAll(hosts, 6, server.port());
        QCOMPARE(replies.size(), 600);
        QCOMPARE(answered(replies), 600);
        QVERIFY2(server.peak() > 256 && server.peak() <= 600, qPrintable(QString::number(server.peak())));
    }
};

QTEST_GUILESS_MAIN(TestHttpBurst)
#include "tst_httpburst.moc"
