/*
 * Checks the reply dispatcher at two levels. Tables feed reply maps to ReplyRoute::plan and
 * compare the resulting plan; after that, real windows receive such maps through R_finished, and
 * small helpers read back the groups, information rows and storage entries they leave behind. The
 * last test replaces the hand-made maps with HTTP reads from a local server, delivered by
 * Magic_Http's signal. A message handler installed for the whole run collects the dispatcher's
 * debug lines, which that test needs to notice a reply that was dropped. Each window test builds
 * its own window, so the order of steps matters only within a test.
 */
#include "corvane.h"
#include "inputui.h"
#include "item.h"
#include "listwidget.h"
#include "magic_http.h"
#include "replyroute.h"
#include "treeview.h"
#include "windowdriver.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <thread>

using ReplyRoute::Route;

// Lets the route travel through the test tables as a column. The macro has to stand at global
// scope with the qualified name, ahead of the first use of the type in a column.
Q_DECLARE_METATYPE(ReplyRoute::Route)

namespace {

QStringList g_trace;
QtMessageHandler g_previous = nullptr;
// Keeps only the dispatcher's debug lines but passes every message on, so normal test output is
// not lost. The null check covers a message that arrives after this handler is installed but
// before the previous one has been stored.
void captureTrace(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && message.startsWith(QLatin1String("R_finished ")))
        g_trace << message;
    if (g_previous)
        g_previous(type, context, message);
}

// Builds the map the dispatcher takes. It has no "timedout" key, which counts as not timed out.
// The fixed id and the default address are compared literally in timedOutProbe() and plan(), so
// change them together.
QVariantMap reply(const QString &type, const QString &body, const QString &ip = QStringLiteral("10.77.0.5"))
{
    return { { "type", type }, { "id", QStringLiteral("0123456789abcdef0123456789abcdef") }, { "deviceip", ip },
        { "body", body } };
}

const QString kValue = QStringLiteral(R"({"param_name":"eParam_DeviceName","value":"MIREL-ENC"})");

} // namespace

// The reply dispatcher: its routing (which handler, with what, and when an empty body is dropped)
// is checked as a table on ReplyRoute::plan; the window's R_finished is checked to act on that plan
// for real reply maps by what each handler leaves in the window (rows, form fields, values, list
// entries).
class tst_Dispatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void plan_data();
    void plan();
    void timedOutProbe_data();
    void timedOutProbe();
    void windowFollowsPlan();
    void longRecordList();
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

// The call column tells whether the handler is run at all. Empty bodies are dropped for device
// information, configuration and record lists, but still passed on for probes, snapshots and
// updates. The model is filled only by the two probe types, the MAC only by snapshots.
void tst_Dispatch::plan_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("body");
    QTest::addColumn<Route>("route");
    QTest::addColumn<bool>("call");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("mac");

    const QString page = QStringLiteral("<html><td>RIVULET</td></html>");
    // The model is derived from a marker in the page: text containing RIVULET gives "RIVULET·2",
    // while a page without it gives an empty model.
    QTest::newRow("webui marker") << "findDevice_webui" << page << Route::FindDeviceWebui << true
                                  << QStringLiteral("RIVULET·2") << "";
    QTest::newRow("webui no marker") << "findDevice_webui"
                                     << "<html/>" << Route::FindDeviceWebui << true << ""
                                     << "";
    // An empty probe body still calls the handler with an empty model, which is the negative
    // answer that adds no device.
    QTest::newRow("webui empty") << "findDevice_webui"
                                 << "" << Route::FindDeviceWebui << true << ""
                                 << "";
    // The dashboard reply is never taken as JSON, even when it looks like a configuration read.
    QTest::newRow("webui json") << "findDevice_webui" << kValue << Route::FindDeviceWebui << true << ""
                                << "";
    QTest::newRow("findDevice value") << "findDevice" << kValue << Route::FindDevice << true << "MIREL"
                                      << "";
    // The model does not repeat the value: "MIREL-ENC" and the number 0 both give MIREL. An empty
    // text, a missing value or a body that is not JSON gives no model.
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
    // Nothing can be read from an empty body here, so the route is recognised but the handler is
    // not called.
    QTest::newRow("deviceinfo empty") << "getDeviceinfo"
                                      << "" << Route::DeviceInfo << false << ""
                                      << "";
    QTest::newRow("config") << "getConfigDeviceinfo" << kValue << Route::ConfigInfo << true << ""
                            << "";
    QTest::newRow("config empty") << "getConfigDeviceinfo"
                                  << "" << Route::ConfigInfo << false << ""
                                  << "";
    // The address is whatever follows "saveConfig" in the type, so this type yields
    // 00:1A:2B:3C:4D:5E.
    QTest::newRow("snapshot") << "saveConfig00:1A:2B:3C:4D:5E" << kValue << Route::ConfigSnapshot << true << ""
                              << "00:1A:2B:3C:4D:5E";
    QTest::newRow("snapshot empty") << "saveConfig00:1A:2B:3C:4D:5E"
                                    << "" << Route::ConfigSnapshot << true << ""
                                    << "00:1A:2B:3C:4D:5E";
    // With nothing after the prefix the route still matches and is called, with an empty address.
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
    // This type begins with the whole of "toupgrade", so matching that one by prefix would hand
    // firmware replies to the app update handler.
    QTest::newRow("firmware update") << "toupgrademirel"
                                     << "{}" << Route::FirmwareUpdate << true << ""
                                     << "";
    QTest::newRow("firmware update empty") << "toupgrademirel"
                                           << "" << Route::FirmwareUpdate << true << ""
                                           << "";
    // The rows from here on carry a body that other routes accept, so only the type can be the
    // reason they are ignored.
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
    // Snapshots are matched by prefix because their type carries an address; the prefix counts
    // only at the start of the type.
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
    // Address and body are passed through whatever the route is, even for ignored replies, so this
    // holds for each row of the table.
    QCOMPARE(p.ip, QStringLiteral("10.77.0.5"));
    QCOMPARE(p.body, body);
    // A map without keys reads as empty texts.
    QCOMPARE(ReplyRoute::plan(QVariantMap()).call, false);
}

void tst_Dispatch::timedOutProbe_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("timedout");
    QTest::addColumn<bool>("expected");
    QTest::newRow("findDevice timed out") << "findDevice" << true << true;
    QTest::newRow("webui timed out") << "findDevice_webui" << true << true;
    QTest::newRow("findDevice failed otherwise") << "findDevice" << false << false;
    QTest::newRow("webui failed otherwise") << "findDevice_webui" << false << false;
    // Only probes are tried again.
    QTest::newRow("device info timed out") << "getDeviceinfo" << true << false;
}

void tst_Dispatch::timedOutProbe()
{
    QFETCH(QString, type);
    QFETCH(bool, timedout);
    QFETCH(bool, expected);
    // A failed read has no body, so the mark alone separates a timeout from other failures.
    QVariantMap map = reply(type, QString());
    // The key is left out rather than set to false, so the other rows also check that a missing
    // key reads as false.
    if (timedout)
        map.insert(QStringLiteral("timedout"), true);
    const ReplyRoute::Plan p = ReplyRoute::plan(map);
    QCOMPARE(p.timedOut, expected);
    QCOMPARE(p.id, QStringLiteral("0123456789abcdef0123456789abcdef"));
}

namespace {

// Returns the title of the group that holds the device, or an empty text while it is not listed.
// Comparing with a title therefore also proves that the device exists, and the call can be
// repeated while waiting for it to appear.
QString groupOf(Corvane *window, const QString &ip)
{
    const Item *device = WindowDriver::deviceItem(window, ip);
    return device && device->parentItem() ? device->parentItem()->value("title").toString() : QString();
}

// Every title and content of the information list, in order.
QStringList infoRows(Corvane *window)
{
    QStringList rows;
    const Item *root = window->findChild<TreeView *>(QStringLiteral("infoView"))->rootItem();
    for (int i = 0; root && i < root->childCount(); ++i)
        rows << root->child(i)->value("title").toString() + "=" + root->child(i)->value("content").toString();
    return rows;
}

// The storage area's entries, in order, each with the device its recording came from.
QStringList recordEntries(Corvane *window)
{
    QStringList out;
    const auto *list = window->findChild<ListWidget *>(QStringLiteral("storageWidget"));
    for (int i = 0; list && i < list->count(); ++i) {
        const Item *item = ListWidget::itemOf(list->item(i));
        out << list->item(i)->text() + "@" + (item ? item->value("deviceip").toString() : QString());
    }
    return out;
}

} // namespace

void tst_Dispatch::windowFollowsPlan()
{
    // Each reply type is checked by what its handler leaves behind, so a reply handed to the wrong
    // handler, or to none, shows up as a row, field or value that is missing or out of place.
    Corvane window;
    // The form field carries the parameter's own name, which is how the configuration reply
    // further down is expected to find it.
    auto *name = window.findChild<Inputui *>(QStringLiteral("eParam_NDIName"));
    QVERIFY(name);

    // The three probes cover a page marker, a JSON value and an empty value. The first two put
    // their devices into different groups, and the last must leave no item behind.
    window.R_finished(reply("findDevice_webui", "<html><td>RIVULET</td></html>", "10.77.0.7"));
    QCOMPARE(groupOf(&window, "10.77.0.7"), QStringLiteral("RIVULET·2"));
    window.R_finished(reply("findDevice", kValue, "10.77.0.8"));
    QCOMPARE(groupOf(&window, "10.77.0.8"), QStringLiteral("MIREL"));
    window.R_finished(reply("findDevice", R"({"value":""})", "10.77.0.9"));
    QVERIFY(!WindowDriver::deviceItem(&window, "10.77.0.9"));

    window.setProperty("deviceip", "10.77.0.8");
    Item *device = WindowDriver::deviceItem(&window, "10.77.0.8");
    QVERIFY(device);
    // The rows present at the start are taken as a baseline, so the checks count only what the
    // replies add.
    const QStringList infoBefore = infoRows(&window);
    window.R_finished(reply("getDeviceinfo", "", "10.77.0.8"));
    QCOMPARE(infoRows(&window), infoBefore);
    window.R_finished(reply("getDeviceinfo", R"({"param_name":"eParam_FirmVersion","value":"V2.1.7"})", "10.77.0.8"));
    // Device information is stored without the "eParam_" prefix: eParam_FirmVersion becomes
    // FirmVersion. It also appends exactly one row at the end of the information list.
    QCOMPARE(device->value("FirmVersion").toString(), QStringLiteral("V2.1.7"));
    QVERIFY(!device->value("eParam_FirmVersion").isValid());
    QCOMPARE(infoRows(&window).size(), infoBefore.size() + 1);
    QVERIFY(infoRows(&window).last().endsWith("V2.1.7"));

    const QString ndiName = QStringLiteral(R"({"param_name":"eParam_NDIName","value":"Stage-Left"})");
    const QString nameBefore = name->text();
    window.R_finished(reply("getConfigDeviceinfo", "", "10.77.0.8"));
    QCOMPARE(name->text(), nameBefore);
    window.R_finished(reply("getConfigDeviceinfo", ndiName, "10.77.0.8"));
    // Unlike device information, a configuration value keeps its full parameter name. It goes to
    // the item and the form field but adds no information row, hence the same count as before.
    QCOMPARE(device->value("eParam_NDIName").toString(), QStringLiteral("Stage-Left"));
    QCOMPARE(name->text(), QStringLiteral("Stage-Left"));
    QCOMPARE(infoRows(&window).size(), infoBefore.size() + 1);

    // A snapshot is kept under its MAC address and touches neither the form nor the device's values.
    window.R_finished(reply("saveConfigAA:BB", "", "10.77.0.8"));
    // The plan does call the snapshot handler for an empty body, so it is the handler that must
    // leave no property behind.
    QVERIFY(!window.property("AA:BB").isValid());
    window.R_finished(reply("saveConfigAA:BB", R"({"param_name":"eParam_NDIName","value":"Snapshot"})", "10.77.0.8"));
    // The window property named after the address holds a map from parameter name to value. The
    // value differs from the one in the form, so a snapshot that leaked into the form or the item
    // would show.
    QCOMPARE(window.property("AA:BB").toMap(), (QVariantMap { { "eParam_NDIName", "Snapshot" } }));
    QCOMPARE(name->text(), QStringLiteral("Stage-Left"));
    QCOMPARE(device->value("eParam_NDIName").toString(), QStringLiteral("Stage-Left"));

    // The record list fills the storage area with the video files of the selected device, and
    // touches neither the form nor the information list; an empty body keeps the entries, a reply
    // without a list empties them, the list of another device leaves them.
    QCOMPARE(recordEntries(&window), QStringList());
    const QStringList infoNow = infoRows(&window);
    window.R_finished(reply("getDeviceRecordList", R"({"value":["a.mp4","notes.txt","c.MOV"]})", "10.77.0.8"));
    // Video files are recognised by their ending regardless of case: c.MOV is kept, notes.txt is
    // dropped, and the order of the reply is preserved.
    const QStringList entries { "a.mp4@10.77.0.8", "c.MOV@10.77.0.8" };
    QCOMPARE(recordEntries(&window), entries);
    QCOMPARE(name->text(), QStringLiteral("Stage-Left"));
    QCOMPARE(infoRows(&window), infoNow);
    window.R_finished(reply("getDeviceRecordList", "", "10.77.0.8"));
    QCOMPARE(recordEntries(&window), entries);
    window.R_finished(reply("getDeviceRecordList", R"({"status":"x"})", "10.77.0.8"));
    QCOMPARE(recordEntries(&window), QStringList());
    window.R_finished(reply("getDeviceRecordList", R"({"value":["d.mov"]})", "10.77.0.8"));
    QCOMPARE(recordEntries(&window), QStringList { "d.mov@10.77.0.8" });
    // The body is valid and differs from the entry shown, so only the sender's address can keep it
    // out of the list.
    window.R_finished(reply("getDeviceRecordList", R"({"value":["e.mov"]})", "10.77.0.9"));
    QCOMPARE(recordEntries(&window), QStringList { "d.mov@10.77.0.8" });

    // Replies no handler takes leave everything as it was.
    const int devices = window.findChild<TreeView *>(QStringLiteral("listView"))->rootItem()->devices(QString()).size();
    // Each body would have a visible effect if its type were accepted: a new name in the form,
    // another device, or other storage entries. The empty map checks that missing keys do no harm.
    window.R_finished(reply("refresh", R"({"param_name":"eParam_NDIName","value":"Refresh"})", "10.77.0.8"));
    window.R_finished(reply("FindDevice", kValue, "10.77.0.10"));
    window.R_finished(reply("refresh", R"({"value":["e.mp4"]})", "10.77.0.8"));
    window.R_finished(reply("getDeviceRecordListX", R"({"value":["f.mp4"]})", "10.77.0.8"));
    window.R_finished(QVariantMap());
    QCOMPARE(name->text(), QStringLiteral("Stage-Left"));
    QCOMPARE(device->value("eParam_NDIName").toString(), QStringLiteral("Stage-Left"));
    QCOMPARE(window.findChild<TreeView *>(QStringLiteral("listView"))->rootItem()->devices(QString()).size(), devices);
    QCOMPARE(recordEntries(&window), QStringList { "d.mov@10.77.0.8" });
}

void tst_Dispatch::longRecordList()
{
    // A long list is shown whole and in order, though it comes in over some turns of the event
    // loop; a reply that arrives meanwhile replaces it, and nothing of the older one follows.
    Corvane window;
    QJsonArray names;
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        names.append(QStringLiteral("%1.mp4").arg(i));
        expected << QStringLiteral("%1.mp4@10.77.0.8").arg(i);
    }
    const QString body = QString::fromUtf8(QJsonDocument(QJsonObject { { "value", names } }).toJson());
    window.setProperty("deviceip", "10.77.0.8");
    window.R_finished(reply("getDeviceRecordList", body, "10.77.0.8"));
    // Waiting for the size lets the event loop run until the list is filled; the full comparison
    // after it then checks content and order once.
    QTRY_COMPARE(recordEntries(&window).size(), expected.size());
    QCOMPARE(recordEntries(&window), expected);

    // Both replies are handed over without a turn of the event loop in between, so the second
    // arrives while the long list is still being filled. The single entry must be there at once.
    window.R_finished(reply("getDeviceRecordList", body, "10.77.0.8"));
    window.R_finished(reply("getDeviceRecordList", R"({"value":["z.mp4"]})", "10.77.0.8"));
    QCOMPARE(recordEntries(&window), QStringList { "z.mp4@10.77.0.8" });
    // Gives any leftover step of the long list time to run; if the replacement had not cancelled
    // it, its entries would now follow z.mp4.
    QTest::qWait(300);
    QCOMPARE(recordEntries(&window), QStringList { "z.mp4@10.77.0.8" });
}

void tst_Dispatch::engineToWindow()
{
    // A real asynchronous read, refused and answered, ends in the window's dispatcher.
    httplib::Server server;
    // The query is not looked at: any GET on /config receives this same answer, so the probe and
    // the later configuration read share it.
    server.Get("/config", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"param_name":"eParam_DeviceName","value":"MIREL-ENC"})", "application/json");
    });
    // The system picks a free port, and it has to be known before the thread starts serving
    // because the URLs below are built from it.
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
    // The unique connection avoids a second delivery of each reply if the window has already
    // connected itself to this shared instance.
    QObject::connect(
        Magic_Http::instance(), &Magic_Http::S_finished, &window, &Corvane::R_finished, Qt::UniqueConnection);
    Magic_Http::instance()->get(QStringLiteral("findDevice"),
        QStringLiteral("http://127.0.0.1:%1/config?action=get&param_name=eParam_DeviceName").arg(port), false);
    // The group appears only when the request, the signal and the dispatcher have all worked. The
    // device is listed under the host of the URL, 127.0.0.1.
    QTRY_COMPARE_WITH_TIMEOUT(groupOf(&window, "127.0.0.1"), QStringLiteral("MIREL"), 10000);
    Item *device = WindowDriver::deviceItem(&window, "127.0.0.1");
    QVERIFY(device);

    // A refused read reaches the dispatcher with an empty body and changes nothing; an answered one
    // sent after it lands in the device's values.
    g_trace.clear();
    // Port 1 stands for an address where nothing listens, so the connection is refused and the
    // reply has no body.
    Magic_Http::instance()->get(
        QStringLiteral("getConfigDeviceinfo"), QStringLiteral("http://127.0.0.1:1/config"), false);
    // A dropped reply leaves nothing to see in the window, so its trace line is the only sign that
    // it has arrived. Checking the value without this wait would pass even before the reply came
    // in.
    QTRY_VERIFY_WITH_TIMEOUT(g_trace.contains("R_finished getConfigDeviceinfo 127.0.0.1 -> none"), 10000);
    QVERIFY(!device->value("eParam_DeviceName").isValid());
    Magic_Http::instance()->get(QStringLiteral("getConfigDeviceinfo"),
        QStringLiteral("http://127.0.0.1:%1/config?action=get&param_name=eParam_DeviceName").arg(port), false);
    // The read that was just refused now succeeds with the same type, which shows that the missing
    // value above was due to the empty body and not to the route.
    QTRY_COMPARE_WITH_TIMEOUT(device->value("eParam_DeviceName").toString(), QStringLiteral("MIREL-ENC"), 10000);
}

// The windows need a QApplication, which this macro creates before the test object and keeps until
// all tests have run.
QTEST_MAIN(tst_Dispatch)
#include "tst_dispatch.moc"
