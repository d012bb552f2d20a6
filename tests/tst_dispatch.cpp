#include "corvane.h"
#include "magic_http.h"
#include "replyroute.h"

#include <httplib.h>

#include <QtTest>

#include <thread>

using ReplyRoute::Route;

Q_DECLARE_METATYPE(ReplyRoute::Route)

namespace {

QStringList g_trace;
QtMessageHandler g_previous = nullptr;
void captureTrace(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && message.startsWith(QLatin1String("R_finished ")))
        g_trace << message;
    if (g_previous)
        g_previous(type, context, message);
}

QVariantMap reply(const QString &type, const QString &body, const QString &ip = QStringLiteral("10.77.0.5"))
{
    return { { "type", type }, { "id", QStringLiteral("0123456789abcdef0123456789abcdef") }, { "deviceip", ip },
        { "body", body } };
}

const QString kValue = QStringLiteral(R"({"param_name":"eParam_DeviceName","value":"MIREL-ENC"})");

} // namespace

// The reply dispatcher: its routing (which handler, with what, and when an empty body is dropped)
// is checked as a table on ReplyRoute::plan; the window's R_finished is checked to act on that plan
// for real reply maps, through its trace line ("R_finished <type> <ip> -> <handler>"), because the
// handlers belong to other slices of the window.
class tst_Dispatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void plan_data();
    void plan();
    void windowFollowsPlan();
    void engineToWindow();
};

void tst_Dispatch::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    g_previous = qInstallMessageHandler(captureTrace);
}

void tst_Dispatch::cleanupTestCase()
{
    qInstallMessageHandler(g_previous);
}

void tst_Dispatch::plan_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("body");
    QTest::addColumn<Route>("route");
    QTest::addColumn<bool>("call");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("mac");

    const QString page = QStringLiteral("<html><td>RIVULET</td></html>");
    QTest::newRow("webui marker") << "findDevice_webui" << page << Route::FindDeviceWebui << true
                                  << QStringLiteral("RIVULET·2") << "";
    QTest::newRow("webui no marker") << "findDevice_webui"
                                     << "<html/>" << Route::FindDeviceWebui << true << ""
                                     << "";
    QTest::newRow("webui empty") << "findDevice_webui"
                                 << "" << Route::FindDeviceWebui << true << ""
                                 << "";
    // The dashboard reply is never taken as JSON, even when it looks like a configuration read.
    QTest::newRow("webui json") << "findDevice_webui" << kValue << Route::FindDeviceWebui << true << ""
                                << "";
    QTest::newRow("findDevice value") << "findDevice" << kValue << Route::FindDevice << true << "MIREL"
                                      << "";
    QTest::newRow("findDevice number") << "findDevice"
                                       << R"({"value":0})" << Route::FindDevice << true << "MIREL"
                                       << "";
    QTest::newRow("findDevice empty value") << "findDevice"
                                            << R"({"value":""})" << Route::FindDevice << true << ""
                                            << "";
    QTest::newRow("findDevice no value") << "findDevice"
                                         << R"({"status":"x"})" << Route::FindDevice << true << ""
                                         << "";
    QTest::newRow("findDevice not json") << "findDevice" << page << Route::FindDevice << true << ""
                                         << "";
    QTest::newRow("findDevice empty") << "findDevice"
                                      << "" << Route::FindDevice << true << ""
                                      << "";
    QTest::newRow("deviceinfo") << "getDeviceinfo" << kValue << Route::DeviceInfo << true << ""
                                << "";
    QTest::newRow("deviceinfo empty") << "getDeviceinfo"
                                      << "" << Route::DeviceInfo << false << ""
                                      << "";
    QTest::newRow("config") << "getConfigDeviceinfo" << kValue << Route::ConfigInfo << true << ""
                            << "";
    QTest::newRow("config empty") << "getConfigDeviceinfo"
                                  << "" << Route::ConfigInfo << false << ""
                                  << "";
    QTest::newRow("snapshot") << "saveConfig00:1A:2B:3C:4D:5E" << kValue << Route::ConfigSnapshot << true << ""
                              << "00:1A:2B:3C:4D:5E";
    QTest::newRow("snapshot empty") << "saveConfig00:1A:2B:3C:4D:5E"
                                    << "" << Route::ConfigSnapshot << true << ""
                                    << "00:1A:2B:3C:4D:5E";
    QTest::newRow("snapshot no mac") << "saveConfig" << kValue << Route::ConfigSnapshot << true << ""
                                     << "";
    QTest::newRow("record list") << "getDeviceRecordList"
                                 << R"({"value":["a.mp4"]})" << Route::RecordList << true << ""
                                 << "";
    QTest::newRow("record list empty") << "getDeviceRecordList"
                                       << "" << Route::RecordList << false << ""
                                       << "";
    QTest::newRow("app update") << "toupgrade"
                                << "{}" << Route::AppUpdate << true << ""
                                << "";
    QTest::newRow("app update empty") << "toupgrade"
                                      << "" << Route::AppUpdate << true << ""
                                      << "";
    QTest::newRow("firmware update") << "toupgrademirel"
                                     << "{}" << Route::FirmwareUpdate << true << ""
                                     << "";
    QTest::newRow("firmware update empty") << "toupgrademirel"
                                           << "" << Route::FirmwareUpdate << true << ""
                                           << "";
    QTest::newRow("refresh never routed") << "refresh" << kValue << Route::Ignored << false << ""
                                          << "";
    QTest::newRow("unknown") << "somethingElse" << kValue << Route::Ignored << false << ""
                             << "";
    QTest::newRow("no type") << "" << kValue << Route::Ignored << false << ""
                             << "";
    QTest::newRow("case matters") << "FindDevice" << kValue << Route::Ignored << false << ""
                                  << "";
    QTest::newRow("exact types only") << "getDeviceinfoX" << kValue << Route::Ignored << false << ""
                                      << "";
    QTest::newRow("prefix at the start only") << "xsaveConfig" << kValue << Route::Ignored << false << ""
                                              << "";
    QTest::newRow("update types exact") << "toupgradeX" << kValue << Route::Ignored << false << ""
                                        << "";
}

void tst_Dispatch::plan()
{
    QFETCH(QString, type);
    QFETCH(QString, body);
    QFETCH(Route, route);
    QFETCH(bool, call);
    QFETCH(QString, model);
    QFETCH(QString, mac);
    const ReplyRoute::Plan p = ReplyRoute::plan(reply(type, body));
    QCOMPARE(p.route, route);
    QCOMPARE(p.call, call);
    QCOMPARE(p.model, model);
    QCOMPARE(p.mac, mac);
    QCOMPARE(p.ip, QStringLiteral("10.77.0.5"));
    QCOMPARE(p.body, body);
    // A map without keys reads as empty texts.
    QCOMPARE(ReplyRoute::plan(QVariantMap()).call, false);
}

void tst_Dispatch::windowFollowsPlan()
{
    Corvane window;
    g_trace.clear();
    const QList<QVariantMap> maps {
        reply("findDevice_webui", "<td>NDI Lumo</td>", "10.77.0.7"),
        reply("findDevice", kValue, "10.77.0.8"),
        reply("getDeviceinfo", ""),
        reply("getDeviceinfo", kValue),
        reply("saveConfigAA:BB", ""),
        reply("toupgrade", ""),
        reply("refresh", kValue),
        reply("getDeviceRecordList", R"({"value":[]})"),
        reply("getConfigDeviceinfo", kValue),
        reply("toupgrademirel", "x"),
        QVariantMap(),
    };
    for (const QVariantMap &m : maps)
        window.R_finished(m);
    const QStringList wanted {
        "R_finished findDevice_webui 10.77.0.7 -> addDevice",
        "R_finished findDevice 10.77.0.8 -> addDevice",
        "R_finished getDeviceinfo 10.77.0.5 -> none",
        "R_finished getDeviceinfo 10.77.0.5 -> handleDeviceInfoReply",
        "R_finished saveConfigAA:BB 10.77.0.5 -> handleConfigSnapshotReply",
        "R_finished toupgrade 10.77.0.5 -> handleAppUpdateReply",
        "R_finished refresh 10.77.0.5 -> none",
        "R_finished getDeviceRecordList 10.77.0.5 -> handleRecordListReply",
        "R_finished getConfigDeviceinfo 10.77.0.5 -> handleConfigReply",
        "R_finished toupgrademirel 10.77.0.5 -> handleFirmwareUpdateReply",
        "R_finished   -> none",
    };
    QCOMPARE(g_trace, wanted);
}

void tst_Dispatch::engineToWindow()
{
    // A real asynchronous read, refused and answered, ends in the window's dispatcher.
    httplib::Server server;
    server.Get("/config", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"param_name":"eParam_DeviceName","value":"MIREL-ENC"})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    // The window's own start-up and polling read devices too: only these two replies are ours.
    struct Stop
    {
        httplib::Server &server;
        std::thread &thread;
        ~Stop()
        {
            server.stop();
            thread.join();
        }
    } stop { server, thread };

    Corvane window;
    QObject::connect(
        Magic_Http::instance(), &Magic_Http::S_finished, &window, &Corvane::R_finished, Qt::UniqueConnection);
    g_trace.clear();
    Magic_Http::instance()->get(QStringLiteral("findDevice"),
        QStringLiteral("http://127.0.0.1:%1/config?action=get&param_name=eParam_DeviceName").arg(port), false);
    const QString answered = QStringLiteral("R_finished findDevice 127.0.0.1 -> addDevice");
    QTRY_VERIFY_WITH_TIMEOUT(g_trace.contains(answered), 10000);
    Magic_Http::instance()->get(
        QStringLiteral("getConfigDeviceinfo"), QStringLiteral("http://127.0.0.1:1/config"), false);
    const QString refused = QStringLiteral("R_finished getConfigDeviceinfo 127.0.0.1 -> none");
    QTRY_VERIFY_WITH_TIMEOUT(g_trace.contains(refused), 10000);
    QVERIFY(g_trace.indexOf(answered) < g_trace.indexOf(refused));
}

QTEST_MAIN(tst_Dispatch)
#include "tst_dispatch.moc"
