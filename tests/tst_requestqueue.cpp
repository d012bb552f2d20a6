// The HTTP engine's wait queue: the rules on their own, then the engine against a real server that
// counts the connections it serves at once.
#include "magic_http.h"
#include "requestqueue.h"

#include <httplib.h>

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>

namespace {

using Step = QPair<QString, QString>; // ("push" | "take" | "finish", host); "take" expects the host or "-"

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

class TestRequestQueue : public QObject
{
    Q_OBJECT
private slots:
    void rules_data()
    {
        QTest::addColumn<int>("perHost");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<Step>>("steps");
        QTest::newRow("arrival order across hosts")
            << 2 << 10
            << QList<Step> { { "push", "a" }, { "push", "b" }, { "push", "a" }, { "take", "a" }, { "take", "b" },
                   { "take", "a" }, { "take", "-" } };
        QTest::newRow("a full host waits, others pass it")
            << 1 << 10
            << QList<Step> { { "push", "a" }, { "push", "a" }, { "push", "b" }, { "take", "a" }, { "take", "b" },
                   { "take", "-" }, { "finish", "a" }, { "take", "a" }, { "take", "-" } };
        QTest::newRow("the bound for all holds every host back")
            << 6 << 2
            << QList<Step> { { "push", "a" }, { "push", "b" }, { "push", "c" }, { "take", "a" }, { "take", "b" },
                   { "take", "-" }, { "finish", "b" }, { "take", "c" }, { "take", "-" } };
        QTest::newRow("a read started at once holds its connection")
            << 1 << 10
            << QList<Step> { { "start", "a" }, { "push", "a" }, { "take", "-" }, { "finish", "a" }, { "take", "a" } };
        QTest::newRow("an unknown end changes nothing")
            << 1 << 1
            << QList<Step> { { "finish", "x" }, { "push", "a" }, { "take", "a" }, { "push", "b" }, { "take", "-" } };
    }
    void rules()
    {
        QFETCH(int, perHost);
        QFETCH(int, total);
        QFETCH(QList<Step>, steps);
        RequestQueue queue(perHost, total);
        int pushed = 0;
        for (const Step &step : steps) {
            if (step.first == QLatin1String("push")) {
                queue.push(step.second, QStringLiteral("%1#%2").arg(step.second).arg(pushed++));
            } else if (step.first == QLatin1String("start")) {
                queue.started(step.second);
            } else if (step.first == QLatin1String("finish")) {
                queue.finished(step.second);
            } else {
                QString host;
                QVariant request;
                const bool took = queue.take(&host, &request);
                QCOMPARE(took ? host : QStringLiteral("-"), step.second);
                if (took)
                    QVERIFY(request.toString().startsWith(host + QLatin1Char('#')));
            }
            QVERIFY(queue.inFlight() <= total);
            QVERIFY(queue.inFlight(QStringLiteral("a")) <= perHost);
        }
    }

    void takesInArrivalOrderPerHost()
    {
        RequestQueue queue(1, 1);
        for (int i = 0; i < 5; ++i)
            queue.push(QStringLiteral("a"), i);
        QCOMPARE(queue.waiting(), 5);
        for (int i = 0; i < 5; ++i) {
            QString host;
            QVariant request;
            QVERIFY(queue.take(&host, &request));
            QCOMPARE(request.toInt(), i);
            queue.finished(host);
        }
        QCOMPARE(queue.waiting(), 0);
        QCOMPARE(queue.inFlight(), 0);
    }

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

    // 100 devices read at once: never more than 512 reads on the wire, all of them answered.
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
        QVERIFY2(server.peak() > 256 && server.peak() <= 512, qPrintable(QString::number(server.peak())));
    }
};

QTEST_GUILESS_MAIN(TestRequestQueue)
#include "tst_requestqueue.moc"
