/*
 * Runs the window's curl commands against a small HTTP server inside the test process and checks
 * what comes out at each end. Commands go out through execCurlWait, which returns the output, or
 * execCurl, which returns before the reply is handled. The results are then read from four places:
 * the form fields the server received, the captured debug messages, the log file and the texts of
 * message dialogs. The server and the window are shared by all tests, while the captured messages
 * and dialog texts are emptied before each one.
 */
#include "corvane.h"
#include "curltool.h"
#include "deviceapi.h"
#include "privatenetwork.h"
#include "testpaths.h"

#include <httplib.h>

#include <QtTest>
#include <QtWidgets>

#include <mutex>
#include <thread>

using namespace DeviceApi;

namespace {

const QString kIp = QStringLiteral("127.0.0.1");

// Debug output of the runner, kept so the test can follow the commands as they start and stop.
QStringList g_debug;
// The handler that was active before the test's own; messages are passed on to it and it is put
// back at the end.
QtMessageHandler g_previous = nullptr;
// Stores debug messages alone, but forwards every type, so warnings still reach the test log.
void captureDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg)
        g_debug << message;
    if (g_previous)
        g_previous(type, context, message);
}
// Counts messages that contain the text, not occurrences: a message holding it twice adds one.
int debugCount(const QString &text)
{
    int n = 0;
    for (const QString &line : qAsConst(g_debug))
        n += line.contains(text) ? 1 : 0;
    return n;
}

// A device's HTTP interface on 127.0.0.1:8081, just enough to answer the runner's commands. Form
// fields are decoded by the server's standard form parser.
class DeviceServer
{
public:
    // The routes are set before listening starts. The result of the bind is kept for ok(), so a
    // taken port can be reported by the test. Listening blocks until stop(), hence the separate
    // thread.
    DeviceServer()
    {
        m_server.Post("/config", [this](const httplib::Request &req, httplib::Response &res) {
            remember(req);
            res.set_content(R"({"status":"set success"})", "application/json");
        });
        // The stream_url picks the reply: 'split' with its quotes gives a reply in two parts, a
        // URL containing "fail" gives status "failed", and the rest succeed. A command without
        // that field yields an empty URL and so succeeds as well.
        m_server.Post("/control", [this](const httplib::Request &req, httplib::Response &res) {
            remember(req);
            const std::string action = req.get_param_value("action");
            const std::string url = req.get_param_value("stream_url");
            if (action == "stream_on" && url == "'split'") {
                // The reply reaches the tool in two pieces, far apart, the first larger than its buffer.
                const std::string first
                    = R"({"action":"stream_on","status":"success","pad":")" + std::string(20000, 'x');
                // The provider runs after this handler has returned, so it holds its own copy of
                // the first part. It is called again with the number of bytes sent so far: offset
                // 0 sends the long part, the next call waits 400 ms, closes the JSON and ends the
                // reply.
                res.set_chunked_content_provider("application/json", [first](size_t offset, httplib::DataSink &sink) {
                    if (offset == 0) {
                        sink.write(first.data(), first.size());
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(400));
                        sink.write("\"}", 2);
                        sink.done();
                    }
                    return true;
                });
                return;
            }
            const bool ok = url.find("fail") == std::string::npos;
            std::string body = R"({"action":")" + action + R"(","status":")" + (ok ? "success" : "failed") + "\"";
            // Only a successful stream_on carries a pull_url; a restart gets
            // {"action":"restart","status":"success"}.
            if (action == "stream_on" && ok)
                body += R"(,"pull_url":"rtmp://127.0.0.1/live/pull")";
            body += "}";
            res.set_content(body, "application/json");
        });
        m_ok = m_server.bind_to_port("127.0.0.1", 8081);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~DeviceServer()
    {
        // Stop comes before join, since the thread does not return while the server is listening.
        m_server.stop();
        m_thread.join();
    }
    bool ok() const { return m_ok; }
    // Locked because the server's threads write the fields while the test reads them. A name that
    // was not sent gives an empty string.
    QString lastField(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QString::fromStdString(m_fields[name]);
    }
    int requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    // Clears the old fields first, so lastField() cannot return a value left from an earlier
    // request. The request count keeps growing over the whole run.
    void remember(const httplib::Request &req)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requests;
        m_fields.clear();
        for (const auto &p : req.params)
            m_fields[p.first] = p.second;
    }

    httplib::Server m_server;
    std::thread m_thread;
    bool m_ok = false;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_fields;
    int m_requests = 0;
};

} // namespace

class tst_CurlRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void waitedCommand_data();
    void waitedCommand();
    void toolMissing();
    void logLines();
    void streamMessages_data();
    void streamMessages();
    void twoPieceOutput();
    void englishMessages();

private:
    QString logText() const;
    // Collects the text of every message dialog that opens and answers it, until the time is up.
    void watchDialogs();

    // Declared first and so destroyed last: the window and the server are gone before the folder
    // is removed.
    QTemporaryDir m_appData;
    std::unique_ptr<DeviceServer> m_device;
    std::unique_ptr<Corvane> m_window;
    QStringList m_dialogTexts;
    QTimer m_dialogWatch;
};

// The order matters: the data folder is redirected before the window exists, and the private
// network is entered before the server binds its port. The message handler goes in last, so
// messages from building the window are not captured.
void tst_CurlRunner::initTestCase()
{
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    if (!enterPrivateNetwork())
        qWarning("no private network namespace: sharing loopback port 8081 with other tests");
    QVERIFY2(!CurlTool::program().isEmpty(), "curl must be installed");
    m_device = std::make_unique<DeviceServer>();
    QVERIFY2(m_device->ok(), "port 8081 on 127.0.0.1 is taken");
    m_window = std::make_unique<Corvane>();
    g_previous = qInstallMessageHandler(captureDebug);
    connect(&m_dialogWatch, &QTimer::timeout, this, &tst_CurlRunner::watchDialogs);
    // A timer still fires inside the nested event loop of a modal dialog, so a dialog that blocks
    // its caller gets answered too.
    m_dialogWatch.start(50);
}

// Qt Test calls this before every data row as well, which is why the tests can wait for a stop
// count of exactly 1.
void tst_CurlRunner::init()
{
    g_debug.clear();
    m_dialogTexts.clear();
}

void tst_CurlRunner::cleanupTestCase()
{
    qInstallMessageHandler(g_previous);
    m_window.reset();
}

// Handles one dialog per tick, found by class name. A dialog without the label still adds an
// entry, so the dialog count stays right, and one without the OK button is rejected so that it
// cannot hold up the test.
void tst_CurlRunner::watchDialogs()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->inherits("messageBox"))
        return;
    auto *label = modal->findChild<QLabel *>(QStringLiteral("m_tipContent"));
    m_dialogTexts << (label ? label->text() : QStringLiteral("<no text>"));
    if (auto *ok = modal->findChild<QPushButton *>(QStringLiteral("okpushButton")))
        ok->click();
    else
        qobject_cast<QDialog *>(modal)->reject();
}

// Gives an empty string while the file cannot be opened, so callers can poll until the log
// appears.
QString tst_CurlRunner::logText() const
{
    QFile f(QStringLiteral("%1/Corvane/log/%2---%3_corvane.txt")
                .arg(m_appData.path(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), kIp));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void tst_CurlRunner::waitedCommand_data()
{
    QTest::addColumn<QString>("text");
    // Characters with a meaning in form data or on a command line. Sent unencoded, "%26&value=1"
    // would arrive as the value "&" plus a second field named value.
    for (const char *t : { "A&B", "50%", "a+b", "x=y", "two words \"quoted\" -X GET", "%26&value=1" })
        QTest::newRow(t) << QString::fromUtf8(t);
}

void tst_CurlRunner::waitedCommand()
{
    QFETCH(QString, text);
    const QString out = m_window->execCurlWait(kIp, configWrite(Param::eParam_NDIName, text, kIp));
    QCOMPARE(out, QStringLiteral(R"({"status":"set success"})"));
    QVERIFY(isSetSuccess(out));
    // The device's form decoder gives back exactly the typed text, in the one field.
    QCOMPARE(m_device->lastField("value"), text);
    QCOMPARE(m_device->lastField("param_name"), Param::eParam_NDIName);
    QCOMPARE(m_device->lastField("action"), QStringLiteral("set"));
}

void tst_CurlRunner::toolMissing()
{
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    // Compared at the end to prove that neither command reached the device.
    const int before = m_device->requests();
    QElapsedTimer clock;
    clock.start();
    const QString out = m_window->execCurlWait(kIp, control(kIp, ControlAction::ndienc_on));
    const qint64 waited = clock.elapsed();
    m_window->execCurl(kIp, control(kIp, ControlAction::hxenc_off));
    // Restored before the first check, because a failing check leaves the function and later tests
    // would then find no curl.
    qputenv("PATH", path);
    QCOMPARE(out, QString());
    // A tool that cannot start must be noticed quickly, not waited for until a time limit runs
    // out.
    QVERIFY2(waited < 1000, qPrintable(QString::number(waited)));
    // The asynchronous form ends like a command that could not start: its stop is reported.
    QTRY_COMPARE_WITH_TIMEOUT(debugCount(QStringLiteral("执行Curl 停止")), 1, 5000);
    QCOMPARE(m_device->requests(), before);
}

void tst_CurlRunner::logLines()
{
    const QStringList set = configWrite(Param::eParam_NTPServer, QStringLiteral("pool.ntp.org"), kIp);
    const QString out = m_window->execCurlWait(kIp, set);
    QVERIFY(!out.isEmpty());
    const QStringList restart = control(kIp, ControlAction::restart);
    m_window->execCurl(kIp, restart);
    QTRY_COMPARE_WITH_TIMEOUT(debugCount(QStringLiteral("执行Curl 停止")), 1, 15000);

    // Each line: "[<process identity><event><payload>][<source>:<line>:<function>][<thread>]".
    auto line = [&](const QString &id, const QString &event, const QString &payload, const QString &function) {
        // Group 1 captures the process identity. The fixed parts are escaped because JSON and URLs
        // contain regex characters, and any source line number is accepted, so moving code does
        // not break the match.
        return QRegularExpression(QStringLiteral("\\[(") + id + QStringLiteral(")")
            + QRegularExpression::escape(event + payload)
            + QRegularExpression::escape(QStringLiteral("][..\\..\\tools\\corvane_app\\ui\\corvane:"))
            + QStringLiteral("\\d+") + QRegularExpression::escape(QStringLiteral(":Corvane::%1][]").arg(function)));
    };
    // One process identity per command, the same on its start, output and stop lines.
    const QString any = QStringLiteral("\\d+");
    // The identity is not known yet, so any digits match; the captured number is then required
    // literally in the command's later lines.
    const QRegularExpression waitStart
        = line(any, QStringLiteral("  执行Curl   "), commandLine(set), QStringLiteral("execCurlWait"));
    QTRY_VERIFY_WITH_TIMEOUT(waitStart.match(logText()).hasMatch(), 10000);
    const QString waitId = waitStart.match(logText()).captured(1);
    const QRegularExpression asyncStart
        = line(any, QStringLiteral("  执行Curl   "), commandLine(restart), QStringLiteral("execCurl"));
    QTRY_VERIFY_WITH_TIMEOUT(asyncStart.match(logText()).hasMatch(), 10000);
    const QString asyncId = asyncStart.match(logText()).captured(1);
    const QList<QRegularExpression> wanted {
        line(waitId, QStringLiteral("  执行Curl返回数据   "), out, QStringLiteral("execCurlWait")),
        line(asyncId, QStringLiteral("  执行Curl返回数据   "),
            QStringLiteral(R"({"action":"restart","status":"success"})"), QStringLiteral("R_readyReadStandardOutput")),
        line(asyncId, QStringLiteral("  执行Curl 停止 "), QString(), QStringLiteral("R_stateChanged")),
    };
    for (const QRegularExpression &re : wanted)
        QTRY_VERIFY2_WITH_TIMEOUT(re.match(logText()).hasMatch(), qPrintable(re.pattern()), 10000);
    QVERIFY(waitId != asyncId);
    // The logged command shows its time limits.
    QCOMPARE(commandLine(restart),
        QStringLiteral("curl --connect-timeout 3 --max-time 15 -d action=restart -X POST http://127.0.0.1:8081/control?"));
}

// The expected dialog text; on success the pull_url from the reply is appended directly to the
// message. An empty text means no dialog, even though the reboot itself succeeds.
void tst_CurlRunner::streamMessages_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("stream_on push ok") << streamOnPush(kIp, QStringLiteral("rtmp://10.0.0.9/live/a"))
                                       << QStringLiteral("开启直播服务成功rtmp://127.0.0.1/live/pull");
    QTest::newRow("stream_on srt ok") << streamOnSrtListener(kIp, QStringLiteral("9000"), QStringLiteral("cam"))
                                      << QStringLiteral("开启直播服务成功rtmp://127.0.0.1/live/pull");
    QTest::newRow("stream_on failed") << streamOnPush(kIp, QStringLiteral("rtmp://fail"))
                                      << QStringLiteral("开启直播服务失败");
    QTest::newRow("stream_off ok") << control(kIp, ControlAction::stream_off) << QStringLiteral("关闭直播服务成功");
    QTest::newRow("reboot: no message") << control(kIp, ControlAction::reboot) << QString();
}

void tst_CurlRunner::streamMessages()
{
    QFETCH(QStringList, command);
    QFETCH(QString, message);
    m_window->execCurl(kIp, command, { { QStringLiteral("deviceip"), kIp } });
    QTRY_COMPARE_WITH_TIMEOUT(debugCount(QStringLiteral("执行Curl 停止")), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogTexts.size(), message.isEmpty() ? 0 : 1, 5000);
    if (!message.isEmpty())
        QCOMPARE(m_dialogTexts.value(0), message);
}

void tst_CurlRunner::twoPieceOutput()
{
    m_window->execCurl(kIp, streamOnPush(kIp, QStringLiteral("split")));
    QTRY_COMPARE_WITH_TIMEOUT(debugCount(QStringLiteral("执行Curl 停止")), 1, 15000);
    // Every piece was parsed on its own: none is JSON, so even a "success" reply shows nothing.
    QVERIFY2(debugCount(QStringLiteral("执行Curl返回数据")) >= 2, qPrintable(g_debug.join('\n')));
    QString joined;
    for (const QString &line : qAsConst(g_debug)) {
        const int at = line.indexOf(QStringLiteral("执行Curl返回数据"));
        // The marker is ten characters long, so the search for the space before the payload starts
        // just behind it.
        if (at >= 0)
            joined += line.mid(line.indexOf(QLatin1Char(' '), at + 10)).trimmed();
    }
    QVERIFY2(
        joined.startsWith(QLatin1String(R"({"action":"stream_on","status":"success")")), qPrintable(joined.left(200)));
    QVERIFY(joined.endsWith(QLatin1String("xx\"}")));
    // Leaves the 50 ms dialog timer about four ticks to catch a late dialog before none is
    // asserted.
    QTest::qWait(200);
    QCOMPARE(m_dialogTexts, QStringList());
}

void tst_CurlRunner::englishMessages()
{
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/qm/qm/en_CN.qm")));
    QApplication::installTranslator(&english);
    m_window->execCurl(kIp, control(kIp, ControlAction::stream_off));
    // Each dialog is awaited before the next command starts, which fixes the order of the
    // collected texts.
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogTexts.size(), 1, 15000);
    m_window->execCurl(kIp, streamOnPush(kIp, QStringLiteral("rtmp://fail")));
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogTexts.size(), 2, 15000);
    m_window->execCurl(kIp, streamOnPush(kIp, QStringLiteral("rtmp://ok")));
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogTexts.size(), 3, 15000);
    QApplication::removeTranslator(&english);
    QCOMPARE(m_dialogTexts,
        (QStringList { "Succeed to close live streaming service", "Failed to activate live streaming service",
            "Succeed to start live streaming servicertmp://127.0.0.1/live/pull" }));
}

// The window and its dialogs are widgets, so this test needs the full QApplication that QTEST_MAIN
// creates here.
QTEST_MAIN(tst_CurlRunner)
#include "tst_curlrunner.moc"
