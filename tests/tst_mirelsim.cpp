// The device simulator's contract, through real curl, a real WebSocket client and real FFmpeg.

#include "privatenetwork.h"
#include "testpaths.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

namespace {

// Runs the simulator as a separate process and tests it from outside: curl for HTTP, a WebSocket
// client for the status channels, ffprobe for media, and the simulator's own --ctl mode for
// faults, moves and state. initTestCase writes the fleet file, starts the process and waits for
// its ready line; the tests then share that process, its request log and its control socket, and
// cleanupTestCase demands a clean exit. Settings and recordings persist from row to row and test
// to test, so several expectations rely on the declared order. The last test starts a second
// simulator on a network interface of its own.
struct HttpResult
{
    // -1 is what a caller sees when curl did not finish within its limit or could not be started,
    // so a check for 0 or for curl's own code 28 fails then.
    int exitCode = -1;
    // Stays 0 when there was no HTTP answer: curl prints 000 for the code then, which also
    // converts to 0.
    int status = 0;
    QByteArray body;
    // A body that is not a JSON object gives an empty object, so a lookup on a bad answer yields
    // an undefined value and an empty string, and the comparison fails with a readable message.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// The addresses of the simulated fleet; each test that moves a device has its own.
const QString kMirel = QStringLiteral("127.0.0.2");
// The fleet file spells out this device's name, versions, MAC and disk size, so reads can be
// compared with exact values. The media and record list tests use it too.
const QString kStudio = QStringLiteral("127.0.0.3");
const QString kAtelier = QStringLiteral("127.0.0.4");
const QString kRivulet = QStringLiteral("127.0.0.5");
const QString kLumo = QStringLiteral("127.0.0.6");
const QString kText = QStringLiteral("127.0.0.7");
// Faults are set on this device, so the others keep answering normally; the silent case relies on
// that when it asks kMirel for an answer.
const QString kFaulty = QStringLiteral("127.0.0.8");
const QString kWanderer = QStringLiteral("127.0.0.9");
const QString kRebooter = QStringLiteral("127.0.0.10");
const QString kUpgrader = QStringLiteral("127.0.0.11");
const QString kRecorder = QStringLiteral("127.0.0.12");

// Writes carry their fields in the form body, so the query after the question mark stays empty.
// Reads go through readUrl instead.
QString configUrl(const QString &address)
{
    return QStringLiteral("http://%1:8081/config?").arg(address);
}
QString controlUrl(const QString &address)
{
    return QStringLiteral("http://%1:8081/control?").arg(address);
}
// The parameter name goes into the query as it is, without percent-encoding, so it must be plain
// text such as the eParam_ names.
QString readUrl(const QString &address, const QString &param)
{
    return QStringLiteral("http://%1:8081/config?action=get&param_name=%2").arg(address, param);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. Moving a slot can break another that expects
// the state left before it.
class tst_MirelSim : public QObject
{
    Q_OBJECT

private:
    HttpResult curl(QStringList args, int timeoutMs = 15000);
    HttpResult get(const QString &url) { return curl({ url }); }
    // The body is sent just as given, so the caller does the percent-encoding. It must not begin
    // with an at sign, which makes curl's -d read a file.
    HttpResult post(const QString &url, const QString &body)
    {
        return curl({ QStringLiteral("-d"), body, QStringLiteral("-X"), QStringLiteral("POST"), url });
    }
    // Gives an undefined value when the device does not answer or the reply has no value key;
    // toString() then gives an empty string. Callers that care about the type check it on the
    // returned value.
    QJsonValue read(const QString &address, const QString &param)
    {
        return get(readUrl(address, param)).json().value(QStringLiteral("value"));
    }
    QString ctl(const QStringList &words, int *exitCode = nullptr);
    QList<QJsonObject> logSince(int line);
    // The result serves as the starting line for a later logSince call. That works because the log
    // has one entry per line, so the number of entries is also the index of the next line.
    int logLineCount() { return logSince(0).size(); }
    bool answers(const QString &address);

    // Holds the fleet file, log, control socket, state directory and upload packages, and removes
    // them when the object goes. It is declared before m_sim, so the process object is destroyed
    // first.
    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_log;
    QString m_control;

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readsEveryParameter_data();
    void readsEveryParameter();
    void identitiesAreDistinct();
    void numbersAsTextWhenAsked();
    void writesAreDecodedAndValidated_data();
    void writesAreDecodedAndValidated();
    void controlActionsReply_data();
    void controlActionsReply();
    void recordingMakesRealMediaAndStatus();
    void uploadAndFirmwareInstall();
    void mediaServesRangesAndOddNames();
    void dashboards_data();
    void dashboards();
    void faults_data();
    void faults();
    void offlineOnlineAndMove();
    void rebootReturnsAtConfiguredAddress();
    void requestLogRecordsWhatArrived();
    void badRequestsGetErrors();
    void bigRecordList();
    void interfaceAddressesFollowTheDevices();
};

// Runs one curl process and splits its output into body and status. timeoutMs limits the whole
// process from outside; a limit on the transfer itself is passed as -m in args, and shows up as
// exit code 28.
HttpResult tst_MirelSim::curl(QStringList args, int timeoutMs)
{
    args.prepend(QStringLiteral("-s"));
    // Makes curl print a line break and the status code after the body, so both come through the
    // same pipe and can be taken apart below.
    args << QStringLiteral("-w") << QStringLiteral("\n%{http_code}");
    QProcess process;
    process.setProgram(QStringLiteral("curl"));
    process.setArguments(args);
    process.start();
    HttpResult result;
    // The second wait reaps the killed process before the QProcess object is destroyed. The result
    // returned is the untouched default, with exit code -1 and status 0.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    QByteArray out = process.readAllStandardOutput();
    // The last line break is the one added by -w, so line breaks inside the body do no harm. For
    // the output {"a":1}, a line break and 200, the cut is at 7: the first 7 bytes are the body
    // and the rest reads as 200.
    const int cut = out.lastIndexOf('\n');
    result.exitCode = process.exitCode();
    result.status = out.mid(cut + 1).toInt();
    result.body = out.left(cut);
    return result;
}

// Runs the simulator's program a second time as a client of the running one, over the control
// socket. The reply starts with ok or error, and the exit code is 0 or 1 to match in the cases
// tested here.
QString tst_MirelSim::ctl(const QStringList &words, int *exitCode)
{
    QProcess process;
    process.setProgram(TestPaths::simulator());
    // The words go as separate arguments and no shell is involved, so an empty value or a name
    // with a space, such as Back stage, arrives as one word.
    process.setArguments(QStringList { QStringLiteral("--ctl"), m_control } + words);
    process.start();
    process.waitForFinished(15000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Reads the whole file afresh at every call, since another process keeps appending to it. line
// counts from 0: logSince(3) leaves out the first three entries.
QList<QJsonObject> tst_MirelSim::logSince(int line)
{
    QFile file(m_log);
    file.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = file.readAll().split('\n');
    QList<QJsonObject> entries;
    for (int i = line; i < lines.size(); ++i) {
        // The text ends with a line break, so the split gives an empty last piece: two entries
        // give three pieces, and the third is skipped.
        if (!lines.at(i).isEmpty())
            entries.append(QJsonDocument::fromJson(lines.at(i)).object());
    }
    return entries;
}

// The 2 second limit turns a silent or absent device into false instead of a hang. Inside a QTRY
// macro one failed poll may therefore take up to 2 seconds of the time allowed.
bool tst_MirelSim::answers(const QString &address)
{
    return curl({ QStringLiteral("-m"), QStringLiteral("2"), readUrl(address, QStringLiteral("eParam_DeviceName")) })
               .status
        == 200;
}

// A failed check here makes Qt Test skip all the test functions, so none of them runs against a
// simulator that did not start.
void tst_MirelSim::initTestCase()
{
    // The simulator takes ports 80 and 8081 of every address: keep them away from tests running beside us.
    if (!enterPrivateNetwork())
        qWarning("no private network namespace: sharing loopback with other tests");
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(TestPaths::simulator()), qPrintable(TestPaths::simulator()));
    QFile devices(m_dir.filePath(QStringLiteral("devices.txt")));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    // A line holds an address, a model and optional key=value overrides. Values are
    // percent-encoded because spaces separate the fields: name=Studio%20A is expected back as
    // Studio A.
    devices.write(
        "# test fleet\n"
        "127.0.0.2 MIREL\n"
        "127.0.0.3 MIREL name=Studio%20A fw=V3.0.0_2401010 hw=HW9.9 sdk=6.1.0 mac=02:00:00:00:00:03 disk=1234\n"
        "127.0.0.4 ATELIER\n"
        "127.0.0.5 RIVULET\n"
        "127.0.0.6 LUMO\n"
        "127.0.0.7 MIREL numbers=text\n"
        "127.0.0.8 MIREL\n"
        "127.0.0.9 MIREL\n"
        "127.0.0.10 MIREL\n"
        "127.0.0.11 MIREL\n"
        "127.0.0.12 MIREL\n");
    // Closing writes out the buffered text, so the simulator started below finds the complete
    // list.
    devices.close();
    m_log = m_dir.filePath(QStringLiteral("requests.jsonl"));
    m_control = m_dir.filePath(QStringLiteral("control.sock"));
    m_sim.setProgram(TestPaths::simulator());
    // The tests count on these timings. A reboot lasts 1 second, long enough for polling to notice
    // the absence, and a status message every 100 ms is what the rate check in the recording test
    // expects.
    m_sim.setArguments({ QStringLiteral("--devices"), devices.fileName(), QStringLiteral("--log"), m_log,
        QStringLiteral("--control"), m_control, QStringLiteral("--state-dir"), m_dir.filePath(QStringLiteral("state")),
        QStringLiteral("--reboot-seconds"), QStringLiteral("1"), QStringLiteral("--rate-ms"), QStringLiteral("100"),
        QStringLiteral("--exit-with-parent") });
    // Error output goes straight to the test's own, where it can be read after a failure, while
    // standard output stays in the pipe for the ready line.
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start();
    QVERIFY(m_sim.waitForStarted());
    QByteArray output; // accumulated: the macro evaluates its condition more than once
    // The second half of the condition ends the wait as soon as the process dies, instead of after
    // 20 seconds. The comparison below then tells a ready simulator from a dead one.
    QTRY_VERIFY_WITH_TIMEOUT(
        (output += m_sim.readAllStandardOutput()).contains("ready\n") || m_sim.state() != QProcess::Running, 20000);
    QCOMPARE(m_sim.state(), QProcess::Running);
}

// On Unix terminate() sends SIGTERM. The simulator has to catch it and exit with 0; dying from the
// signal itself would count as a crash exit and fail the second check.
void tst_MirelSim::cleanupTestCase()
{
    m_sim.terminate();
    QVERIFY(m_sim.waitForFinished(10000));
    QCOMPARE(m_sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_sim.exitCode(), 0);
}

// The expected texts for ordinary settings are the defaults, so this has to run before anything
// writes to kStudio. requestLogRecordsWhatArrived, for one, later changes its eParam_NDIName.
void tst_MirelSim::readsEveryParameter_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected"); // for the overridden identity of 127.0.0.3; empty: any non-empty
    // The JSON types travel through the column as plain int, which Qt Test can store without a
    // metatype being declared. The body converts the received type the same way.
    const int text = int(QJsonValue::String), number = int(QJsonValue::Double), list = int(QJsonValue::Array);
    QTest::newRow("DeviceName") << "eParam_DeviceName" << text << "Studio A";
    QTest::newRow("FirmVersion") << "eParam_FirmVersion" << text << "V3.0.0_2401010";
    QTest::newRow("HardVersion") << "eParam_HardVersion" << text << "HW9.9";
    QTest::newRow("SdkVersion") << "eParam_SdkVersion" << text << "6.1.0";
    QTest::newRow("DiskSpace") << "eParam_DiskSpace" << number << "1234";
    QTest::newRow("MACAddress") << "eParam_MACAddress" << text << "02:00:00:00:00:03";
    QTest::newRow("RecordList") << "eParam_RecordList" << list << "";
    QTest::newRow("NDIDecodeList") << "eParam_NDIDecodeList" << list << "";
    QTest::newRow("NDIName") << "eParam_NDIName" << text << "MIREL";
    QTest::newRow("NDIEncMode") << "eParam_NDIEncMode" << number << "1";
    QTest::newRow("NDIHXFormat") << "eParam_NDIHXFormat" << number << "1";
    QTest::newRow("HDMIMode") << "eParam_HDMIMode" << number << "1";
    QTest::newRow("NDIHXQuality") << "eParam_NDIHXQuality" << number << "3";
    QTest::newRow("HXEncProfile") << "eParam_HXEncProfile" << text << "main";
    QTest::newRow("HXControlRate") << "eParam_HXControlRate" << text << "VBR";
    QTest::newRow("NDIHXGopLength") << "eParam_NDIHXGopLength" << number << "100";
    QTest::newRow("NDIHXBitRate") << "eParam_NDIHXBitRate" << number << "20000";
    QTest::newRow("DHCP") << "eParam_DHCP" << number << "0";
    QTest::newRow("IPAddress") << "eParam_IPAddress" << text << "127.0.0.3";
    QTest::newRow("NetMask") << "eParam_NetMask" << text << "255.255.255.0";
    QTest::newRow("NTPServer") << "eParam_NTPServer" << text << "";
    QTest::newRow("NDIHDR") << "eParam_NDIHDR" << number << "0";
    QTest::newRow("SDIVolume") << "eParam_SDIVolume" << number << "32";
    QTest::newRow("LineinVolume") << "eParam_LineinVolume" << number << "32";
    QTest::newRow("LineinDelay") << "eParam_LineinDelay" << number << "0";
}

// Checks from the outside in: transport, HTTP status, the echoed parameter name, the JSON type and
// last the value. The first failure thus shows which layer is wrong.
void tst_MirelSim::readsEveryParameter()
{
    QFETCH(QString, param);
    QFETCH(int, type);
    QFETCH(QString, expected);
    const HttpResult reply = get(readUrl(kStudio, param));
    QCOMPARE(reply.exitCode, 0);
    QCOMPARE(reply.status, 200);
    const QJsonObject object = reply.json();
    QCOMPARE(object.value(QStringLiteral("param_name")).toString(), param);
    const QJsonValue value = object.value(QStringLiteral("value"));
    // The type is compared before the value is turned into text, because the number 32 and the
    // string "32" would look the same afterwards.
    QCOMPARE(int(value.type()), type);
    if (value.isArray()) {
        QVERIFY(!value.toArray().isEmpty());
        if (param == QLatin1String("eParam_NDIDecodeList")) {
            // "NAME (SOURCE):ADDRESS", naming the other MIREL devices
            for (const QJsonValue &entry : value.toArray())
                QVERIFY2(entry.toString().contains(QRegularExpression(QStringLiteral("^.+ \\(.+\\):.+$"))),
                    qPrintable(entry.toString()));
            QVERIFY(value.toArray().contains(QStringLiteral("MIREL-0000 (MIREL):127.0.0.2:5961")));
        }
    } else if (expected.isEmpty()) {
        // An empty expected text means that the value is not pinned, only that there is one. The
        // NTPServer row uses this, and so do the lists, in the branch above.
        QVERIFY(!value.toVariant().toString().isEmpty());
    } else {
        QCOMPARE(value.toVariant().toString(), expected);
    }
}

// A set drops duplicates, so five addresses leading to five entries proves that no two devices
// share a MAC or a name.
void tst_MirelSim::identitiesAreDistinct()
{
    QSet<QString> macs, names;
    for (const QString &address : { kMirel, kText, kFaulty, kWanderer, kRebooter }) {
        const QString firmware = read(address, QStringLiteral("eParam_FirmVersion")).toString();
        // The last seven characters of the version are the build code, here 25 and five more
        // digits. The overridden version of kStudio, V3.0.0_2401010, ends in 2401010 and would not
        // match.
        QVERIFY2(firmware.right(7).contains(QRegularExpression(QStringLiteral("^25\\d{5}$"))), qPrintable(firmware));
        macs.insert(read(address, QStringLiteral("eParam_MACAddress")).toString());
        names.insert(read(address, QStringLiteral("eParam_DeviceName")).toString());
        // The conversion through QVariant accepts a number as well as a numeric string, which is
        // needed because kText, one of the five, sends its numbers as text.
        QVERIFY(read(address, QStringLiteral("eParam_DiskSpace")).toVariant().toInt() > 0);
    }
    QCOMPARE(macs.size(), 5);
    QCOMPARE(names.size(), 5);
    for (const QString &mac : macs)
        QVERIFY2(mac.contains(QRegularExpression(QStringLiteral("^([0-9A-F]{2}:){5}[0-9A-F]{2}$"))), qPrintable(mac));
}

// The value is the same default of 32 that readsEveryParameter expects as a number from kStudio.
// The numbers=text override changes the JSON type and not the value.
void tst_MirelSim::numbersAsTextWhenAsked()
{
    const QJsonValue volume = read(kText, QStringLiteral("eParam_SDIVolume"));
    QVERIFY(volume.isString());
    QCOMPARE(volume.toString(), QStringLiteral("32"));
}

// The encoded text goes into the form body untouched, so a row shows the exact bytes the device
// has to decode. Limits come in pairs, such as 200 accepted and 201 refused for the GOP length.
void tst_MirelSim::writesAreDecodedAndValidated_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("encoded"); // the value as it appears in the form body
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored"); // read back after a success
    // Decoding must happen once, after the body is split at its separators: %26 becomes an
    // ampersand, %25 a percent sign, %2B a plus and %3D an equals sign, all within one value.
    QTest::newRow("name with escapes") << "eParam_NDIName"
                                       << "cam%26one%25%2B%3Dx" << true << "cam&one%+=x";
    // In form encoding a bare plus stands for a space; a real plus has to be sent as %2B, as in
    // the row above.
    QTest::newRow("name with plus") << "eParam_NDIName"
                                    << "Studio+A" << true << "Studio A";
    // Nine escaped bytes make three characters. Decoding byte by byte into Latin-1 would give nine
    // wrong ones.
    QTest::newRow("name in UTF-8") << "eParam_NDIName"
                                   << "%E6%BC%94%E6%92%AD%E5%AE%A4" << true << "演播室";
    // An unescaped ampersand ends the value, so the device sees a and then a stray field named b.
    // The write still succeeds, with the shortened name.
    QTest::newRow("name raw ampersand") << "eParam_NDIName"
                                        << "a&b" << true << "a";
    QTest::newRow("ntp name") << "eParam_NTPServer"
                              << "time.example.org" << true << "time.example.org";
    QTest::newRow("ntp address") << "eParam_NTPServer"
                                 << "10.77.0.1" << true << "10.77.0.1";
    QTest::newRow("ntp junk") << "eParam_NTPServer"
                              << "bad%20host" << false << "";
    QTest::newRow("gop max") << "eParam_NDIHXGopLength"
                             << "200" << true << "200";
    QTest::newRow("gop over") << "eParam_NDIHXGopLength"
                              << "201" << false << "";
    QTest::newRow("gop negative") << "eParam_NDIHXGopLength"
                                  << "-1" << false << "";
    QTest::newRow("bitrate") << "eParam_NDIHXBitRate"
                             << "120000" << true << "120000";
    QTest::newRow("bitrate over") << "eParam_NDIHXBitRate"
                                  << "120001" << false << "";
    QTest::newRow("quality") << "eParam_NDIHXQuality"
                             << "4" << true << "4";
    QTest::newRow("quality text") << "eParam_NDIHXQuality"
                                  << "high" << false << "";
    QTest::newRow("profile") << "eParam_HXEncProfile"
                             << "high" << true << "high";
    QTest::newRow("profile unknown") << "eParam_HXEncProfile"
                                     << "ultra" << false << "";
    QTest::newRow("rate control") << "eParam_HXControlRate"
                                  << "CVBR" << true << "CVBR";
    // Names of modes are case-sensitive: CVBR was accepted above, but cbr in small letters is
    // refused.
    QTest::newRow("rate control case") << "eParam_HXControlRate"
                                       << "cbr" << false << "";
    QTest::newRow("format") << "eParam_NDIHXFormat"
                            << "4" << true << "4";
    QTest::newRow("format zero") << "eParam_NDIHXFormat"
                                 << "0" << false << "";
    QTest::newRow("enc mode") << "eParam_NDIEncMode"
                              << "0" << true << "0";
    QTest::newRow("hdmi") << "eParam_HDMIMode"
                          << "2" << true << "2";
    QTest::newRow("hdmi three") << "eParam_HDMIMode"
                                << "3" << false << "";
    QTest::newRow("hdr") << "eParam_NDIHDR"
                         << "1" << true << "1";
    QTest::newRow("sdi volume") << "eParam_SDIVolume"
                                << "0" << true << "0";
    QTest::newRow("sdi volume over") << "eParam_SDIVolume"
                                     << "33" << false << "";
    QTest::newRow("line-in volume") << "eParam_LineinVolume"
                                    << "17" << true << "17";
    QTest::newRow("delay max") << "eParam_LineinDelay"
                               << "341" << true << "341";
    QTest::newRow("delay over") << "eParam_LineinDelay"
                                << "342" << false << "";
    // This is the address the device already has, so the stored setting keeps agreeing with kMirel
    // and later tests still find the device there even after a restart.
    QTest::newRow("static address") << "eParam_IPAddress"
                                    << "127.0.0.2" << true << "127.0.0.2";
    QTest::newRow("empty address") << "eParam_IPAddress"
                                   << "" << false << "";
    QTest::newRow("bad address") << "eParam_IPAddress"
                                 << "300.1.1.1" << false << "";
    QTest::newRow("mask") << "eParam_NetMask"
                          << "255.255.255.0" << true << "255.255.255.0";
    // A net mask must be one run of set bits from the left. Here the second byte is 0 and the
    // third 255, so the run is broken, though each byte is in range.
    QTest::newRow("mask with holes") << "eParam_NetMask"
                                     << "255.0.255.0" << false << "";
    QTest::newRow("dhcp") << "eParam_DHCP"
                          << "0" << true << "0";
    QTest::newRow("dhcp two") << "eParam_DHCP"
                              << "2" << false << "";
    // The parameter exists and can be read, but a set is refused. The body then also checks that
    // the version is unchanged.
    QTest::newRow("read-only firmware") << "eParam_FirmVersion"
                                        << "V9" << false << "";
    QTest::newRow("unknown parameter") << "eParam_Nonsense"
                                       << "1" << false << "";
}

// Accepted or refused, the HTTP status is 200; the verdict is in the status text. A success is
// read back and compared with the stored column, a refusal with the value read before the attempt.
void tst_MirelSim::writesAreDecodedAndValidated()
{
    QFETCH(QString, param);
    QFETCH(QString, encoded);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    // Earlier rows leave their values behind, so a fixed default would not do here. After the row
    // gop max has stored 200, the refused 201 must leave 200 in place.
    const QString before = read(kMirel, param).toVariant().toString();
    const HttpResult reply
        = post(configUrl(kMirel), QStringLiteral("action=set&param_name=%1&value=%2").arg(param, encoded));
    QCOMPARE(reply.status, 200);
    const QString status = reply.json().value(QStringLiteral("status")).toString();
    if (accepted) {
        QCOMPARE(status, QStringLiteral("set success"));
        QCOMPARE(read(kMirel, param).toVariant().toString(), stored);
    } else {
        // The wording of a refusal is left open: it must be there and must not contain success,
        // which a client could take for an accepted write.
        QVERIFY2(!status.isEmpty() && !status.contains(QLatin1String("success")), qPrintable(status));
        QCOMPARE(read(kMirel, param).toVariant().toString(), before);
    }
}

// The rows form one sequence on the same device. A refused action is checked against the state
// that the row before it left, so rows cannot be reordered or run alone without changing the
// expected state.
void tst_MirelSim::controlActionsReply_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("pullUrl");
    QTest::addColumn<QString>("stateKey"); // in the simulator's status afterwards
    QTest::addColumn<QString>("stateValue");
    QTest::newRow("ndienc_on") << "action=ndienc_on"
                               << "ndienc_on" << true << ""
                               << "ndienc"
                               << "1";
    QTest::newRow("ndienc_off") << "action=ndienc_off"
                                << "ndienc_off" << true << ""
                                << "ndienc"
                                << "0";
    QTest::newRow("hxenc_on") << "action=hxenc_on"
                              << "hxenc_on" << true << ""
                              << "hxenc"
                              << "1";
    QTest::newRow("hxenc_off") << "action=hxenc_off"
                               << "hxenc_off" << true << ""
                               << "hxenc"
                               << "0";
    // The single quotes around the source name belong to the request's syntax; the stored name
    // comes back without them.
    QTest::newRow("hxdec_on") << "action=hxdec_on&ndi_name='STUDIO-PC (Program Out)'"
                              << "hxdec_on" << true << ""
                              << "decode_source"
                              << "STUDIO-PC (Program Out)";
    // The refused request must not disturb the running decoder, so the state still names the
    // source that the row above selected.
    QTest::newRow("hxdec_on unknown source") << "action=hxdec_on&ndi_name='NOBODY (Nothing)'"
                                             << "hxdec_on" << false << ""
                                             << "decode_source"
                                             << "STUDIO-PC (Program Out)";
    QTest::newRow("hxdec_off") << "action=hxdec_off"
                               << "hxdec_off" << true << ""
                               << "hxdec"
                               << "0";
    QTest::newRow("stream_on address") << "action=stream_on&stream_url='rtmp://10.77.0.1/live/key%3D1'"
                                       << "stream_on" << true << "rtmp://10.77.0.1/live/key=1"
                                       << "stream_url"
                                       << "rtmp://10.77.0.1/live/key=1";
    QTest::newRow("stream_on listener") << "action=stream_on&srt_mode=listener&srt_port=9000&stream_id='cam%3D1'"
                                        << "stream_on" << true << "srt://127.0.0.2:9000?streamid=cam=1"
                                        << "streaming"
                                        << "1";
    // 70000 is above 65535, the highest port. streaming is still 1 because the listener started by
    // the row above goes on.
    QTest::newRow("stream_on bad port") << "action=stream_on&srt_mode=listener&srt_port=70000&stream_id='x'"
                                        << "stream_on" << false << ""
                                        << "streaming"
                                        << "1";
    QTest::newRow("stream_off") << "action=stream_off"
                                << "stream_off" << true << ""
                                << "streaming"
                                << "0";
    QTest::newRow("record_off idle") << "action=record_off"
                                     << "record_off" << false << ""
                                     << "record"
                                     << "0";
    QTest::newRow("record_del missing") << "action=record_del&file_name=nothing.mp4"
                                        << "record_del" << false << ""
                                        << "record"
                                        << "0";
    // An install needs a package uploaded before. The pending flag is a JSON boolean, which the
    // body turns into the text false for the comparison.
    QTest::newRow("ota without upload") << "action=ota"
                                        << "ota" << false << ""
                                        << "firmware_pending"
                                        << "false";
}

// Checks an action from two sides: the HTTP reply a client sees, and the simulator's own status
// over the control socket, which shows whether the action took effect.
void tst_MirelSim::controlActionsReply()
{
    QFETCH(QString, body);
    QFETCH(QString, action);
    QFETCH(bool, success);
    QFETCH(QString, pullUrl);
    QFETCH(QString, stateKey);
    QFETCH(QString, stateValue);
    const HttpResult reply = post(controlUrl(kMirel), body);
    QCOMPARE(reply.status, 200);
    const QJsonObject object = reply.json();
    QCOMPARE(object.value(QStringLiteral("action")).toString(), action);
    const QString status = object.value(QStringLiteral("status")).toString();
    if (success)
        QCOMPARE(status, QStringLiteral("success"));
    else
        QVERIFY2(!status.isEmpty() && !status.contains(QLatin1String("success")), qPrintable(status));
    // Rows with no pull URL skip this check; they do not assert that the key is missing.
    if (!pullUrl.isEmpty())
        QCOMPARE(object.value(QStringLiteral("pull_url")).toString(), pullUrl);
    int rc = -1;
    const QString state = ctl({ QStringLiteral("status"), kMirel }, &rc);
    QCOMPARE(rc, 0);
    // The reply is ok, a space and then a JSON object, so dropping three characters leaves the
    // JSON.
    const QJsonObject stateObject = QJsonDocument::fromJson(state.mid(3).toUtf8()).object();
    // The conversion to text lets one string column cover numbers, booleans and names, for example
    // 1, false or STUDIO-PC (Program Out).
    QCOMPARE(stateObject.value(stateKey).toVariant().toString(), stateValue);
}

// Follows one recording through its life: start, progress on the status channel, stop, listing,
// playback and deletion. The same device is then taken off the network and brought back to see
// what happens to open channels.
void tst_MirelSim::recordingMakesRealMediaAndStatus()
{
    QWebSocket stream, media;
    QStringList streamMessages, mediaMessages;
    connect(&stream, &QWebSocket::textMessageReceived, this, [&](const QString &m) { streamMessages.append(m); });
    connect(&media, &QWebSocket::textMessageReceived, this, [&](const QString &m) { mediaMessages.append(m); });
    // The request is sent from the connected signal because open() returns before the connection
    // is made. The same connection serves the later open() calls too, so a reopened channel asks
    // again by itself.
    connect(&stream, &QWebSocket::connected, this, [&] { stream.sendTextMessage(QStringLiteral("hx_meta=on")); });
    connect(&media, &QWebSocket::connected, this, [&] { media.sendTextMessage(QStringLiteral("hx_meta=on")); });
    stream.open(QUrl(QStringLiteral("ws://%1:8001").arg(kRecorder)));
    media.open(QUrl(QStringLiteral("ws://%1:8002").arg(kRecorder)));
    // A steady rate: the rate is 100 ms, so 5 messages come well within 5 s and not within 0.3 s.
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(streamMessages.size() >= 5 && mediaMessages.size() >= 5, 10000);
    // Five messages at 100 ms span about 400 ms, so 300 leaves some slack but still fails if they
    // all come in one burst.
    QVERIFY(clock.elapsed() >= 300);
    const QJsonObject first = QJsonDocument::fromJson(streamMessages.last().toUtf8()).object();
    QCOMPARE(first.value(QStringLiteral("channel")).toString(), QStringLiteral("stream"));
    // The key record_ms is absent while nothing is being recorded. The recordMs helper below
    // builds on this.
    QVERIFY(!first.contains(QStringLiteral("record_ms")));
    QCOMPARE(
        QJsonDocument::fromJson(mediaMessages.last().toUtf8()).object().value(QStringLiteral("channel")).toString(),
        QStringLiteral("media"));

    const QString name = QStringLiteral("Corvane_Recode20270203090507.mp4");
    HttpResult reply = post(controlUrl(kRecorder), QStringLiteral("action=record_on&file_name=") + name);
    QCOMPARE(reply.json().value(QStringLiteral("action")).toString(), QStringLiteral("record_on"));
    QCOMPARE(reply.json().value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    // A second start is refused with this exact text, and the first recording goes on: its file
    // name is the one that must be listed after the stop.
    QCOMPARE(post(controlUrl(kRecorder), QStringLiteral("action=record_on&file_name=other.mp4"))
                 .json()
                 .value(QStringLiteral("status"))
                 .toString(),
        QStringLiteral("failed: already recording"));
    // record_ms grows while recording
    const auto recordMs = [&] {
        return QJsonDocument::fromJson(streamMessages.last().toUtf8())
            .object()
            .value(QStringLiteral("record_ms"))
            .toInt(-1);
    };
    QTRY_VERIFY_WITH_TIMEOUT(recordMs() >= 0, 5000);
    const int early = recordMs();
    // The time has to advance by at least 300 ms, so a counter that appears but stands still is
    // caught.
    QTRY_VERIFY_WITH_TIMEOUT(recordMs() >= early + 300, 5000);
    // An unfinished recording is not listed yet. After record_off the name must be there at the
    // first read, without a retry.
    QVERIFY(!read(kRecorder, QStringLiteral("eParam_RecordList")).toArray().contains(name));

    reply = post(controlUrl(kRecorder), QStringLiteral("action=record_off"));
    QCOMPARE(reply.json().value(QStringLiteral("action")).toString(), QStringLiteral("record_off"));
    QCOMPARE(reply.json().value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    QVERIFY(read(kRecorder, QStringLiteral("eParam_RecordList")).toArray().contains(name));
    // A status message made just before the stop may still come after its answer.
    QTRY_COMPARE_WITH_TIMEOUT(recordMs(), -1, 5000);

    // The recording is real H.264 video that FFmpeg reads over HTTP.
    QProcess probe;
    probe.setProgram(QStringLiteral("ffprobe"));
    // Asks for codec and width of every stream as bare CSV, one line per stream. The exact
    // comparison with h264,320 therefore also rules out a second stream.
    probe.setArguments({ QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
        QStringLiteral("stream=codec_name,width"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
        QStringLiteral("http://%1:8081/media/%2").arg(kRecorder, name) });
    probe.start();
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("h264,320"));

    reply = post(controlUrl(kRecorder), QStringLiteral("action=record_del&file_name=") + name);
    QCOMPARE(reply.json().value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    QVERIFY(!read(kRecorder, QStringLiteral("eParam_RecordList")).toArray().contains(name));
    QCOMPARE(get(QStringLiteral("http://%1:8081/media/%2").arg(kRecorder, name)).status, 404);

    // The device leaving the network ends the channels; nothing answers until it is back.
    QCOMPARE(ctl({ QStringLiteral("offline"), kRecorder }), QStringLiteral("ok"));
    // Only the device went away, the test did not close the socket, so reaching this state shows
    // that the device's side ended the connection.
    QTRY_COMPARE_WITH_TIMEOUT(stream.state(), QAbstractSocket::UnconnectedState, 5000);
    // Set up after the first disconnection, so it counts the failure of the reopening below and
    // not an error from the drop itself.
    QSignalSpy failures(&stream, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error));
    streamMessages.clear();
    stream.open(QUrl(QStringLiteral("ws://%1:8001").arg(kRecorder)));
    QTRY_VERIFY_WITH_TIMEOUT(failures.count() > 0, 5000);
    // The failed attempt has to be over before the same socket object is opened again further
    // down.
    QTRY_COMPARE_WITH_TIMEOUT(stream.state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(streamMessages.isEmpty());
    QCOMPARE(ctl({ QStringLiteral("online"), kRecorder }), QStringLiteral("ok"));
    streamMessages.clear();
    stream.open(QUrl(QStringLiteral("ws://%1:8001").arg(kRecorder)));
    QTRY_VERIFY_WITH_TIMEOUT(!streamMessages.isEmpty(), 5000);
}

// Sends a package, compares size and digest as seen by the test, the reply and the request log,
// then installs it and waits out the reboot. It ends by checking that the same package cannot be
// installed twice.
void tst_MirelSim::uploadAndFirmwareInstall()
{
    // A package large enough to arrive in many pieces.
    const QString package = m_dir.filePath(QStringLiteral("MIREL_FW_2612150.dat"));
    QFile file(package);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (int i = 0; i < 24; ++i) {
        // Writes 4 random bytes at a time. The size, 1048576, divides by 4, so the uninitialized
        // buffer is filled to its last byte. The digest is built from the same chunks as the file.
        for (int j = 0; j < chunk.size(); j += 4)
            *reinterpret_cast<quint32 *>(chunk.data() + j) = QRandomGenerator::global()->generate();
        file.write(chunk);
        md5.addData(chunk);
    }
    file.close();
    const QString digest = QString::fromLatin1(md5.result().toHex());

    // Marks the end of the log before the upload. Exactly one new entry is expected afterwards, so
    // no other request may be placed between here and the logSince call.
    const int logStart = logLineCount();
    // -F makes curl send a multipart form with the file in the field ota_file. The outer limit is
    // raised to 60 seconds for 24 MiB.
    const HttpResult upload
        = curl({ QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-F"),
                   QStringLiteral("ota_file=@") + package, QStringLiteral("http://%1:8081/upload").arg(kUpgrader) },
            60000);
    QCOMPARE(upload.status, 200);
    QCOMPARE(upload.json().value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    QCOMPARE(upload.json().value(QStringLiteral("file_md5")).toString(), digest);
    const QList<QJsonObject> entries = logSince(logStart);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().value(QStringLiteral("path")).toString(), QStringLiteral("/upload"));
    // 24 << 20 is 25165824 bytes, the 24 chunks of 1 MiB written above.
    QCOMPARE(entries.first().value(QStringLiteral("upload_size")).toInt(), 24 << 20);
    QCOMPARE(entries.first().value(QStringLiteral("upload_md5")).toString(), digest);

    const HttpResult ota = post(controlUrl(kUpgrader), QStringLiteral("action=ota"));
    QCOMPARE(ota.json().value(QStringLiteral("action")).toString(), QStringLiteral("ota"));
    QCOMPARE(ota.json().value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    // It reboots: away, then back with the package's build code as the last 7 characters.
    QTRY_VERIFY_WITH_TIMEOUT(!answers(kUpgrader), 5000);
    // Both waits are needed in this order. Without the one for the absence, this one could succeed
    // on the device before it has gone down, and the old version would be read.
    QTRY_VERIFY_WITH_TIMEOUT(answers(kUpgrader), 10000);
    QVERIFY(read(kUpgrader, QStringLiteral("eParam_FirmVersion")).toString().endsWith(QLatin1String("2612150")));
    // The package is used up.
    QVERIFY(!post(controlUrl(kUpgrader), QStringLiteral("action=ota"))
                 .json()
                 .value(QStringLiteral("status"))
                 .toString()
                 .contains(QLatin1String("success")));
}

// Compares downloads byte for byte with the sample file, which the simulator serves as the content
// of its ready-made recordings.
void tst_MirelSim::mediaServesRangesAndOddNames()
{
    QFile sample(TestPaths::binaryDir() + QStringLiteral("/mirel-sim-sample.mp4"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray bytes = sample.readAll();
    const QString url = QStringLiteral("http://%1:8081/media/Corvane_Recode20251201093000.mp4").arg(kStudio);
    // Both ends of an HTTP range are inclusive, so 100-1099 means 1000 bytes from offset 100.
    HttpResult ranged = curl({ QStringLiteral("-r"), QStringLiteral("100-1099"), url });
    QCOMPARE(ranged.status, 206);
    QCOMPARE(ranged.body, bytes.mid(100, 1000));
    // A range with no start counts from the end: the last 500 bytes.
    ranged = curl({ QStringLiteral("-r"), QStringLiteral("-500"), url });
    QCOMPARE(ranged.status, 206);
    QCOMPARE(ranged.body, bytes.right(500));
    // The program downloads with HTTP/1.0 ("-v0").
    const HttpResult whole = curl({ QStringLiteral("-v0"), url });
    QCOMPARE(whole.status, 200);
    QCOMPARE(whole.body, bytes);
    QCOMPARE(get(QStringLiteral("http://%1:8081/media/missing.mp4").arg(kStudio)).status, 404);
    // Offsets run from 0 to size minus 1, so a range that starts at the size itself has no byte to
    // give and must be refused.
    QCOMPARE(curl({ QStringLiteral("-r"), QStringLiteral("%1-").arg(bytes.size()), url }).status, 416);

    // Odd names are served and deleted by their exact names, and never reach outside the device.
    QCOMPARE(ctl({ QStringLiteral("records"), kStudio, QStringLiteral("odd") }), QStringLiteral("ok"));
    const QJsonArray names = read(kStudio, QStringLiteral("eParam_RecordList")).toArray();
    QVERIFY(names.contains(QStringLiteral("../escape.mp4")));
    QVERIFY(names.contains(QStringLiteral("录像 测试.mp4")));
    QVERIFY(names.contains(QStringLiteral("say \"hello\".mp4")));
    for (const QString &name : { QStringLiteral("../escape.mp4"), QStringLiteral("录像 测试.mp4"),
             QStringLiteral("a&b=c.mp4"), QStringLiteral("hash#and?query.mp4"), QStringLiteral("plus+sign.mp4") }) {
        // Also escapes the slash, the hash and the question mark. Without it curl would fold the
        // dots of ../escape.mp4 into the path and cut hash#and?query.mp4 at the hash; encoded, the
        // whole name stays one path segment.
        const QString path = QString::fromLatin1(QUrl::toPercentEncoding(name));
        const HttpResult reply = get(QStringLiteral("http://%1:8081/media/%2").arg(kStudio, path));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, bytes);
    }
    // Encoded as a%26b%3Dc.mp4, the name stays a single form field. Raw, it would end at the
    // ampersand, like the name in the row raw ampersand.
    const QString body = QStringLiteral("action=record_del&file_name=")
        + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("a&b=c.mp4")));
    QCOMPARE(
        post(controlUrl(kStudio), body).json().value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    QVERIFY(!read(kStudio, QStringLiteral("eParam_RecordList")).toArray().contains(QStringLiteral("a&b=c.mp4")));
}

// The marker is the table cell that tells a model's page apart. An empty marker stands for MIREL,
// whose page must show none of the three.
void tst_MirelSim::dashboards_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("marker");
    QTest::newRow("MIREL") << kMirel << "";
    QTest::newRow("ATELIER") << kAtelier << "<td>ATELIER</td>";
    QTest::newRow("RIVULET") << kRivulet << "<td>RIVULET</td>";
    QTest::newRow("LUMO") << kLumo << "<td>NDI Lumo</td>";
}

void tst_MirelSim::dashboards()
{
    QFETCH(QString, address);
    QFETCH(QString, marker);
    const HttpResult page = get(QStringLiteral("http://%1/cgi-bin/set-dashboard.cgi").arg(address));
    QCOMPARE(page.status, 200);
    const QString html = QString::fromUtf8(page.body);
    for (const QString &piece : { QStringLiteral("<form"), QStringLiteral("<script>"),
             QStringLiteral("target=\"_blank\""), QStringLiteral(" download=") })
        QVERIFY2(html.contains(piece), qPrintable(piece));
    const QStringList markers = { QStringLiteral("<td>ATELIER</td>"), QStringLiteral("<td>RIVULET</td>"),
        QStringLiteral("<td>NDI Lumo</td>") };
    // Each marker must be present on its own model's page and absent from the others. For MIREL
    // the comparison with the empty marker is false three times, so all three must be missing.
    for (const QString &other : markers)
        QCOMPARE(html.contains(other), other == marker);
    // The page's links lead somewhere.
    QCOMPARE(get(QStringLiteral("http://%1/cgi-bin/help.cgi").arg(address)).status, 200);
    QVERIFY(
        get(QStringLiteral("http://%1/cgi-bin/export-config.cgi").arg(address)).body.contains("eParam_DeviceName="));
    // Only MIREL devices answer the configuration read with a value.
    const HttpResult config = get(readUrl(address, QStringLiteral("eParam_DeviceName")));
    // For MIREL the marker is empty and the value must not be; for the other models it is the
    // reverse. Comparing the two conditions covers both cases in one line.
    QCOMPARE(config.json().value(QStringLiteral("value")).toString().isEmpty(), !marker.isEmpty());
}

// A row is the list of words that follows the address in the fault command. The first word picks
// the branch in the test body, the rest are the fault's arguments, such as 800 for a delay in
// milliseconds.
void tst_MirelSim::faults_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::newRow("silent") << QStringList { "silent" };
    QTest::newRow("slow") << QStringList { "slow", "800" };
    QTest::newRow("slow-read") << QStringList { "slow-read", "eParam_DeviceName", "800" };
    QTest::newRow("garbage") << QStringList { "garbage" };
    QTest::newRow("truncated") << QStringList { "truncated" };
    QTest::newRow("wrong-types") << QStringList { "wrong-types" };
    QTest::newRow("oversized") << QStringList { "oversized", "3000000" };
    QTest::newRow("flood") << QStringList { "flood", "500" };
    QTest::newRow("reject-upload") << QStringList { "reject-upload" };
    QTest::newRow("wrong-md5") << QStringList { "wrong-md5" };
    // Keep this row last: its branch leaves eParam_SDIVolume at 5, while silent, slow-read and
    // wrong-types expect to read the default of 32.
    QTest::newRow("reject-set") << QStringList { "reject-set", "eParam_NDIName" };
}

// Sets a fault, makes one read under it, judges the outcome in the branch for the mode, then lifts
// the fault and expects normal answers again. The first read is made for every mode, even where
// the branch looks at something else.
void tst_MirelSim::faults()
{
    QFETCH(QStringList, fault);
    const QString mode = fault.first();
    QCOMPARE(ctl(QStringList { QStringLiteral("fault"), kFaulty } + fault), QStringLiteral("ok"));
    const QString url = readUrl(kFaulty, QStringLiteral("eParam_DeviceName"));
    // Compared byte for byte, so spacing and key order of the reply count as well.
    const QByteArray normal = "{\"param_name\":\"eParam_DeviceName\",\"value\":\"MIREL-0006\"}";
    QElapsedTimer clock;
    clock.start();
    // 2 seconds is longer than the 800 ms of the slow modes, so these still complete, but it ends
    // the wait in the silent mode.
    const HttpResult reply = curl({ QStringLiteral("-m"), QStringLiteral("2"), url });
    const qint64 elapsed = clock.elapsed();
    QFile package(m_dir.filePath(QStringLiteral("small.dat")));
    QVERIFY(package.open(QIODevice::WriteOnly));
    package.write(QByteArray(5000, 'x'));
    package.close();
    const QString md5
        = QString::fromLatin1(QCryptographicHash::hash(QByteArray(5000, 'x'), QCryptographicHash::Md5).toHex());
    // Sends the small package and returns the parsed reply. It is used under the upload faults and
    // again after the fault is lifted, so both go through the same request.
    const auto upload = [&] {
        return curl({ QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-F"),
                        QStringLiteral("ota_file=@") + package.fileName(),
                        QStringLiteral("http://%1:8081/upload").arg(kFaulty) })
            .json();
    };

    if (mode == QLatin1String("silent")) {
        QCOMPARE(reply.exitCode, 28); // curl's time-out: connected, no answer
        QVERIFY(elapsed >= 1900);
        // It did reach the device.
        QCOMPARE(logSince(0).last().value(QStringLiteral("device")).toString(), kFaulty);
        // A device that does not answer does not act either.
        QCOMPARE(curl({ QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-d"),
                          QStringLiteral("action=set&param_name=eParam_SDIVolume&value=7"), QStringLiteral("-X"),
                          QStringLiteral("POST"), configUrl(kFaulty) })
                     .exitCode,
            28);
        QCOMPARE(ctl({ QStringLiteral("fault"), kFaulty, QStringLiteral("none") }), QStringLiteral("ok"));
        // Still the default 32 and not the 7 sent while the device was silent, so the unanswered
        // write had no effect. The fault had to be lifted first to be able to read at all.
        QCOMPARE(read(kFaulty, QStringLiteral("eParam_SDIVolume")).toVariant().toString(), QStringLiteral("32"));
        QCOMPARE(ctl({ QStringLiteral("fault"), kFaulty, QStringLiteral("silent") }), QStringLiteral("ok"));
        // Senders that give up free their workers: more abandoned requests than workers do not
        // keep the other devices from answering.
        QStringList crowd { QStringLiteral("-Z"), QStringLiteral("--parallel-immediate"),
            QStringLiteral("--parallel-max"), QStringLiteral("200"), QStringLiteral("-m"), QStringLiteral("1") };
        // 200 requests start at once, since --parallel-max is raised to the same number, and each
        // gives up after 1 second. Their outcome is ignored; what counts is that kMirel answers
        // afterwards.
        for (int i = 0; i < 200; ++i)
            crowd << url;
        curl(crowd, 30000);
        QCOMPARE(
            curl({ QStringLiteral("-m"), QStringLiteral("5"), readUrl(kMirel, QStringLiteral("eParam_DeviceName")) })
                .status,
            200);
    } else if (mode == QLatin1String("slow")) {
        QCOMPARE(reply.body, normal);
        // 10 ms less than the delay asked for, to allow for timer rounding.
        QVERIFY2(elapsed >= 790, qPrintable(QString::number(elapsed)));
    } else if (mode == QLatin1String("slow-read")) {
        QCOMPARE(reply.body, normal);
        QVERIFY2(elapsed >= 790, qPrintable(QString::number(elapsed)));
        // Only that parameter's reads.
        clock.start();
        QCOMPARE(read(kFaulty, QStringLiteral("eParam_SDIVolume")).toVariant().toString(), QStringLiteral("32"));
        // Clearly below the 800 ms delay, so a delay applied to this parameter too would be
        // noticed, while a slow machine still has room.
        QVERIFY2(clock.elapsed() < 700, qPrintable(QString::number(clock.elapsed())));
    } else if (mode == QLatin1String("garbage") || mode == QLatin1String("truncated")) {
        QCOMPARE(reply.status, 200);
        QVERIFY(!reply.body.isEmpty());
        QJsonParseError error;
        QJsonDocument::fromJson(reply.body, &error);
        QVERIFY(error.error != QJsonParseError::NoError);
        if (mode == QLatin1String("truncated"))
            QVERIFY(normal.startsWith(reply.body) && reply.body.size() < normal.size());
        // The status channel's text is spoilt alike.
        QWebSocket stream;
        QStringList messages;
        connect(&stream, &QWebSocket::textMessageReceived, this, [&](const QString &m) { messages.append(m); });
        connect(&stream, &QWebSocket::connected, this, [&] { stream.sendTextMessage(QStringLiteral("hx_meta=on")); });
        stream.open(QUrl(QStringLiteral("ws://%1:8001").arg(kFaulty)));
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 5000);
        QVERIFY(!messages.first().isEmpty());
        QJsonDocument::fromJson(messages.first().toUtf8(), &error);
        QVERIFY(error.error != QJsonParseError::NoError);
    } else if (mode == QLatin1String("wrong-types")) {
        // The same keys, each value of another type.
        const QJsonObject object = reply.json();
        // QJsonObject returns its keys sorted, so this comparison does not depend on the order in
        // the reply.
        QCOMPARE(object.keys(), (QStringList { "param_name", "value" }));
        // A string turns into an array with that string in it, whereas the volume read below turns
        // from a number into a string.
        QCOMPARE(object.value(QStringLiteral("value")).toArray(), QJsonArray { QStringLiteral("MIREL-0006") });
        QVERIFY(object.value(QStringLiteral("param_name")).isArray());
        QCOMPARE(read(kFaulty, QStringLiteral("eParam_SDIVolume")), QJsonValue(QStringLiteral("32")));
    } else if (mode == QLatin1String("oversized")) {
        // Still the answer, padded out to the size asked for.
        QCOMPARE(reply.status, 200);
        // The padding may overshoot the size asked for by less than 100 bytes, which leaves room
        // for the JSON around it.
        QVERIFY2(reply.body.size() >= 3000000 && reply.body.size() < 3000100,
            qPrintable(QString::number(reply.body.size())));
        QCOMPARE(reply.json().value(QStringLiteral("value")).toString(), QStringLiteral("MIREL-0006"));
        QCOMPARE(reply.json().value(QStringLiteral("padding")).toString().count(QLatin1Char('x')),
            reply.json().value(QStringLiteral("padding")).toString().size());
    } else if (mode == QLatin1String("flood")) {
        QCOMPARE(reply.body, normal);
        // Half a thousand status texts a second on top of the regular ones, each a whole status.
        QWebSocket stream;
        int messages = 0;
        bool whole = true;
        connect(&stream, &QWebSocket::textMessageReceived, this, [&](const QString &m) {
            ++messages;
            // Once one message fails to parse as an object, the flag stays false, so a single
            // broken text among a thousand is enough to fail.
            whole = whole && QJsonDocument::fromJson(m.toUtf8()).isObject();
        });
        connect(&stream, &QWebSocket::connected, this, [&] { stream.sendTextMessage(QStringLiteral("hx_meta=on")); });
        stream.open(QUrl(QStringLiteral("ws://%1:8001").arg(kFaulty)));
        QTRY_VERIFY_WITH_TIMEOUT(messages > 0, 5000);
        const int first = messages;
        QTest::qWait(2000);
        // 500 a second for 2 seconds is 1000, and the regular messages every 100 ms add about 20.
        // The bounds allow for timing on a busy machine. Counting starts after the first message,
        // so connection time does not matter.
        QVERIFY2(messages - first >= 800 && messages - first <= 1200, qPrintable(QString::number(messages - first)));
        QVERIFY(whole);
    } else if (mode == QLatin1String("reject-upload")) {
        QCOMPARE(reply.body, normal);
        const QString status = upload().value(QStringLiteral("status")).toString();
        QVERIFY2(!status.isEmpty() && !status.contains(QLatin1String("success")), qPrintable(status));
    } else if (mode == QLatin1String("wrong-md5")) {
        const QJsonObject answer = upload();
        QCOMPARE(answer.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        // The reply keeps the form of a real digest, 32 characters, and differs only in its value,
        // so a client has to compare it to notice.
        QCOMPARE(answer.value(QStringLiteral("file_md5")).toString().size(), 32);
        QVERIFY(answer.value(QStringLiteral("file_md5")).toString() != md5);
    } else if (mode == QLatin1String("reject-set")) {
        const QString rejected
            = post(configUrl(kFaulty), QStringLiteral("action=set&param_name=eParam_NDIName&value=x"))
                  .json()
                  .value(QStringLiteral("status"))
                  .toString();
        QVERIFY2(!rejected.contains(QLatin1String("success")), qPrintable(rejected));
        // The refusal is tied to the parameter named in the fault; a write to another one still
        // succeeds.
        QCOMPARE(post(configUrl(kFaulty), QStringLiteral("action=set&param_name=eParam_SDIVolume&value=5"))
                     .json()
                     .value(QStringLiteral("status"))
                     .toString(),
            QStringLiteral("set success"));
    }

    // Lifting the fault brings back the normal answers.
    QCOMPARE(ctl({ QStringLiteral("fault"), kFaulty, QStringLiteral("none") }), QStringLiteral("ok"));
    QCOMPARE(get(url).body, normal);
    const QJsonObject answer = upload();
    QCOMPARE(answer.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    QCOMPARE(answer.value(QStringLiteral("file_md5")).toString(), md5);
}

// Takes a device off the network, brings it back by command and by timer, and moves it to another
// address and back. It ends where it started, so kWanderer stays valid.
void tst_MirelSim::offlineOnlineAndMove()
{
    int rc = -1;
    QCOMPARE(ctl({ QStringLiteral("offline"), kWanderer }, &rc), QStringLiteral("ok"));
    QCOMPARE(rc, 0);
    HttpResult reply
        = curl({ QStringLiteral("-m"), QStringLiteral("2"), readUrl(kWanderer, QStringLiteral("eParam_DeviceName")) });
    // Code 28 is curl's time-out. Any other failure means the attempt ended early, so an absent
    // device is told apart from a silent one, which accepts the connection and lets it time out.
    QVERIFY2(reply.exitCode != 0 && reply.exitCode != 28 && reply.body.isEmpty(),
        qPrintable(QString::number(reply.exitCode)));
    QVERIFY(curl({ QStringLiteral("-m"), QStringLiteral("2"),
                     QStringLiteral("http://%1/cgi-bin/set-dashboard.cgi").arg(kWanderer) })
                .body.isEmpty());
    QVERIFY(ctl({ QStringLiteral("list") })
                .split(QLatin1Char('\n'))
                .contains(kWanderer + QStringLiteral(" MIREL offline")));
    QCOMPARE(ctl({ QStringLiteral("online"), kWanderer }), QStringLiteral("ok"));
    QVERIFY(answers(kWanderer));
    QVERIFY(
        ctl({ QStringLiteral("list") }).split(QLatin1Char('\n')).contains(kWanderer + QStringLiteral(" MIREL online")));

    // Away for a second, then back by itself.
    QCOMPARE(ctl({ QStringLiteral("offline"), kWanderer, QStringLiteral("1") }), QStringLiteral("ok"));
    // Has to run within the second of absence. It can, because a connection to an absent device
    // fails at once and does not use up the 2 second limit.
    QVERIFY(!answers(kWanderer));
    QTRY_VERIFY_WITH_TIMEOUT(answers(kWanderer), 10000);

    const QString moved = QStringLiteral("127.0.0.99");
    QCOMPARE(ctl({ QStringLiteral("move"), kWanderer, moved }), QStringLiteral("ok"));
    QVERIFY(!answers(kWanderer));
    // The address the device reports about itself has to follow the move, not just the address it
    // listens on.
    QCOMPARE(read(moved, QStringLiteral("eParam_IPAddress")).toString(), moved);
    // kMirel already holds that address, so the move is refused, and the device stays at its
    // current one, from which the next command moves it back.
    QVERIFY(ctl({ QStringLiteral("move"), moved, kMirel }, &rc).startsWith(QLatin1String("error")));
    QCOMPARE(rc, 1);
    QCOMPARE(ctl({ QStringLiteral("move"), moved, kWanderer }), QStringLiteral("ok"));
    QVERIFY(answers(kWanderer));

    // set and get reach identity values the device itself does not let anyone write.
    QCOMPARE(ctl({ QStringLiteral("set"), kWanderer, QStringLiteral("eParam_DeviceName"), QString() }),
        QStringLiteral("ok"));
    QCOMPARE(read(kWanderer, QStringLiteral("eParam_DeviceName")).toString(), QString());
    QCOMPARE(
        ctl({ QStringLiteral("set"), kWanderer, QStringLiteral("eParam_DeviceName"), QStringLiteral("Back stage") }),
        QStringLiteral("ok"));
    // get answers with ok, a space and the bare value, without JSON around it.
    QCOMPARE(ctl({ QStringLiteral("get"), kWanderer, QStringLiteral("eParam_DeviceName") }),
        QStringLiteral("ok Back stage"));
    QVERIFY(ctl({ QStringLiteral("get"), QStringLiteral("127.0.0.250"), QStringLiteral("eParam_DeviceName") }, &rc)
                .startsWith(QLatin1String("error")));
    QCOMPARE(rc, 1);
}

// Three reboots of one device, each expected under a different rule: at the newly stored static
// address, at a leased one once DHCP is on, and at an unchanged one.
void tst_MirelSim::rebootReturnsAtConfiguredAddress()
{
    // Static address changed with DHCP off: "restart" brings the device back there.
    const QString target = QStringLiteral("127.0.0.110");
    QCOMPARE(post(configUrl(kRebooter), QStringLiteral("action=set&param_name=eParam_IPAddress&value=") + target)
                 .json()
                 .value(QStringLiteral("status"))
                 .toString(),
        QStringLiteral("set success"));
    // Still sent to the old address: storing a new one takes effect at the restart, not at the
    // write. The reply also has to arrive before the device goes down.
    HttpResult reply = post(controlUrl(kRebooter), QStringLiteral("action=restart"));
    QCOMPARE(reply.json().value(QStringLiteral("action")).toString(), QStringLiteral("restart"));
    QCOMPARE(reply.json().value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    // The old address must fall silent before the new one is polled.
    QTRY_VERIFY_WITH_TIMEOUT(!answers(kRebooter), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(answers(target), 10000);
    // The device must not answer at both addresses once it is back.
    QVERIFY(!answers(kRebooter));

    // DHCP switched on: back under a leased address of its network.
    QCOMPARE(post(configUrl(target), QStringLiteral("action=set&param_name=eParam_DHCP&value=1"))
                 .json()
                 .value(QStringLiteral("status"))
                 .toString(),
        QStringLiteral("set success"));
    reply = post(controlUrl(target), QStringLiteral("action=reboot"));
    QCOMPARE(reply.json().value(QStringLiteral("action")).toString(), QStringLiteral("reboot"));
    QCOMPARE(reply.json().value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    QTRY_VERIFY_WITH_TIMEOUT(!answers(target), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(answers(QStringLiteral("127.0.0.200")), 10000);
    // The setting has survived the reboot, so the device reports DHCP on at its leased address.
    QCOMPARE(read(QStringLiteral("127.0.0.200"), QStringLiteral("eParam_DHCP")).toInt(), 1);

    // A plain reboot keeps the address.
    post(controlUrl(QStringLiteral("127.0.0.200")), QStringLiteral("action=reboot"));
    QTRY_VERIFY_WITH_TIMEOUT(!answers(QStringLiteral("127.0.0.200")), 5000);
    // The address is the same before and after, so only the wait for the absence above shows that
    // a reboot took place at all.
    QTRY_VERIFY_WITH_TIMEOUT(answers(QStringLiteral("127.0.0.200")), 10000);
}

// Sends three HTTP requests and one WebSocket message, then checks that the log has exactly these
// four entries, in order and with decoded fields.
void tst_MirelSim::requestLogRecordsWhatArrived()
{
    const int start = logLineCount();
    get(readUrl(kMirel, QStringLiteral("eParam_NDIName")));
    post(configUrl(kStudio), QStringLiteral("action=set&param_name=eParam_NDIName&value=a%26b%3Dc+d"));
    post(controlUrl(kMirel), QStringLiteral("action=hxdec_on&ndi_name='CAMERA-1 (Main Stage)'"));
    QWebSocket socket;
    connect(&socket, &QWebSocket::connected, this, [&] { socket.sendTextMessage(QStringLiteral("hx_meta=on")); });
    socket.open(QUrl(QStringLiteral("ws://%1:8002").arg(kMirel)));
    // The WebSocket message goes out only after the connection is made, so its entry arrives later
    // and needs the retry. The connection itself adds no entry, or there would be five.
    QTRY_COMPARE_WITH_TIMEOUT(logSince(start).size(), 4, 5000);

    const QList<QJsonObject> entries = logSince(start);
    QCOMPARE(entries.at(0).value(QStringLiteral("device")).toString(), kMirel);
    QCOMPARE(entries.at(0).value(QStringLiteral("port")).toInt(), 8081);
    QCOMPARE(entries.at(0).value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(entries.at(0).value(QStringLiteral("path")).toString(), QStringLiteral("/config"));
    QCOMPARE(entries.at(0).value(QStringLiteral("query")).toObject().value(QStringLiteral("param_name")).toString(),
        QStringLiteral("eParam_NDIName"));
    QCOMPARE(entries.at(1).value(QStringLiteral("device")).toString(), kStudio);
    QCOMPARE(entries.at(1).value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    const QJsonObject form = entries.at(1).value(QStringLiteral("form")).toObject();
    QCOMPARE(form.value(QStringLiteral("action")).toString(), QStringLiteral("set"));
    // The log holds the decoded value: a%26b%3Dc+d becomes a&b=c d.
    QCOMPARE(form.value(QStringLiteral("value")).toString(), QStringLiteral("a&b=c d"));
    QCOMPARE(entries.at(2).value(QStringLiteral("path")).toString(), QStringLiteral("/control"));
    // The log keeps the single quotes of the request, unlike the decode source in the device's
    // status, where they are taken off.
    QCOMPARE(entries.at(2).value(QStringLiteral("form")).toObject().value(QStringLiteral("ndi_name")).toString(),
        QStringLiteral("'CAMERA-1 (Main Stage)'"));
    QCOMPARE(entries.at(3).value(QStringLiteral("method")).toString(), QStringLiteral("WS"));
    QCOMPARE(entries.at(3).value(QStringLiteral("port")).toInt(), 8002);
    QCOMPARE(entries.at(3).value(QStringLiteral("message")).toString(), QStringLiteral("hx_meta=on"));
    QDateTime previous;
    for (const QJsonObject &entry : entries) {
        const QDateTime time = QDateTime::fromString(entry.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        QVERIFY(time.isValid());
        // The first entry has nothing to compare with. Equal times are allowed, since two requests
        // can fall within the same millisecond.
        QVERIFY(!previous.isValid() || time >= previous);
        previous = time;
    }
}

// A request that cannot be understood gets 400, an unknown name or path gets 404. This differs
// from a refused write, which is answered with 200 and a failing status text.
void tst_MirelSim::badRequestsGetErrors()
{
    QCOMPARE(get(QStringLiteral("http://%1:8081/config?param_name=eParam_DeviceName").arg(kMirel)).status, 400);
    QCOMPARE(get(QStringLiteral("http://%1:8081/config").arg(kMirel)).status, 400);
    QCOMPARE(post(controlUrl(kMirel), QStringLiteral("action=selfdestruct")).status, 400);
    QCOMPARE(get(readUrl(kMirel, QStringLiteral("eParam_Nothing"))).status, 404);
    QCOMPARE(get(QStringLiteral("http://%1:8081/nothing").arg(kMirel)).status, 404);
    QCOMPARE(post(QStringLiteral("http://%1:8081/upload").arg(kMirel), QStringLiteral("x=1")).status, 400);
    // A multipart upload that ends before its closing boundary is not taken.
    const HttpResult cut = curl({ QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
        QStringLiteral("Content-Type: multipart/form-data; boundary=xyz"), QStringLiteral("--data-binary"),
        QStringLiteral("--xyz\r\nContent-Disposition: form-data; name=\"ota_file\"; filename=\"a.dat\"\r\n\r\nabc"),
        QStringLiteral("http://%1:8081/upload").arg(kMirel) });
    // The body stops after abc, without the closing --xyz-- line, so a cut-off package must not be
    // reported as received.
    QCOMPARE(cut.status, 400);
    QVERIFY(!cut.json().value(QStringLiteral("status")).toString().contains(QLatin1String("success")));
    // Not HTTP at all.
    QTcpSocket raw;
    raw.connectToHost(kMirel, 8081);
    QVERIFY(raw.waitForConnected(5000));
    // The blank line at the end closes the header block, so the server has a complete, if
    // meaningless, request to judge and need not wait for more.
    raw.write("\x01\x02 nonsense \xff\r\n\r\n");
    // The simulator has to close the connection itself. What it sent before can still be read from
    // the socket's buffer afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QAbstractSocket::UnconnectedState, 15000);
    QVERIFY(raw.readAll().startsWith("HTTP/1.1 400"));
    QCOMPARE(m_sim.state(), QProcess::Running);
    QVERIFY(answers(kMirel));
}

// The command replaces the device's record list, as the exact count shows, so this has to run
// after the media test, which needs the original and the odd names on the same device.
void tst_MirelSim::bigRecordList()
{
    QCOMPARE(ctl({ QStringLiteral("records"), kStudio, QStringLiteral("10000") }), QStringLiteral("ok"));
    const QJsonArray names = read(kStudio, QStringLiteral("eParam_RecordList")).toArray();
    QCOMPARE(names.size(), 10000);
    QSet<QString> distinct;
    for (const QJsonValue &name : names)
        distinct.insert(name.toString());
    QCOMPARE(distinct.size(), 10000);
}

namespace {
// Gives the exit code, or -1 if the program could not start, ran over 15 seconds or crashed, so a
// comparison with 0 covers all of these. out is left untouched unless the program finished.
int run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    if (!process.waitForFinished(15000))
        return -1;
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// One probe without retries and a wait of 300 ms, so an absent address costs about a third of a
// second. fping exits with 0 when the address answered.
bool pings(const QString &address)
{
    return run(QStringLiteral("fping"),
               { QStringLiteral("-q"), QStringLiteral("-r0"), QStringLiteral("-t300"), address })
        == 0;
}

// Returns the interface's IPv4 addresses with their prefix lengths as one line, ready for a single
// comparison. If the interface does not exist, the line is empty.
QString interfaceAddresses(const QString &iface)
{
    QByteArray out;
    run(QStringLiteral("ip"),
        { QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"),
            QStringLiteral("dev"), iface },
        &out);
    QStringList addresses;
    auto it = QRegularExpression(QStringLiteral("inet (\\S+)")).globalMatch(QString::fromLatin1(out));
    while (it.hasNext())
        addresses.append(it.next().captured(1));
    addresses.sort();
    return addresses.join(QLatin1Char(' '));
}
} // namespace

// Checks that devices come and go at the level of the network interface, by ping and by listing
// addresses, and not just that ports open and close. It creates a link, which on Linux needs
// network administration rights.
void tst_MirelSim::interfaceAddressesFollowTheDevices()
{
    // A second simulator that owns its addresses on an interface of its own (the lab's way of working).
    const QString iface = QStringLiteral("simt%1").arg(QCoreApplication::applicationPid() % 100000);
    QCOMPARE(run(QStringLiteral("ip"),
                 { QStringLiteral("link"), QStringLiteral("add"), iface, QStringLiteral("type"), QStringLiteral("veth"),
                     QStringLiteral("peer"), QStringLiteral("name"), iface + QStringLiteral("p") }),
        0);
    // Guards run in reverse order of declaration, and also when a failed check returns early: the
    // simulator is stopped first, then the link goes. Deleting one end of a veth pair removes the
    // other as well.
    const auto removeLink = qScopeGuard([&] {
        run(QStringLiteral("ip"), { QStringLiteral("link"), QStringLiteral("del"), iface });
    });
    QCOMPARE(
        run(QStringLiteral("ip"), { QStringLiteral("link"), QStringLiteral("set"), iface, QStringLiteral("up") }), 0);
    // A veth end has no carrier until its peer is up too, so both are switched on.
    QCOMPARE(run(QStringLiteral("ip"),
                 { QStringLiteral("link"), QStringLiteral("set"), iface + QStringLiteral("p"), QStringLiteral("up") }),
        0);
    QFile devices(m_dir.filePath(QStringLiteral("lab-devices.txt")));
    QVERIFY(devices.open(QIODevice::WriteOnly));
    devices.write("10.77.250.2 MIREL\n10.77.250.3 MIREL\n10.77.250.4 LUMO\n");
    devices.close();
    const QString control = m_dir.filePath(QStringLiteral("lab.sock"));
    QProcess sim;
    sim.setProgram(TestPaths::simulator());
    // The ports differ from the defaults because the first simulator is still running and holds
    // ports 80 and 8081 on every address. Leaving out --log shows that the option is not needed.
    sim.setArguments({ QStringLiteral("--devices"), devices.fileName(), QStringLiteral("--iface"), iface,
        QStringLiteral("--control"), control, QStringLiteral("--state-dir"),
        m_dir.filePath(QStringLiteral("lab-state")), QStringLiteral("--reboot-seconds"), QStringLiteral("1"),
        QStringLiteral("--http-port"), QStringLiteral("18081"), QStringLiteral("--web-port"), QStringLiteral("18080"),
        QStringLiteral("--ws-ports"), QStringLiteral("18001,18002"), QStringLiteral("--exit-with-parent") });
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    QVERIFY(sim.waitForStarted());
    QByteArray output;
    // The same wait as in initTestCase: for the ready line or an early exit, told apart by the
    // next check.
    QTRY_VERIFY_WITH_TIMEOUT(
        (output += sim.readAllStandardOutput()).contains("ready\n") || sim.state() != QProcess::Running, 20000);
    QCOMPARE(sim.state(), QProcess::Running);
    const auto stopSim = qScopeGuard([&] {
        sim.terminate();
        sim.waitForFinished(10000);
    });
    // The class's ctl() talks to the first simulator through m_control, so this one needs its own
    // control path.
    const auto ctlLab = [&](const QStringList &words) {
        QByteArray out;
        run(TestPaths::simulator(), QStringList { QStringLiteral("--ctl"), control } + words, &out);
        return QString::fromUtf8(out).trimmed();
    };
    const auto labAnswers = [&](const QString &address) {
        return curl({ QStringLiteral("-m"), QStringLiteral("2"),
                        QStringLiteral("http://%1:18081/config?action=get&param_name=eParam_DeviceName").arg(address) })
                   .status
            == 200;
    };

    QCOMPARE(interfaceAddresses(iface), QStringLiteral("10.77.250.2/24 10.77.250.3/24 10.77.250.4/24"));
    QVERIFY(pings(QStringLiteral("10.77.250.2")));
    QVERIFY(labAnswers(QStringLiteral("10.77.250.2")));

    // Off the network: neither ping nor HTTP, and the other devices keep their addresses.
    QCOMPARE(ctlLab({ QStringLiteral("offline"), QStringLiteral("10.77.250.2") }), QStringLiteral("ok"));
    // The device that left was the first in the list. By default, when Linux loses the primary
    // address of a subnet, it can drop the secondary ones with it, so this comparison makes sure
    // that the other two are still there.
    QCOMPARE(interfaceAddresses(iface), QStringLiteral("10.77.250.3/24 10.77.250.4/24"));
    QVERIFY(!pings(QStringLiteral("10.77.250.2")));
    QVERIFY(pings(QStringLiteral("10.77.250.3")));
    QCOMPARE(ctlLab({ QStringLiteral("online"), QStringLiteral("10.77.250.2") }), QStringLiteral("ok"));
    QVERIFY(pings(QStringLiteral("10.77.250.2")));
    QVERIFY(labAnswers(QStringLiteral("10.77.250.2")));

    // Moved: only the new address is there.
    QCOMPARE(ctlLab({ QStringLiteral("move"), QStringLiteral("10.77.250.3"), QStringLiteral("10.77.250.33") }),
        QStringLiteral("ok"));
    // One address is replaced by the other in a single step, with the remaining devices untouched.
    // There is no retry, so the change must be complete when the command answers.
    QCOMPARE(interfaceAddresses(iface), QStringLiteral("10.77.250.2/24 10.77.250.33/24 10.77.250.4/24"));
    QVERIFY(labAnswers(QStringLiteral("10.77.250.33")));
    QVERIFY(!pings(QStringLiteral("10.77.250.3")));

    // DHCP switched on and rebooted: away for the reboot, then on a leased address.
    QCOMPARE(
        curl({ QStringLiteral("-d"), QStringLiteral("action=set&param_name=eParam_DHCP&value=1"), QStringLiteral("-X"),
                 QStringLiteral("POST"), QStringLiteral("http://10.77.250.2:18081/config?") })
            .json()
            .value(QStringLiteral("status"))
            .toString(),
        QStringLiteral("set success"));
    curl({ QStringLiteral("-d"), QStringLiteral("action=reboot"), QStringLiteral("-X"), QStringLiteral("POST"),
        QStringLiteral("http://10.77.250.2:18081/control?") });
    // The absence is awaited before the new address, as in the other reboot tests. Here ping is
    // used, so the address itself must be gone and not just the HTTP port.
    QTRY_VERIFY_WITH_TIMEOUT(!pings(QStringLiteral("10.77.250.2")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(pings(QStringLiteral("10.77.250.200")), 10000);
    QVERIFY(labAnswers(QStringLiteral("10.77.250.200")));
    QCOMPARE(interfaceAddresses(iface), QStringLiteral("10.77.250.200/24 10.77.250.33/24 10.77.250.4/24"));
}

// Provides a main() with a QCoreApplication, so the tests run without a display. The .moc file has
// to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_MirelSim)
#include "tst_mirelsim.moc"
