/*
 * Exercises the HTTP reads and file downloads of Magic_Http, and the DownloadName helpers that cut
 * a given name down to a plain file name, against local servers with fixed answers. Setup comes
 * first: it starts a threaded HTTP server, two TLS servers and a listener that stays silent, and
 * picks a port that refuses. The tests then fetch through the one Magic_Http instance and check
 * return values, S_finished maps, the log file, files on disk and the server's GET counts. Counts
 * and log carry over from test to test, so checks on them start from an earlier count or use
 * addresses of their own.
 */
#include "downloadname.h"
#include "magic_http.h"
#include "testpaths.h"

#include <httplib.h>

#include <QtNetwork>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The literal is split because a hex escape takes in every hex digit that follows: unsplit, "c"
// and "d" would become part of the \xfe escape.
const QByteArray kBadUtf8("ab\xff\xfe"
                          "cd");
// 24 bytes long, which is the size=24 that the /pkg route announces.
const QByteArray kPackage("PACKAGE-BYTES-0123456789");

QString md5Hex(const QByteArray &data)
{
    // toHex gives lower-case digits, which downloadFileMd5 relies on when it passes an upper-case
    // digest as a wrong one.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so only a comparison with non-empty content
    // proves that the file exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // QVERIFY needs a function returning void, and a failure leaves only this helper; the test is
    // marked failed but the caller runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The engine gives up on a server that accepts and never answers after its two-second timeout: the
// timer may fire up to 5 % early (a coarse timer) and the reply takes a moment to come through, but a
// time-out of 1.5 s or 2.5 s must not pass.
bool gaveUpOnSilence(const QElapsedTimer &clock)
{
    // 1900 ms is 2000 ms less 5 %. The window lets 1950 or 2100 ms pass and turns down 1500 and
    // 2500 ms.
    return clock.elapsed() >= 1900 && clock.elapsed() < 2400;
}

// A download folder two levels below a temporary root, so that a file written outside it shows
// in the levels above.
struct NestedFolder
{
    // Must stay declared before folder, whose initializer calls root.path(); members are
    // initialized in the order of their declaration.
    QTemporaryDir root;
    const QString folder = root.path() + "/a/b/";

    bool make() const { return root.isValid() && QDir().mkpath(folder); }
    void verifyNothingAbove() const
    {
        // Only files are listed, so the directories a and b do not count. From root/a/b/, a name
        // such as "../../evil.dat" would land in root and "../evil.dat" in root/a, the two levels
        // looked at here.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(root.path() + "/a").entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

// Plain HTTP server on 127.0.0.1 in a thread of its own: counts GETs per path and keeps the last
// Content-Type it was sent.
class HttpServer
{
public:
    HttpServer()
    {
        auto text = [](const char *body) {
            return [body](const httplib::Request &, httplib::Response &res) { res.set_content(body, "text/plain"); };
        };
        m_server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
            // Handlers run on the server's threads while the test thread reads the counts and the
            // header, so both sides take this mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (req.method == "GET")
                ++m_gets[req.path];
            m_contentType = req.get_header_value("Content-Type");
            // Unhandled lets the request go on to the routes below; Handled would end it here
            // without their answer.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.Get("/ok", text("hello"));
        m_server.Get("/utf8", text("演播室 NDI"));
        m_server.Get("/badutf8", [](const httplib::Request &, httplib::Response &res) {
            // The length is passed along with the pointer, so the bytes are sent as they are and
            // not measured as a C string.
            res.set_content(kBadUtf8.constData(), kBadUtf8.size(), "text/plain");
        });
        m_server.Get("/error", [](const httplib::Request &, httplib::Response &res) {
            res.status = 500;
            res.set_content("oops", "text/plain");
        });
        m_server.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        m_server.Get("/redirect", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            // The target answers "hello" and the redirect itself "moved", so the body tells
            // whether a client followed it.
            res.set_header("Location", "/ok");
            res.set_content("moved", "text/plain");
        });
        m_server.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
            // 1.5 s lies between the time-outs in use: the default of 2 s lets this answer
            // through, the 1000 ms given in timeOutPerRead does not.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("late", "text/plain");
        });
        m_server.Get("/big", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(3 * 1024 * 1024, 'x'), "text/plain");
        });
        m_server.Get("/firmware/App.exe", text("APP"));
        m_server.Get("/firmware/", text("DIR"));
        auto package = [](const char *disposition) {
            return [disposition](const httplib::Request &, httplib::Response &res) {
                // The pointer is captured, not the text, which is sound because the routes pass
                // string literals. The header is left out altogether when the text has no
                // characters.
                if (*disposition)
                    res.set_header("Content-Disposition", disposition);
                res.set_content(kPackage.constData(), kPackage.size(), "application/octet-stream");
            };
        };
        m_server.Get("/pkg", package("attachment; filename=\"pkg.dat\"; size=24"));
        m_server.Get("/nodisp", package(""));
        m_server.Get("/evil-slash", package("attachment; filename=\"../../evil.dat\""));
        m_server.Get("/evil-backslash", package("attachment; filename=..\\..\\evil2.dat"));
        m_server.Get("/evil-dotdot", package("attachment; filename=\"..\""));
        m_server.Get("/evil-empty", package("attachment; filename=\"\""));
        m_server.Get("/evil-abs", package("attachment; filename=/etc/evil3.dat"));
        m_server.Get("/md5redirect", [](const httplib::Request &, httplib::Response &res) {
            res.status = 302;
            // Redirect and target offer different names, moved.dat and pkg.dat, so a file saved
            // from either would show in the folder.
            res.set_header("Location", "/pkg");
            res.set_header("Content-Disposition", "attachment; filename=\"moved.dat\"");
        });
        // Must be registered last: the server takes the first route that matches, and this pattern
        // matches any path.
        m_server.Get("/(.*)", text("ANY"));
        // Binding happens before the thread starts, so the port is known and url() is usable as
        // soon as the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~HttpServer()
    {
        // stop() makes listen_after_bind return, so the join can end. Without the join, destroying
        // a running std::thread would terminate the program.
        m_server.stop();
        m_thread.join();
    }
    // The path goes in last on purpose of order: it may hold text such as "%2F", and a later arg()
    // call would take the "%2" in it for a placeholder.
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    int gets(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Looking up a path that was not requested yet adds it with a count of 0, so callers need
        // no check for unknown paths. Requests by other methods, such as HEAD, are not in the
        // count.
        return m_gets[path];
    }
    QString contentType()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QString::fromStdString(m_contentType);
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, int> m_gets;
    std::string m_contentType;
};

// HTTPS server on the test's own thread (it answers while the engine's loops run).
class TlsServer : public QTcpServer
{
public:
    // Certificate and key must be set before listen(), since incomingConnection copies them into
    // each new socket.
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        connect(socket, &QSslSocket::readyRead, socket, [socket]() {
            // A request may come in several pieces, so the bytes are gathered in a property of the
            // socket until the blank line that ends the headers has arrived.
            socket->setProperty("request", socket->property("request").toByteArray() + socket->readAll());
            if (!socket->property("request").toByteArray().contains("\r\n\r\n"))
                return;
            // Content-Length is 6, the length of "secure"; the two have to change together.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nConnection: close\r\n\r\n"
                "secure");
            // disconnectFromHost sends what is still waiting to be written before it closes. The
            // disconnected signal then frees the socket, also when the client breaks off the
            // handshake and no request ever comes.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }
};

} // namespace

// Qt Test runs the private slots as tests in the order of their declaration, with initTestCase
// first and each _data slot ahead of its test. urlOf and logText stand outside the slots section
// so that they are not run as tests.
class tst_MagicHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void singleton();
    void asyncGet_data();
    void asyncGet();
    void blockingGet_data();
    void blockingGet();
    void timeOutPerRead();
    void requestForm();
    void twoRequestsTwoIds();
    void handlerWaitingHoldsNoReplyBack();
    void slowHostAnswersEveryRead();
    void logLines();
    void downloadName_data();
    void downloadName();
    void downloadFile_data();
    void downloadFile();
    void downloadFileNumbering();
    void downloadFileMd5();
    void downloadFileMd5Names_data();
    void downloadFileMd5Names();

private:
    QString urlOf(const QString &target);
    QString logText(const QString &host);

    QTemporaryDir m_appData;
    QTemporaryDir m_certs;
    // Made in initTestCase, which also starts the server's thread; the thread is joined when this
    // test object is destroyed.
    std::unique_ptr<HttpServer> m_http;
    QTcpServer m_silent;
    TlsServer m_trusted;
    TlsServer m_untrusted;
    quint16 m_refusedPort = 0;
};

static bool openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished also returns false when the program cannot be started. The exit code means
    // something only after a normal exit, so a crash is ruled out before it is read.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void tst_MagicHttp::initTestCase()
{
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    QVERIFY(m_certs.isValid());

    m_http = std::make_unique<HttpServer>();
    QVERIFY(m_silent.listen(QHostAddress::LocalHost)); // accepts (backlog) and never answers
    {
        QTcpServer probe;
        // The system picks a free port and the probe closes at the end of this block, so later
        // connections to that port find no listener and are refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        m_refusedPort = probe.serverPort();
    }

    // A CA the test trusts with a server certificate it signed, and a self-signed one it does not trust.
    const QString d = m_certs.path();
    // Shared by the three key pairs made below. "-nodes" leaves the keys unencrypted, so they load
    // without a passphrase, and the key type must agree with the QSsl::Ec used when they are read.
    const QStringList ec { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
    QVERIFY(openssl(d,
        QStringList { "req", "-x509" } + ec
            + QStringList { "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Corvane test CA" }));
    QVERIFY(openssl(d,
        QStringList { "req" } + ec
            + QStringList { "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1" }));
    writeFile(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    QVERIFY(openssl(d,
        { "x509", "-req", "-in", "srv.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out", "srv.crt",
            "-days", "2", "-extfile", "ext.cnf" }));
    QVERIFY(openssl(d,
        QStringList { "req", "-x509" } + ec
            + QStringList { "-keyout", "self.key", "-out", "self.crt", "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1" }));

    const QList<QSslCertificate> ca = QSslCertificate::fromPath(d + "/ca.crt");
    // fromPath gives an empty list for a file it cannot find or parse, so the count is checked
    // before the list is used.
    QCOMPARE(ca.size(), 1);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // The test CA is added to the CAs already configured instead of replacing them. The default
    // configuration applies to connections made later, so this has to come before the first HTTPS
    // read.
    conf.setCaCertificates(conf.caCertificates() + ca);
    QSslConfiguration::setDefaultConfiguration(conf);

    auto setUp = [&](TlsServer &server, const QString &name) {
        // value(0) yields a null certificate when the list is empty, which the check below turns
        // into a failure. That check leaves only the lambda, but the failure still counts against
        // initTestCase.
        server.certificate = QSslCertificate::fromPath(d + "/" + name + ".crt").value(0);
        server.key = QSslKey(readFile(d + "/" + name + ".key"), QSsl::Ec);
        QVERIFY(!server.certificate.isNull() && !server.key.isNull());
        QVERIFY(server.listen(QHostAddress::LocalHost));
    };
    setUp(m_trusted, QStringLiteral("srv"));
    setUp(m_untrusted, QStringLiteral("self"));
}

QString tst_MagicHttp::urlOf(const QString &target)
{
    // Four words stand for special endpoints; anything else is taken as a path on the plain HTTP
    // server. The refused and silent addresses ask for /ok, so a wrongly answered read would not
    // pass as an empty one.
    if (target == QLatin1String("refused"))
        return QStringLiteral("http://127.0.0.1:%1/ok").arg(m_refusedPort);
    if (target == QLatin1String("silent"))
        return QStringLiteral("http://127.0.0.1:%1/ok").arg(m_silent.serverPort());
    if (target == QLatin1String("https trusted"))
        return QStringLiteral("https://127.0.0.1:%1/").arg(m_trusted.serverPort());
    if (target == QLatin1String("https untrusted"))
        return QStringLiteral("https://127.0.0.1:%1/").arg(m_untrusted.serverPort());
    return m_http->url(target);
}

QString tst_MagicHttp::logText(const QString &host)
{
    // There is one file per day and host. While it does not exist the text is empty, so a caller
    // can poll until the expected lines appear.
    const QString name = QStringLiteral("%1/Corvane/log/%2---http-%3_corvane.txt")
                             .arg(m_appData.path(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), host);
    return QString::fromUtf8(readFile(name));
}

void tst_MagicHttp::singleton()
{
    QVERIFY(Magic_Http::instance());
    QCOMPARE(Magic_Http::instance(), Magic_Http::instance());
}

static void addTargets()
{
    // One table serves both the asynchronous and the blocking read, so the two must give the same
    // body for each target. An empty body means the read counts as unanswered: the 500 and 404
    // routes do send text, yet none of it may come through.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("body");
    QTest::newRow("ok") << "/ok"
                        << "hello";
    QTest::newRow("utf-8") << "/utf8" << QStringLiteral("演播室 NDI");
    // The expected text is Qt's own decoding, with replacement characters in place of the two
    // invalid bytes between "ab" and "cd".
    QTest::newRow("invalid utf-8") << "/badutf8" << QString::fromUtf8(kBadUtf8);
    QTest::newRow("http error") << "/error"
                                << "";
    QTest::newRow("not found") << "/missing"
                               << "";
    QTest::newRow("redirect not followed") << "/redirect"
                                           << "moved";
    // Far more than any device reply: no answer.
    QTest::newRow("3 MiB body") << "/big"
                                << "";
    QTest::newRow("refused") << "refused"
                             << "";
    QTest::newRow("silent") << "silent"
                            << "";
    QTest::newRow("https trusted") << "https trusted"
                                   << "secure";
    QTest::newRow("https untrusted") << "https untrusted"
                                     << "";
}

void tst_MagicHttp::asyncGet_data()
{
    addTargets();
}

void tst_MagicHttp::asyncGet()
{
    QFETCH(QString, target);
    QFETCH(QString, body);
    Magic_Http *http = Magic_Http::instance();
    // The spy is connected before the request starts, so no reply can be missed.
    QSignalSpy spy(http, &Magic_Http::S_finished);
    QElapsedTimer clock;
    clock.start();
    const QString id = http->get(QStringLiteral("probe"), urlOf(target), false);
    QVERIFY(clock.elapsed() < 500); // returns at once
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch(), qPrintable(id));
    // Waiting runs the event loop, which the TLS servers also need because they live on this
    // thread. 15 s leaves ample room above the 2 s time-out.
    QVERIFY(spy.wait(15000));
    QCOMPARE(spy.count(), 1);
    const QVariantMap map = spy.at(0).at(0).toMap();
    // Only a read that ran out of time says so (a refused one, or one too large, does not).
    const bool timedOut = target == QLatin1String("silent");
    // A QVariantMap returns its keys sorted, so the expected lists are alphabetical. Comparing
    // whole lists also catches a key too many.
    QCOMPARE(map.keys(),
        timedOut ? (QStringList { "body", "deviceip", "id", "timedout", "type" })
                 : (QStringList { "body", "deviceip", "id", "type" }));
    if (timedOut)
        QCOMPARE(map.value("timedout"), QVariant(true));
    QCOMPARE(map.value("type").toString(), QStringLiteral("probe"));
    QCOMPARE(map.value("id").toString(), id);
    QCOMPARE(map.value("deviceip").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(map.value("body").toString(), body);
    if (target == QLatin1String("silent"))
        QVERIFY2(gaveUpOnSilence(clock), qPrintable(QString::number(clock.elapsed())));
    if (target == QLatin1String("/badutf8"))
        QVERIFY(map.value("body").toString().contains(QChar::ReplacementCharacter));
}

void tst_MagicHttp::blockingGet_data()
{
    addTargets();
}

void tst_MagicHttp::blockingGet()
{
    QFETCH(QString, target);
    QFETCH(QString, body);
    Magic_Http *http = Magic_Http::instance();
    QSignalSpy spy(http, &Magic_Http::S_finished);
    QElapsedTimer clock;
    clock.start();
    // The blocking read has to keep events running while it waits: the TLS server answers on this
    // same thread, and without them the trusted row could not return "secure".
    QCOMPARE(http->get(QStringLiteral("refresh"), urlOf(target), true), body);
    if (target == QLatin1String("silent"))
        QVERIFY2(gaveUpOnSilence(clock), qPrintable(QString::number(clock.elapsed())));
    // A signal queued by mistake gets 50 ms to arrive before the count is taken.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0); // blocking requests emit no reply map
}

void tst_MagicHttp::slowHostAnswersEveryRead()
{
    // Twice as many reads as Qt opens connections to one host, each answered after 1.5 s: the later
    // ones wait for a connection, and their time-out must not run while they wait.
    Magic_Http *http = Magic_Http::instance();
    QSignalSpy spy(http, &Magic_Http::S_finished);
    QSet<QString> ids;
    // With Qt's six connections per host, reads 1 to 6 end after about 1.5 s and reads 7 to 12
    // after about 3 s. A 2 s time-out counted from the call would cut off the second half.
    for (int i = 0; i < 12; ++i)
        ids << http->get(QStringLiteral("slow"), m_http->url("/slow"), false);
    QCOMPARE(ids.size(), 12);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 12, 20000);
    for (const QList<QVariant> &args : spy) {
        const QVariantMap map = args.at(0).toMap();
        // remove() is false for an id that is unknown or already taken out, so each of the 12 ids
        // must come back exactly once.
        QVERIFY(ids.remove(map.value("id").toString()));
        QCOMPARE(map.value("body").toString(), QStringLiteral("late"));
    }
    // A blocking read waits its turn like the others.
    for (int i = 0; i < 6; ++i)
        http->get(QStringLiteral("slow"), m_http->url("/slow"), false);
    // The six reads before it fill the connections, so this one ends after about 3 s and must
    // still return its body.
    QCOMPARE(http->get(QStringLiteral("refresh"), m_http->url("/slow"), true), QStringLiteral("late"));
    // 12 replies from the first round and 6 from the second; the blocking read adds none.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 18, 20000);
}

// A read given a time-out of its own: a shorter one ends a slow answer, a longer one waits past the 2 s.
void tst_MagicHttp::timeOutPerRead()
{
    Magic_Http *http = Magic_Http::instance();
    QSignalSpy spy(http, &Magic_Http::S_finished);
    // 1000 ms runs out before the 1.5 s answer, which the default time-out would have let through
    // as "late".
    const QString shortRead = http->get(QStringLiteral("slow"), m_http->url("/slow"), false, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    // takeFirst empties the spy again, so the next wait can look for a count of 1 once more.
    QVariantMap map = spy.takeFirst().at(0).toMap();
    QCOMPARE(map.value("id").toString(), shortRead);
    QCOMPARE(map.value("body").toString(), QString());
    QCOMPARE(map.value("timedout"), QVariant(true));

    QElapsedTimer clock;
    clock.start();
    const QString longRead = http->get(QStringLiteral("probe"), urlOf(QStringLiteral("silent")), false, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    // 2850 ms is 3000 ms less 5 % for a coarse timer; a read that fell back to the 2 s default
    // would end well before that.
    QVERIFY2(clock.elapsed() >= 2850, qPrintable(QString::number(clock.elapsed())));
    map = spy.takeFirst().at(0).toMap();
    QCOMPARE(map.value("id").toString(), longRead);
    QCOMPARE(map.value("timedout"), QVariant(true));
}

void tst_MagicHttp::requestForm()
{
    QCOMPARE(Magic_Http::instance()->get(QStringLiteral("t"), m_http->url(QStringLiteral("/ok")), true),
        QStringLiteral("hello"));
    // The header is compared character for character, "chatset" included. The blocking read has
    // returned by now, so the server has already stored the value.
    QCOMPARE(m_http->contentType(), QStringLiteral("application/xhtml+xml;chatset=utf-8"));
}

void tst_MagicHttp::twoRequestsTwoIds()
{
    Magic_Http *http = Magic_Http::instance();
    QSignalSpy spy(http, &Magic_Http::S_finished);
    const QString a = http->get(QStringLiteral("getDeviceinfo"), m_http->url(QStringLiteral("/ok")), false);
    const QString b = http->get(QStringLiteral("getDeviceinfo"), m_http->url(QStringLiteral("/ok")), false);
    QVERIFY(a != b);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    // Collected as sets because the two replies may arrive in either order.
    const QSet<QString> ids { spy.at(0).at(0).toMap().value("id").toString(),
        spy.at(1).at(0).toMap().value("id").toString() };
    QCOMPARE(ids, (QSet<QString> { a, b }));
}

// A handler that waits in a nested event loop (a dialog, a waited command) while other replies are
// in: they reach their handlers during the wait, not after it.
void tst_MagicHttp::handlerWaitingHoldsNoReplyBack()
{
    Magic_Http *http = Magic_Http::instance();
    const int reads = 3;
    // Other tests read /ok too, so the count is taken relative to this starting value.
    const int before = m_http->gets("/ok");
    int delivered = 0;
    int deliveredDuringWait = 0;
    bool waiting = false;
    QEventLoop wait;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, &wait, &QEventLoop::quit);
    const QMetaObject::Connection handler = connect(http, &Magic_Http::S_finished, this, [&](const QVariantMap &map) {
        // Magic_Http is shared, so replies to reads of another type are passed over here.
        if (map.value("type").toString() != QLatin1String("waiter"))
            return;
        ++delivered;
        // The handler is entered again from inside wait.exec(). With three reads, the first reply
        // starts the wait, the second raises deliveredDuringWait to 1, and the third raises it to
        // 2 and ends the wait.
        if (waiting) {
            ++deliveredDuringWait;
            if (delivered == reads)
                wait.quit();
            return;
        }
        waiting = true;
        giveUp.start(10000);
        wait.exec();
        waiting = false;
    });
    for (int i = 0; i < reads; ++i)
        http->get(QStringLiteral("waiter"), m_http->url(QStringLiteral("/ok")), false);
    // Makes sure the server has seen all three requests before the thread goes to sleep. The sleep
    // runs no events, so answers arriving in it stay queued.
    QTRY_COMPARE_WITH_TIMEOUT(m_http->gets("/ok"), before + reads, 10000);
    // Let the answers pile up, so that they are taken in together.
    QThread::msleep(300);
    QTRY_COMPARE_WITH_TIMEOUT(delivered, reads, 15000);
    // The lambda refers to local variables of this test and must be disconnected before they go
    // out of scope.
    disconnect(handler);
    QCOMPARE(deliveredDuringWait, reads - 1);
    QVERIFY(giveUp.isActive()); // the wait ended with the last reply, not by giving up
}

void tst_MagicHttp::logLines()
{
    Magic_Http *http = Magic_Http::instance();
    QSignalSpy spy(http, &Magic_Http::S_finished);
    // The failing read goes first, so once the lines of the later reads are in the log, its
    // absence says something.
    const QString failUrl = m_http->url(QStringLiteral("/error?tag=failure-not-logged"));
    http->get(QStringLiteral("t"), failUrl, false);
    QVERIFY(spy.wait(10000));
    // The tag in the query sets this address apart from the other /ok reads that share the day's
    // log file.
    const QString okUrl = m_http->url(QStringLiteral("/ok?tag=async"));
    const QString id = http->get(QStringLiteral("t"), okUrl, false);
    QVERIFY(spy.wait(10000));
    const QString blockUrl = m_http->url(QStringLiteral("/badutf8?tag=blocking"));
    QCOMPARE(http->get(QStringLiteral("t"), blockUrl, true), QString::fromUtf8(kBadUtf8));

    // Starts with the bracket that closes the message and ends with an empty thread field. The
    // number is filled in below: 346 for the address entry, 347 for the result entry.
    const QString where
        = QStringLiteral("][..\\..\\tools\\corvane_app\\common\\magic_http:%1:Magic_Http::R_finished][]");
    const QString asyncUrlLine = QStringLiteral("[%1  http请求 %2").arg(id, okUrl) + where.arg(346);
    const QString asyncBodyLine = QStringLiteral("[%1  http请求结果 hello").arg(id) + where.arg(347);
    // A blocking read is logged without an id, so the two spaces follow the opening bracket
    // directly.
    const QString blockUrlLine = QStringLiteral("[  http请求 %1").arg(blockUrl) + where.arg(346);
    const QString blockBodyLine
        = QStringLiteral("[  http请求结果 %1").arg(QString::fromUtf8(kBadUtf8)) + where.arg(347);
    // Polls for up to 10 s per line, so the log need not be on disk at the moment the reply
    // arrives.
    for (const QString &line : { asyncUrlLine, asyncBodyLine, blockUrlLine, blockBodyLine })
        QTRY_VERIFY2_WITH_TIMEOUT(logText(QStringLiteral("127.0.0.1")).contains(line), qPrintable(line), 10000);
    QVERIFY(!logText(QStringLiteral("127.0.0.1")).contains(QLatin1String("failure-not-logged")));
    // Each stored line: "[ID]n [date][message][location][thread][iThreadCnt]N".
    const QRegularExpression shape(
        QStringLiteral("^\\[ID\\]\\d+ \\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\]\\[[0-9a-f]{32}  http请求 "
                       ".*\\?tag=async\\]"));
    bool shaped = false;
    // The 32-digit id in the pattern means that only the asynchronous read can match, and one such
    // line is enough.
    for (const QString &line : logText(QStringLiteral("127.0.0.1")).split(QLatin1Char('\n')))
        shaped = shaped || shape.match(line).hasMatch();
    QVERIFY(shaped);
}

void tst_MagicHttp::downloadName_data()
{
    // Both slash kinds count as separators and the last segment is kept: "a\b/c\d.bin" becomes
    // "d.bin". A last segment of "." or ".." gives an empty name, while dots inside a longer name
    // stay.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "pkg.dat"
                           << "pkg.dat";
    QTest::newRow("slash path") << "../../evil.dat"
                                << "evil.dat";
    QTest::newRow("backslash path") << "..\\..\\evil.dat"
                                    << "evil.dat";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "passwd";
    QTest::newRow("mixed") << "a\\b/c\\d.bin"
                           << "d.bin";
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("dotdot") << ".."
                            << "";
    QTest::newRow("trailing dotdot") << "x/.."
                                     << "";
    QTest::newRow("trailing slash") << "dir/"
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("dots inside") << "..a..b"
                                 << "..a..b";
}

void tst_MagicHttp::downloadName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(DownloadName::safe(name), safe);
    // The same names must survive the trip through a header. The closing quote has to end the name
    // before "; size=1", and backslashes are separators there, not escapes: "..\..\evil.dat" gives
    // "evil.dat", not "....evil.dat".
    QCOMPARE(DownloadName::fromContentDisposition("attachment; filename=\"" + name.toUtf8() + "\"; size=1"), safe);
}

void tst_MagicHttp::downloadFile_data()
{
    // Empty content marks a row where nothing may be saved. Content with an empty savedAs means
    // that the file must be saved inside the folder, with its exact name left open.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("savedAs");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("url name") << "/firmware/App.exe"
                              << "App.exe" << QByteArray("APP");
    // With no last segment to use, the file is named "download.", trailing dot included.
    QTest::newRow("path ending in /") << "/firmware/"
                                      << "download." << QByteArray("DIR");
    QTest::newRow("redirect") << "/redirect"
                              << "" << QByteArray();
    QTest::newRow("http error") << "/error"
                                << "" << QByteArray();
    QTest::newRow("dotdot path") << "/firmware/.."
                                 << "" << QByteArray();
    QTest::newRow("encoded separators stay in the name") << "/x/..%2F..%2Fup.exe"
                                                         << "" << QByteArray("ANY");
    QTest::newRow("encoded backslashes") << "/x/..%5C..%5Cup2.exe"
                                         << "" << QByteArray("ANY");
}

void tst_MagicHttp::downloadFile()
{
    QFETCH(QString, path);
    QFETCH(QString, savedAs);
    QFETCH(QByteArray, content);
    NestedFolder nested;
    QVERIFY(nested.make());
    const QString &folder = nested.folder;
    const QString result = Magic_Http::instance()->downloadFile(m_http->url(path), folder);
    if (content.isEmpty()) {
        QCOMPARE(result, QString());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    } else {
        if (!savedAs.isEmpty())
            QCOMPARE(result, folder + savedAs);
        // absolutePath comes without a trailing slash, while folder ends in one.
        QCOMPARE(QFileInfo(result).absolutePath() + "/", folder); // never outside its folder
        QCOMPARE(readFile(result), content);
    }
    nested.verifyNothingAbove();
}

void tst_MagicHttp::downloadFileNumbering()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    writeFile(folder + "App.exe", "old");
    // With App.exe and App0.exe taken, the first download becomes App1.exe and the second
    // App2.exe: the number goes before the extension and rises until a name is free.
    writeFile(folder + "App0.exe", "old0");
    const QString url = m_http->url(QStringLiteral("/firmware/App.exe"));
    QCOMPARE(Magic_Http::instance()->downloadFile(url, folder), folder + "App1.exe");
    QCOMPARE(readFile(folder + "App1.exe"), QByteArray("APP"));
    QCOMPARE(readFile(folder + "App.exe"), QByteArray("old"));
    QCOMPARE(Magic_Http::instance()->downloadFile(url, folder), folder + "App2.exe");
    // A folder that cannot be written yields nothing.
    QCOMPARE(Magic_Http::instance()->downloadFile(url, folder + "missing/"), QString());
}

void tst_MagicHttp::downloadFileMd5()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    const QString url = m_http->url(QStringLiteral("/pkg"));
    const QString md5 = md5Hex(kPackage);
    Magic_Http *http = Magic_Http::instance();

    const int before = m_http->gets("/pkg");
    QCOMPARE(http->downloadFileMd5(url, folder, md5), folder + "pkg.dat");
    QCOMPARE(readFile(folder + "pkg.dat"), kPackage);
    // Only GETs are counted, so a HEAD request made to learn the name would not show here.
    QCOMPARE(m_http->gets("/pkg"), before + 1);

    // The file already there with the right MD5 is used without a GET.
    QCOMPARE(http->downloadFileMd5(url, folder, md5), folder + "pkg.dat");
    QCOMPARE(m_http->gets("/pkg"), before + 1);

    // A stale file is replaced.
    writeFile(folder + "pkg.dat", "stale");
    QCOMPARE(http->downloadFileMd5(url, folder, md5), folder + "pkg.dat");
    QCOMPARE(readFile(folder + "pkg.dat"), kPackage);
    QCOMPARE(m_http->gets("/pkg"), before + 2);

    // A download whose MD5 does not match is deleted (the digest compares case-sensitively).
    QCOMPARE(http->downloadFileMd5(url, folder, md5.toUpper()), QString());
    QVERIFY(!QFile::exists(folder + "pkg.dat"));
    // A digest of other data fails in the same way, and the file just fetched must be gone again
    // afterwards.
    QCOMPARE(http->downloadFileMd5(url, folder, md5Hex("other")), QString());
    QVERIFY(!QFile::exists(folder + "pkg.dat"));

    // No Content-Disposition, as from a static file server: the name is the address's last segment.
    QCOMPARE(http->downloadFileMd5(m_http->url(QStringLiteral("/nodisp")), folder, md5), folder + "nodisp");
    // Compared with a plain 1 because no other test reads this path.
    QCOMPARE(m_http->gets("/nodisp"), 1);
    // Cleared away so that the listing at the end shows only what the redirect may have left.
    QVERIFY(QFile::remove(folder + "nodisp"));
    // A redirect is not followed (neither for the name nor for the body).
    QCOMPARE(http->downloadFileMd5(m_http->url(QStringLiteral("/md5redirect")), folder, md5), QString());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_MagicHttp::downloadFileMd5Names_data()
{
    // An empty savedAs means the offered name is refused; the other rows keep only the last
    // segment of the path in the header.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("savedAs");
    QTest::newRow("slash traversal") << "/evil-slash"
                                     << "evil.dat";
    QTest::newRow("backslash traversal") << "/evil-backslash"
                                         << "evil2.dat";
    QTest::newRow("absolute") << "/evil-abs"
                              << "evil3.dat";
    QTest::newRow("dotdot refused") << "/evil-dotdot"
                                    << "";
    QTest::newRow("empty refused") << "/evil-empty"
                                   << "";
}

void tst_MagicHttp::downloadFileMd5Names()
{
    QFETCH(QString, path);
    QFETCH(QString, savedAs);
    NestedFolder nested;
    QVERIFY(nested.make());
    const QString &folder = nested.folder;
    // The digest fits what these routes send, so an empty result comes from the name and not from
    // a failed comparison.
    const QString result = Magic_Http::instance()->downloadFileMd5(m_http->url(path), folder, md5Hex(kPackage));
    QCOMPARE(result, savedAs.isEmpty() ? QString() : folder + savedAs);
    // A refused name must stop the download before its body is asked for, hence a GET count of 0;
    // these paths are used by no other test.
    if (!savedAs.isEmpty())
        QCOMPARE(readFile(result), kPackage);
    else
        QCOMPARE(m_http->gets(path.toStdString()), 0);
    nested.verifyNothingAbove();
}

// Provides a QCoreApplication, whose event loop the network code needs, without a GUI. The moc
// include after it is required because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_MagicHttp)
#include "tst_magichttp.moc"
