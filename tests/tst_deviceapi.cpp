/*
 * Checks the code that turns device settings, actions and file transfers into curl argument lists
 * and URLs, and that reads the device's replies back. No process is started and no network is
 * used: the builders return lists of strings, which are compared with lists written out by hand.
 * Table-driven slots take their rows from the slot of the same name ending in _data. The escaping
 * tests go one step further and pass the built form body through formDecode, an independent
 * decoder, so that an error in the encoder cannot hide behind an equal error in the expected text.
 * The later slots feed sample JSON and HTML to the reply readers.
 */
#include "deviceapi.h"
#include "jsonutil.h"

#include <QtTest>

using namespace DeviceApi;

namespace {

// application/x-www-form-urlencoded as a standard decoder reads it: fields at "&", name and value at
// the first "=", "+" is a space, then percent escapes.
QMap<QString, QString> formDecode(const QString &body)
{
    // The map sorts its keys, so callers compare keys() with an alphabetical list and not with the
    // order of the fields in the body. A name that comes twice keeps its last value.
    QMap<QString, QString> fields;
    for (const QString &field : body.split(QLatin1Char('&'))) {
        // Without "=" the index is -1: left(-1) then gives the whole field as the name, and the
        // value is a null string.
        const int eq = field.indexOf(QLatin1Char('='));
        auto decode = [](QString s) {
            // Plus signs must be turned into spaces before the percent escapes are decoded. The
            // other way round, "a%2Bb" would first become "a+b" and then wrongly "a b".
            s.replace(QLatin1Char('+'), QLatin1Char(' '));
            // Decoding works on UTF-8 bytes, so characters outside ASCII come through whether they
            // were escaped or left as they are.
            return QString::fromUtf8(QByteArray::fromPercentEncoding(s.toUtf8()));
        };
        fields.insert(decode(field.left(eq)), eq < 0 ? QString() : decode(field.mid(eq + 1)));
    }
    return fields;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot with a _data partner
// runs once for each row, and the partner itself is not run as a test.
class tst_DeviceApi : public QObject
{
    Q_OBJECT

private slots:
    void splitCommandLine_data();
    void splitCommandLine();
    void fillIsOnePass();
    void builders_data();
    void builders();
    void valueStaysInItsArgument_data();
    void valueStaysInItsArgument();
    void formEncode_data();
    void formEncode();
    void readUrls();
    void successTests_data();
    void successTests();
    void actionSucceeded();
    void jsonToMapShapes_data();
    void jsonToMapShapes();
    void modelMarkers_data();
    void modelMarkers();
};

void tst_DeviceApi::splitCommandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("pieces");
    // The double quotes group the body and are dropped from the piece. The numbered markers stay,
    // because splitting does not fill them in.
    QTest::newRow("quoted body") << QStringLiteral(
        "curl -d \"action=set&param_name=%1&value=%2\" -X POST http://%3:8081/config?")
                                 << QStringList { "curl", "-d", "action=set&param_name=%1&value=%2", "-X", "POST",
                                        "http://%3:8081/config?" };
    QTest::newRow("bare body") << QStringLiteral("curl -d action=reboot -X POST http://%1:8081/control?")
                               << QStringList { "curl", "-d", "action=reboot", "-X", "POST",
                                      "http://%1:8081/control?" };
    QTest::newRow("quotes inside a piece")
        << QStringLiteral("curl -X POST -F \"ota_file=@%1\" http://%2:8081/upload")
        << QStringList { "curl", "-X", "POST", "-F", "ota_file=@%1", "http://%2:8081/upload" };
    // Only double quotes group text. The single quotes around the source name are ordinary
    // characters and reach the device as part of the form value.
    QTest::newRow("single quotes belong to the piece")
        << QStringLiteral("curl -d \"action=hxdec_on&ndi_name='%2'\" -X POST http://%1:8081/control?")
        << QStringList { "curl", "-d", "action=hxdec_on&ndi_name='%2'", "-X", "POST", "http://%1:8081/control?" };
    QTest::newRow("quoted space joins") << QStringLiteral("a \"b c\" d") << QStringList { "a", "b c", "d" };
    // A closing quote does not end the piece; only a space outside quotes does. So x=, the quoted
    // "1 2" and the 3 after it make one piece, "x=1 23".
    QTest::newRow("quotes mid-piece") << QStringLiteral("x=\"1 2\"3 y") << QStringList { "x=1 23", "y" };
    // A pair of quotes with nothing between them still makes an empty piece, whereas extra spaces,
    // as in the next row, make none.
    QTest::newRow("empty quotes") << QStringLiteral("curl -o \"\" x") << QStringList { "curl", "-o", "", "x" };
    QTest::newRow("runs of spaces") << QStringLiteral("  a   b  ") << QStringList { "a", "b" };
    QTest::newRow("empty") << QString() << QStringList();
}

void tst_DeviceApi::splitCommandLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, pieces);
    // The namespace has to be written out here: inside the class the plain name finds the test
    // slot of the same name first and hides the function under test.
    QCOMPARE(DeviceApi::splitCommandLine(line), pieces);
}

void tst_DeviceApi::fillIsOnePass()
{
    // A value holding a placeholder or the next value's marker is put in as it is.
    QCOMPARE(fill(QStringLiteral("%1-%2"), { QStringLiteral("%2"), QStringLiteral("b") }), QStringLiteral("%2-b"));
    // The two checks cover both orders of a repeated replacement. Putting in %1 first would turn
    // the check above into "b-b"; putting in %2 first would turn this one into "a/a".
    QCOMPARE(fill(QStringLiteral("%2/%1"), { QStringLiteral("a"), QStringLiteral("%1") }), QStringLiteral("%1/a"));
    // Unknown numbers and a trailing "%" stay.
    QCOMPARE(fill(QStringLiteral("%0 %3 100%"), { QStringLiteral("a") }), QStringLiteral("%0 %3 100%"));
}

void tst_DeviceApi::builders_data()
{
    // The builders are called while the rows are made, so a row already holds the finished list
    // and the test slot only has to compare.
    QTest::addColumn<QStringList>("built");
    QTest::addColumn<QStringList>("wanted");
    const QString ip = QStringLiteral("10.77.1.23");
    const QString config = QStringLiteral("http://10.77.1.23:8081/config?");
    const QString controlUrl = QStringLiteral("http://10.77.1.23:8081/control?");
    // Every command connects within 3 s; a write or action is over within 15 s.
    const QStringList timed { "--connect-timeout", "3", "--max-time", "15" };

    // The arguments the tool gets, written out as the device interface lists its command lines.
    QTest::newRow("config write") << configWrite(Param::eParam_NDIName, QStringLiteral("Studio A"), ip)
                                  << timed + QStringList { "-d", "action=set&param_name=eParam_NDIName&value=Studio A",
                                         "-X", "POST", config };
    // The integer goes into the body as plain decimal digits, and the parameter name is the
    // enumerator's own spelling.
    QTest::newRow("NDIHXFormat 1") << setNDIHXFormat(ip, 1)
                                   << timed + QStringList { "-d", "action=set&param_name=eParam_NDIHXFormat&value=1",
                                          "-X", "POST", config };
    QTest::newRow("NDIHXFormat 4") << setNDIHXFormat(ip, 4)
                                   << timed + QStringList { "-d", "action=set&param_name=eParam_NDIHXFormat&value=4",
                                          "-X", "POST", config };
    QTest::newRow("NDIEncMode 0") << setNDIEncMode(ip, 0)
                                  << timed + QStringList { "-d", "action=set&param_name=eParam_NDIEncMode&value=0",
                                         "-X", "POST", config };
    QTest::newRow("NDIEncMode 1") << setNDIEncMode(ip, 1)
                                  << timed + QStringList { "-d", "action=set&param_name=eParam_NDIEncMode&value=1",
                                         "-X", "POST", config };
    QTest::newRow("HDMIMode 2") << setHDMIMode(ip, 2)
                                << timed + QStringList { "-d", "action=set&param_name=eParam_HDMIMode&value=2", "-X",
                                       "POST", config };
    // Switching DHCP on is an ordinary configuration write with the value 1, so it goes to the
    // config address and not to the control address.
    QTest::newRow("DHCP on") << setDHCPOn(ip)
                             << timed + QStringList { "-d", "action=set&param_name=eParam_DHCP&value=1", "-X", "POST",
                                    config };
    QTest::newRow("reboot") << control(ip, ControlAction::reboot)
                            << timed + QStringList { "-d", "action=reboot", "-X", "POST", controlUrl };
    QTest::newRow("restart") << control(ip, ControlAction::restart)
                             << timed + QStringList { "-d", "action=restart", "-X", "POST", controlUrl };
    // The device checks the package before it answers the update.
    QTest::newRow("ota") << control(ip, ControlAction::ota)
                         << QStringList { "--connect-timeout", "3", "--max-time", "60", "-d", "action=ota", "-X",
                                "POST", controlUrl };
    QTest::newRow("ndienc_on") << control(ip, ControlAction::ndienc_on)
                               << timed + QStringList { "-d", "action=ndienc_on", "-X", "POST", controlUrl };
    QTest::newRow("hxdec_off") << control(ip, ControlAction::hxdec_off)
                               << timed + QStringList { "-d", "action=hxdec_off", "-X", "POST", controlUrl };
    QTest::newRow("record_off") << control(ip, ControlAction::record_off)
                                << timed + QStringList { "-d", "action=record_off", "-X", "POST", controlUrl };
    // The name sits in single quotes inside the form body. They are characters of the argument and
    // stay there, as the expected list shows. The space and the brackets need no escape, since the
    // body is one list element.
    QTest::newRow("hxdec_on") << hxdecOn(ip, QStringLiteral("CAM (Studio 1)"))
                              << timed + QStringList { "-d", "action=hxdec_on&ndi_name='CAM (Studio 1)'", "-X", "POST",
                                     controlUrl };
    QTest::newRow("stream_on push") << streamOnPush(ip, QStringLiteral("rtmp://10.77.0.9/live/a"))
                                    << timed + QStringList { "-d", "action=stream_on&stream_url='rtmp://10.77.0.9/live/a'",
                                           "-X", "POST", controlUrl };
    // Only the stream id is put in single quotes; the port and the fixed listener mode are written
    // bare.
    QTest::newRow("stream_on srt") << streamOnSrtListener(ip, QStringLiteral("9000"), QStringLiteral("cam1"))
                                   << timed + QStringList { "-d",
                                          "action=stream_on&srt_mode=listener&srt_port=9000&stream_id='cam1'", "-X",
                                          "POST", controlUrl };
    // Unlike the source name and the stream values, a recording's file name has no quotes around
    // it.
    QTest::newRow("record_on") << recordOn(ip, QStringLiteral("rec_20240506.mp4"))
                               << timed + QStringList { "-d", "action=record_on&file_name=rec_20240506.mp4", "-X",
                                      "POST", controlUrl };
    // The file name comes first and the address second, the reverse of recordOn. Both are strings,
    // so the compiler accepts a swapped call and only the expected text shows the mistake.
    QTest::newRow("record_del") << recordDel(QStringLiteral("a b.mp4"), ip)
                                << timed + QStringList { "-d", "action=record_del&file_name=a b.mp4", "-X", "POST",
                                       controlUrl };
    // An upload's total time grows with its size: 15 s, and one more second per 256 KiB begun.
    QTest::newRow("upload, empty") << upload(QStringLiteral("/tmp/fw 1.dat"), ip, 0)
                                   << QStringList { "--connect-timeout", "3", "--max-time", "15", "-X", "POST", "-F",
                                          "ota_file=@\"/tmp/fw 1.dat\"", "http://10.77.1.23:8081/upload" };
    // A single byte already begins a block of 256 KiB, so the limit goes from 15 to 16 seconds.
    // The division has to round up.
    QTest::newRow("upload, 1 byte") << upload(QStringLiteral("/tmp/fw.dat"), ip, 1)
                                    << QStringList { "--connect-timeout", "3", "--max-time", "16", "-X", "POST", "-F",
                                           "ota_file=@\"/tmp/fw.dat\"", "http://10.77.1.23:8081/upload" };
    // 64 MiB are 256 full blocks of 256 KiB, and 15 + 256 = 271 seconds. An exact multiple adds no
    // further block.
    QTest::newRow("upload, 64 MiB") << upload(QStringLiteral("/tmp/fw.dat"), ip, 64 * 1024 * 1024)
                                    << QStringList { "--connect-timeout", "3", "--max-time", "271", "-X", "POST",
                                           "-F", "ota_file=@\"/tmp/fw.dat\"", "http://10.77.1.23:8081/upload" };
    // A download of unknown size stops when nothing arrives for 30 s.
    QTest::newRow("media download") << mediaDownload(
        QStringLiteral("/tmp/d/a b#1.mp4"), ip, QStringLiteral("a b#1.mp4"))
                                    << QStringList { "--connect-timeout", "3", "--speed-limit", "1", "--speed-time",
                                           "30", "-v0", "-o", "/tmp/d/a b#1.mp4",
                                           "http://10.77.1.23:8081/media/a%20b%231.mp4" };
}

void tst_DeviceApi::builders()
{
    QFETCH(QStringList, built);
    QFETCH(QStringList, wanted);
    // The lists are compared element by element, so the order of the options counts as well as
    // their text.
    QCOMPARE(built, wanted);
}

void tst_DeviceApi::valueStaysInItsArgument_data()
{
    QTest::addColumn<QStringList>("built");
    // The position of the piece that carries the value, counted from 0. Form posts have four
    // time-limit pieces and "-d" before it, hence 5. Uploads have the same four, then "-X", "POST"
    // and "-F", hence 7. The download has six limit pieces, "-v0" and "-o", hence 8.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("argument");
    const QString ip = QStringLiteral("127.0.0.5");
    // Spaces, double quotes and text that looks like an option in one value. If a command line
    // were filled first and split afterwards, this would fall apart into five arguments: a, b, -X,
    // GET and c.
    const QString nasty = QStringLiteral("a \"b\" -X GET c");
    QTest::newRow("config value") << configWrite(Param::eParam_NTPServer, nasty, ip) << 5
                                  << QStringLiteral("action=set&param_name=eParam_NTPServer&value=a \"b\" -X GET c");
    QTest::newRow("ndi source") << hxdecOn(ip, nasty) << 5
                                << QStringLiteral("action=hxdec_on&ndi_name='a \"b\" -X GET c'");
    // The port is a string and is not checked here: "1 2" keeps its space and still stays inside
    // the one body argument.
    QTest::newRow("stream id") << streamOnSrtListener(ip, QStringLiteral("1 2"),
        nasty) << 5 << QStringLiteral("action=stream_on&srt_mode=listener&srt_port=1 2&stream_id='a \"b\" -X GET c'");
    // The path is quoted for curl's own form syntax, its quotes and backslashes escaped.
    QTest::newRow("upload file") << upload(nasty, ip, 10) << 7 << QStringLiteral("ota_file=@\"a \\\"b\\\" -X GET c\"");
    // Comma and semicolon have a meaning of their own in curl's form syntax, so the path has to
    // stay inside double quotes. They are not escaped themselves; only the backslash is doubled.
    QTest::newRow("upload file with comma") << upload(QStringLiteral("/tmp/fw,v2;x\\y.dat"), ip, 10) << 7
                                            << QStringLiteral("ota_file=@\"/tmp/fw,v2;x\\\\y.dat\"");
    // The target path follows "-o" as an argument of its own, outside curl's form syntax, so it is
    // passed on without quotes or escapes.
    QTest::newRow("download target") << mediaDownload(nasty, ip, QStringLiteral("x")) << 8 << nasty;
    // The percent sign is form-encoded as "%25", so "%3" leaves as "%253" and the device address
    // is not put in its place.
    QTest::newRow("placeholder in value") << configWrite(Param::eParam_NDIName, QStringLiteral("%3"), ip) << 5
                                          << QStringLiteral("action=set&param_name=eParam_NDIName&value=%253");
}

void tst_DeviceApi::valueStaysInItsArgument()
{
    // Nine pieces are four for the time limits and five for the request. The download, known by
    // its "-v0", has six limit pieces and four others, which makes ten.
    QFETCH(QStringList, built);
    QFETCH(int, index);
    QFETCH(QString, argument);
    // No value adds or removes an argument: the tool gets its fixed number of pieces.
    QCOMPARE(built.size(), built.contains(QLatin1String("-v0")) ? 10 : 9);
    QCOMPARE(built.at(index), argument);
    // The address stays the last argument whatever the value holds, and the value cannot change
    // its host or port.
    QVERIFY(built.last().startsWith(QLatin1String("http://127.0.0.5:8081/")));
    // commandLine joins the pieces with single spaces and adds no quotes. With a value such as the
    // one above, the text can therefore not be split back into the same arguments.
    QCOMPARE(commandLine(built), QStringLiteral("curl ") + built.join(QLatin1Char(' ')));
}

void tst_DeviceApi::formEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    // A bare "&" would start a new field, and the value would end at "A".
    QTest::newRow("ampersand") << "A&B"
                               << "A%26B";
    QTest::newRow("percent") << "50%"
                             << "50%25";
    QTest::newRow("plus") << "a+b"
                          << "a%2Bb";
    QTest::newRow("equals") << "x=y"
                            << "x%3Dy";
    // Text that already looks escaped is escaped again. Decoding once then gives "%26%3D" back
    // instead of "&=".
    QTest::newRow("escape-looking") << "%26%3D"
                                    << "%2526%253D";
    // Left unescaped, this text would add a second action field, and the later one would replace
    // "set" in the decoded map.
    QTest::newRow("field injection") << "x&action=reboot"
                                     << "x%26action%3Dreboot";
    // These characters mean nothing in a form body and go out as they are, spaces and non-ASCII
    // text included. The rows above cover the four that do get escaped: "&", "%", "+" and "=".
    QTest::newRow("others untouched") << QStringLiteral("a b'\"#?/中文·®") << QStringLiteral("a b'\"#?/中文·®");
    QTest::newRow("empty") << ""
                           << "";
}

void tst_DeviceApi::formEncode()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(DeviceApi::formEncode(text), encoded);
    // The device's form decoder gives back exactly the text, in the one field it was put in.
    const QStringList args = configWrite(Param::eParam_NDIName, text, QStringLiteral("10.77.0.2"));
    // The body is the piece right after "-d", so it is looked up by that option and not by a fixed
    // position.
    const QMap<QString, QString> fields = formDecode(args.at(args.indexOf(QStringLiteral("-d")) + 1));
    // For the empty text the value field is still there, as "value=" with nothing after it.
    // Leaving it out would fail this check.
    QCOMPARE(fields.keys(), (QStringList { "action", "param_name", "value" }));
    QCOMPARE(fields.value(QStringLiteral("value")), text);
    const QStringList hxdec = hxdecOn(QStringLiteral("10.77.0.2"), text);
    const QMap<QString, QString> dec = formDecode(hxdec.at(hxdec.indexOf(QStringLiteral("-d")) + 1));
    // The quotes are added around the encoded text, so they come back from the decoder as part of
    // the value. An empty text gives just the two quotes.
    QCOMPARE(dec.value(QStringLiteral("ndi_name")), QLatin1Char('\'') + text + QLatin1Char('\''));
    QCOMPARE(dec.size(), 2);
    // A recording's name, when it is made and when it is deleted.
    for (const QStringList &record :
        { recordOn(QStringLiteral("10.77.0.2"), text), recordDel(text, QStringLiteral("10.77.0.2")) }) {
        // Both calls have to give the same body apart from the action, so that a recording can be
        // deleted under the name it was made with.
        const QMap<QString, QString> rec = formDecode(record.at(record.indexOf(QStringLiteral("-d")) + 1));
        QCOMPARE(rec.keys(), (QStringList { "action", "file_name" }));
        QCOMPARE(rec.value(QStringLiteral("file_name")), text);
    }
}

void tst_DeviceApi::readUrls()
{
    const QString ip = QStringLiteral("10.77.3.4");
    QCOMPARE(configReadUrl(ip, Param::eParam_DeviceName),
        QStringLiteral("http://10.77.3.4:8081/config?action=get&param_name=eParam_DeviceName"));
    // The dashboard page has no port in its address and so uses the default HTTP port, unlike the
    // config, control, upload and media addresses on 8081.
    QCOMPARE(dashboardUrl(ip), QStringLiteral("http://10.77.3.4/cgi-bin/set-dashboard.cgi"));
    // The name is encoded as a single path segment. Its slash becomes "%2F" and its question mark
    // "%3F"; otherwise they would start a subfolder and a query.
    QCOMPARE(
        mediaUrl(ip, QStringLiteral("a b/c?%.mp4")), QStringLiteral("http://10.77.3.4:8081/media/a%20b%2Fc%3F%25.mp4"));
    QCOMPARE(QUrl(mediaUrl(ip, QStringLiteral("中.mp4"))).path(QUrl::FullyDecoded), QStringLiteral("/media/中.mp4"));
    QCOMPARE(streamSocketUrl(ip), QStringLiteral("ws://10.77.3.4:8001"));
    QCOMPARE(mediaSocketUrl(ip), QStringLiteral("ws://10.77.3.4:8002"));
    QCOMPARE(curlProgramName(), QStringLiteral("curl"));
    QCOMPARE(mirelModel(), QStringLiteral("MIREL"));
}

void tst_DeviceApi::successTests_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("setSuccess");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("contains");
    // The two exact tests exclude each other: "set success" answers a configuration write and does
    // not count as the plain "success" of an action.
    QTest::newRow("set success") << R"({"status":"set success"})" << true << false << true;
    QTest::newRow("success") << R"({"action":"hxenc_on","status":"success"})" << false << true << true;
    QTest::newRow("failed") << R"({"status":"set failed"})" << false << false << false;
    QTest::newRow("success inside") << R"({"status":"unsuccessful"})" << false << false << true;
    QTest::newRow("case matters") << R"({"status":"Success"})" << false << false << false;
    // The status is not trimmed before it is compared, so a leading space is enough to fail the
    // exact test.
    QTest::newRow("padded") << R"({"status":" success"})" << false << false << true;
    QTest::newRow("no status") << R"({"action":"x"})" << false << false << false;
    // The word alone is not enough even for the loose test: it looks in the status field of a JSON
    // object, not in the raw output.
    QTest::newRow("not json") << "success" << false << false << false;
    QTest::newRow("array") << R"(["success"])" << false << false << false;
    QTest::newRow("empty") << "" << false << false << false;
}

void tst_DeviceApi::successTests()
{
    QFETCH(QString, output);
    QFETCH(bool, setSuccess);
    QFETCH(bool, success);
    QFETCH(bool, contains);
    QCOMPARE(isSetSuccess(output), setSuccess);
    QCOMPARE(isSuccess(output), success);
    QCOMPARE(containsSuccess(output), contains);
    // isSuccess takes either the raw text or a parsed map, and both forms must give the same
    // answer, also for the empty map that unreadable text turns into.
    QCOMPARE(isSuccess(jsonToMap(output)), success);
}

void tst_DeviceApi::actionSucceeded()
{
    const QVariantMap on = jsonToMap(R"({"action":"stream_on","status":"success","pull_url":"rtmp://x"})");
    QVERIFY(DeviceApi::actionSucceeded(on, ControlAction::stream_on));
    // The reply names the action it answers, and that name has to match as well. A success for
    // stream_on says nothing about stream_off.
    QVERIFY(!DeviceApi::actionSucceeded(on, ControlAction::stream_off));
    QVERIFY(!DeviceApi::actionSucceeded(
        jsonToMap(R"({"action":"stream_on","status":"set success"})"), ControlAction::stream_on));
}

void tst_DeviceApi::jsonToMapShapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("value");
    QTest::newRow("string value") << R"({"param_name":"eParam_NDIName","value":"Cam 1"})" << 2 << "Cam 1";
    // A JSON number has to read as plain digits when it is taken as a string, without an exponent
    // or a decimal part.
    QTest::newRow("number value") << R"({"param_name":"eParam_NDIHXBitRate","value":12000})" << 2 << "12000";
    QTest::newRow("utf-8") << QStringLiteral(R"({"value":"演播室"})") << 1 << QStringLiteral("演播室");
    QTest::newRow("array") << R"([1,2])" << 0 << "";
    QTest::newRow("not json") << "<html></html>" << 0 << "";
    // Text that breaks off gives an empty map, not the fields read up to that point.
    QTest::newRow("truncated") << R"({"value":"a")" << 0 << "";
    QTest::newRow("empty") << "" << 0 << "";
}

void tst_DeviceApi::jsonToMapShapes()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QString, value);
    const QVariantMap map = jsonToMap(text);
    QCOMPARE(map.size(), size);
    // A missing key gives an invalid variant, whose string is empty. That is why the rows with an
    // empty map expect "" here.
    QCOMPARE(map.value(Key::value).toString(), value);
}

void tst_DeviceApi::modelMarkers_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("model");
    QTest::newRow("atelier") << "<tr><td>ATELIER</td></tr>" << QStringLiteral("ATELIER·2");
    QTest::newRow("rivulet") << "<td>RIVULET</td>" << QStringLiteral("RIVULET·2");
    // The marker searched for and the name returned differ: the page says "NDI Lumo", while the
    // result carries the registered sign.
    QTest::newRow("lumo") << "x<td>NDI Lumo</td>y" << QStringLiteral("NDI® Lumo");
    // The order of the marker table decides, not the position in the page. ATELIER comes last in
    // this text and still wins.
    QTest::newRow("first in table order wins")
        << "<td>NDI Lumo</td><td>RIVULET</td><td>ATELIER</td>" << QStringLiteral("ATELIER·2");
    QTest::newRow("rivulet before lumo") << "<td>NDI Lumo</td><td>RIVULET</td>" << QStringLiteral("RIVULET·2");
    // The name has to stand between its td tags. The bare word elsewhere in a page is no match,
    // and without a match the result is empty.
    QTest::newRow("marker needs its cell") << "ATELIER RIVULET" << QString();
    QTest::newRow("case matters") << "<td>atelier</td>" << QString();
    QTest::newRow("empty") << "" << QString();
}

void tst_DeviceApi::modelMarkers()
{
    QFETCH(QString, page);
    QFETCH(QString, model);
    QCOMPARE(modelFromDashboard(page), model);
}

// Creates a QCoreApplication without any GUI, so these tests need no display.
QTEST_GUILESS_MAIN(tst_DeviceApi)
#include "tst_deviceapi.moc"
