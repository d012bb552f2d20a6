/*
 * Tests the ConfigValues functions that turn device replies into what is shown, turn a filled-in
 * form back into parameters, and decide whether a change needs a restart; the last test looks
 * texts up in the English catalogue. Most tests are tables: a _data method adds rows, and the
 * method of the same base name fetches the inputs with QFETCH and reads the expected results with
 * DATA inside the comparison. DATA casts a raw pointer, so the type given to it must be the one
 * used in addColumn(), and it works only while a row is running.
 */
#include <QtTest>

#include <QTranslator>

#include "configvalues.h"
#include "corvaneresources.h"

using namespace ConfigValues;

// The value of a data column, usable inside an expression.
#define DATA(type, name) (*static_cast<type *>(QTest::qData(#name, ::qMetaTypeId<type>())))

class tst_configvalues : public QObject
{
    Q_OBJECT

private slots:
    void bitRate_data();
    void bitRate();
    void buttons_data();
    void buttons();
    void encodingMode_data();
    void encodingMode();
    void saveEntriesFullForm();
    void saveEntriesOmitUnchecked();
    void restart_data();
    void restart();
    void staticAddress_data();
    void staticAddress();
    void infoFactsAndParams();
    void recordTime_data();
    void recordTime();
    void paramReply_data();
    void paramReply();
    void englishCatalogue_data();
    void englishCatalogue();
};

// The reply is in thousandths of the unit shown, and the remainder is dropped: 20500 gives 20 and
// 119999 gives 119. Results stay within 0 to 120, and text that is no number gives 0.
void tst_configvalues::bitRate_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("shown");
    QTest::newRow("20500") << "20500" << 20;
    QTest::newRow("999") << "999" << 0;
    QTest::newRow("200000 capped") << "200000" << 120;
    QTest::newRow("120000 max") << "120000" << 120;
    QTest::newRow("119999") << "119999" << 119;
    QTest::newRow("negative") << "-5000" << 0;
    QTest::newRow("small negative") << "-999" << 0;
    QTest::newRow("fraction") << "20500.7" << 20;
    QTest::newRow("not a number") << "fast" << 0;
    QTest::newRow("empty") << "" << 0;
    // This number does not fit in 32 bits. It has to end at the cap of 120, neither wrapping round
    // nor falling to 0 like unreadable text.
    QTest::newRow("huge") << "99999999999999" << 120;
}

void tst_configvalues::bitRate()
{
    QFETCH(QString, reply);
    QFETCH(int, shown);
    QCOMPARE(bitRateMbps(reply), shown);
    // The way back multiplies by 1000, so the dropped remainder is not restored: a reply of 20500
    // is shown as 20 and would be written as 20000.
    QCOMPARE(bitRateKbps(shown), QString::number(shown * 1000));
}

// Each value goes through four independent functions, one per result column. What a function does
// not recognise yields its fallback: -1 for quality and flag, "high" for the profile and "CVBR"
// for the rate control.
void tst_configvalues::buttons_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("flag");
    QTest::newRow("0") << "0" << 0 << "high"
                       << "CVBR" << 0;
    QTest::newRow("1") << "1" << 1 << "high"
                       << "CVBR" << 1;
    // 4 is the highest quality index accepted, but it is not a flag; just 0 and 1 are.
    QTest::newRow("4") << "4" << 4 << "high"
                       << "CVBR" << -1;
    QTest::newRow("5") << "5" << -1 << "high"
                       << "CVBR" << -1;
    QTest::newRow("-1") << "-1" << -1 << "high"
                        << "CVBR" << -1;
    QTest::newRow("baseline") << "baseline" << -1 << "baseline"
                              << "CVBR" << -1;
    QTest::newRow("main") << "main" << -1 << "main"
                          << "CVBR" << -1;
    QTest::newRow("VBR") << "VBR" << -1 << "high"
                         << "VBR" << -1;
    QTest::newRow("CBR") << "CBR" << -1 << "high"
                         << "CBR" << -1;
    // Matching is case-sensitive: "vbr" is not taken for "VBR" and falls back to "CVBR".
    QTest::newRow("vbr lower case") << "vbr" << -1 << "high"
                                    << "CVBR" << -1;
    QTest::newRow("empty") << "" << -1 << "high"
                           << "CVBR" << -1;
}

void tst_configvalues::buttons()
{
    QFETCH(QString, value);
    QCOMPARE(qualityIndex(value), DATA(int, quality));
    QCOMPARE(profileButton(value), DATA(QString, profile));
    QCOMPARE(controlRateButton(value), DATA(QString, rate));
    QCOMPARE(binaryFlag(value), DATA(int, flag));
}

// Mode "1" checks HB whatever the format. With mode "0" the format picks the box: 1 and 2 give
// HX2, 3 and 4 give HX3. In both modes the odd formats mean H.264 and the even ones H.265. If
// either reply is missing, the result is not valid.
void tst_configvalues::encodingMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("hb");
    QTest::addColumn<bool>("hx2");
    QTest::addColumn<bool>("hx3");
    QTest::addColumn<bool>("h264");
    QTest::newRow("HB, format 4") << "1"
                                  << "4" << true << true << false << false << false;
    QTest::newRow("HB, format 1") << "1"
                                  << "1" << true << true << false << false << true;
    QTest::newRow("HX2 H.264") << "0"
                               << "1" << true << false << true << false << true;
    QTest::newRow("HX2 H.265") << "0"
                               << "2" << true << false << true << false << false;
    QTest::newRow("HX3 H.264") << "0"
                               << "3" << true << false << false << true << true;
    QTest::newRow("HX3 H.265") << "0"
                               << "4" << true << false << false << true << false;
    // A mode other than 0 or 1 still gives a valid result, but with none of the three mode boxes
    // checked; the codec still follows the format.
    QTest::newRow("mode 2") << "2"
                            << "1" << true << false << false << false << true;
    QTest::newRow("format missing") << "0"
                                    << "" << false << false << false << false << false;
    QTest::newRow("mode missing") << ""
                                  << "3" << false << false << false << false << false;
}

void tst_configvalues::encodingMode()
{
    QFETCH(QString, mode);
    QFETCH(QString, format);
    const EncodingChecks c = encodingChecks(mode, format);
    QCOMPARE(c.valid, DATA(bool, valid));
    // The other fields are compared only for a valid result, so the false values in the last two
    // rows are just fillers. The return ends this row, not the whole test.
    if (!c.valid)
        return;
    QCOMPARE(c.hb, DATA(bool, hb));
    QCOMPARE(c.hx2, DATA(bool, hx2));
    QCOMPARE(c.hx3, DATA(bool, hx3));
    QCOMPARE(c.h264, DATA(bool, h264));
}

void tst_configvalues::saveEntriesFullForm()
{
    SaveForm form;
    // The & and = must come out of saveEntries() unchanged: entries hold plain text, not text
    // encoded for a request.
    form.ndiName = QStringLiteral("Cam A&B=1");
    form.quality = 3;
    form.profile = QStringLiteral("main");
    form.controlRate = QStringLiteral("CBR");
    form.gopLength = 60;
    form.bitRateMbps = 20;
    form.dhcp = false;
    form.ipAddress = QStringLiteral("10.77.0.9");
    form.netMask = QStringLiteral("255.255.0.0");
    form.ntpServer = QStringLiteral("pool.ntp.org");
    form.hdr = 1;
    // Lists compare position by position, so the order is part of the expectation. The bit rate
    // goes in as 20 and comes out as "20000", and eParam_HDMIMode is expected as "1" although the
    // form sets nothing for it.
    const QList<Entry> expected = {
        { "eParam_DHCP", "0" },
        { "eParam_HDMIMode", "1" },
        { "eParam_HXControlRate", "CBR" },
        { "eParam_HXEncProfile", "main" },
        { "eParam_IPAddress", "10.77.0.9" },
        { "eParam_NDIHDR", "1" },
        { "eParam_NDIHXBitRate", "20000" },
        { "eParam_NDIHXGopLength", "60" },
        { "eParam_NDIHXQuality", "3" },
        { "eParam_NDIName", "Cam A&B=1" },
        { "eParam_NTPServer", "pool.ntp.org" },
        { "eParam_NetMask", "255.255.0.0" },
    };
    QCOMPARE(saveEntries(form), expected);
    // Turning DHCP on must change its entry to "1", and HDR 0 must be sent as "0" and not left
    // out. Index 5 still being the HDR entry shows that nothing before it was dropped.
    form.dhcp = true;
    form.hdr = 0;
    const QList<Entry> entries = saveEntries(form);
    QCOMPARE(entries.at(0), Entry("eParam_DHCP", "1"));
    QCOMPARE(entries.at(5), Entry("eParam_NDIHDR", "0"));
}

void tst_configvalues::saveEntriesOmitUnchecked()
{
    SaveForm form; // no radio button checked, empty address fields
    QStringList names;
    for (const Entry &e : saveEntries(form))
        names << e.first;
    // Four of the twelve entries of the full form are missing: rate control, profile, HDR and
    // quality, the ones chosen by radio buttons. The remaining eight keep their order.
    QCOMPARE(names,
        QStringList({ "eParam_DHCP", "eParam_HDMIMode", "eParam_IPAddress", "eParam_NDIHXBitRate",
            "eParam_NDIHXGopLength", "eParam_NDIName", "eParam_NTPServer", "eParam_NetMask" }));
    QCOMPARE(saveEntries(form).at(2).second, QString()); // an empty address is still sent
}

// The old address and mask are fixed in restart(). The constants ip and mask hold the same values,
// so a row that uses both leaves the address unchanged. The expected rule travels as an int, which
// needs no metatype declaration for the enum.
void tst_configvalues::restart_data()
{
    QTest::addColumn<QString>("newDhcp");
    QTest::addColumn<QString>("oldDhcp");
    QTest::addColumn<QString>("newIp");
    QTest::addColumn<QString>("newMask");
    QTest::addColumn<int>("rule");
    const QString ip = QStringLiteral("10.77.0.2"), mask = QStringLiteral("255.255.0.0");
    QTest::newRow("dhcp off->on") << "1"
                                  << "0" << ip << mask << int(Restart::Reboot);
    QTest::newRow("dhcp on->off") << "0"
                                  << "1" << ip << mask << int(Restart::Reboot);
    // If the old DHCP state is unknown, it counts as a change and asks for a reboot, even though
    // address and mask are the same.
    QTest::newRow("never read") << "0"
                                << "" << ip << mask << int(Restart::Reboot);
    QTest::newRow("static, new address") << "0"
                                         << "0"
                                         << "10.77.0.99" << mask << int(Restart::Restart);
    QTest::newRow("static, new mask") << "0"
                                      << "0" << ip << "255.255.255.0" << int(Restart::Restart);
    QTest::newRow("static, unchanged") << "0"
                                       << "0" << ip << mask << int(Restart::None);
    // While DHCP stays on, a different static address has no effect, so nothing needs restarting.
    QTest::newRow("dhcp, new address") << "1"
                                       << "1"
                                       << "10.77.0.99" << mask << int(Restart::None);
}

void tst_configvalues::restart()
{
    QFETCH(QString, newDhcp);
    QFETCH(QString, oldDhcp);
    QFETCH(QString, newIp);
    QFETCH(QString, newMask);
    // The old address and mask must match the constants in restart_data(); changing them here
    // alone would turn the "unchanged" rows into changes.
    const Restart r
        = restartRule(newDhcp, oldDhcp, newIp, QStringLiteral("10.77.0.2"), newMask, QStringLiteral("255.255.0.0"));
    QCOMPARE(int(r), DATA(int, rule));
}

// Address and mask are both required when DHCP is off. With DHCP on they are not checked, so even
// empty fields are usable.
void tst_configvalues::staticAddress_data()
{
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("usable");
    QTest::newRow("valid") << false << "10.77.0.5"
                           << "255.255.0.0" << true;
    QTest::newRow("empty address") << false << ""
                                   << "255.255.0.0" << false;
    QTest::newRow("empty mask") << false << "10.77.0.5"
                                << "" << false;
    QTest::newRow("octet too large") << false << "10.77.0.256"
                                     << "255.255.0.0" << false;
    // Some address parsers accept shortened forms with fewer than four parts, so this row makes
    // sure all four are demanded.
    QTest::newRow("three octets") << false << "10.77.0"
                                  << "255.255.0.0" << false;
    // The whole text has to be an address; a valid beginning followed by other characters is not
    // enough.
    QTest::newRow("trailing text") << false << "10.77.0.5 x"
                                   << "255.255.0.0" << false;
    QTest::newRow("dhcp on, empty") << true << ""
                                    << "" << true;
}

void tst_configvalues::staticAddress()
{
    QFETCH(bool, dhcp);
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QCOMPARE(staticAddressUsable(dhcp, ip, mask), DATA(bool, usable));
}

// Fixes the order of the information page and of the parameters to be read. Code that relies on
// their positions or number depends on these expectations.
void tst_configvalues::infoFactsAndParams()
{
    QStringList params;
    for (const InfoFact &f : infoFacts())
        params << f.param;
    QCOMPARE(params,
        QStringList({ "eParam_DeviceName", "eParam_FirmVersion", "eParam_HardVersion", "eParam_SdkVersion",
            "eParam_DiskSpace", "eParam_MACAddress" }));
    QCOMPARE(QString::fromUtf8(infoTitle("eParam_DiskSpace")), QStringLiteral("剩余磁盘空间"));
    // A parameter without a title gives a result that tests as false, so it can be told apart from
    // one that has a title.
    QVERIFY(!infoTitle("eParam_NDIName"));
    // The unit is added for disk space only; the same "512" stays bare for the firmware version.
    QCOMPARE(infoContent("eParam_DiskSpace", "512"), QStringLiteral("512 MB"));
    QCOMPARE(infoContent("eParam_FirmVersion", "512"), QStringLiteral("512"));
    QCOMPARE(configParams(false).size(), 16);
    QCOMPARE(configParams(false).first(), QStringLiteral("eParam_NDIHXFormat"));
    QCOMPARE(configParams(false).last(), QStringLiteral("eParam_LineinDelay"));
    // Passing true adds exactly one parameter to the sixteen, the decode list, and puts it at the
    // end.
    QCOMPARE(configParams(true).size(), 17);
    QCOMPARE(configParams(true).last(), QStringLiteral("eParam_NDIDecodeList"));
}

// Milliseconds become hours, minutes, seconds and a three-digit fraction: 3723004 is 3600000 +
// 120000 + 3000 + 4, so 01:02:03.004. A value that is absent or cannot be read gives zero time.
void tst_configvalues::recordTime_data()
{
    QTest::addColumn<QVariant>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("1h2m3s4ms") << QVariant(3723004) << "01:02:03.004";
    QTest::newRow("59999") << QVariant(59999.0) << "00:00:59.999";
    QTest::newRow("absent") << QVariant() << "00:00:00.000";
    QTest::newRow("not a number") << QVariant("soon") << "00:00:00.000";
    // One day is 86400000 ms. The text has no day part, so a day plus 5 ms shows as just 5 ms.
    QTest::newRow("wraps at 24h") << QVariant(qint64(24) * 3600 * 1000 + 5) << "00:00:00.005";
    // 3000000000 ms is larger than a 32-bit int can hold. Taking off 34 full days leaves 62400000
    // ms, which is 17 hours and 20 minutes. The cast on the first factor makes the whole product
    // 64-bit; as plain ints it would overflow.
    QTest::newRow("beyond int") << QVariant(qint64(3) * 1000 * 1000 * 1000) << "17:20:00.000";
    QTest::newRow("numeric text") << QVariant("3723004") << "01:02:03.004";
    // Beyond any whole number of milliseconds: no time, as for a value that is no number.
    QTest::newRow("text 1e300") << QVariant("1e300") << "00:00:00.000";
    // Converting a double to an integer type that cannot hold it is undefined in C++, so the range
    // must be checked before the conversion. -1e19 in the next row is below the lowest 64-bit
    // value.
    QTest::newRow("number 1e300") << QVariant(1e300) << "00:00:00.000";
    QTest::newRow("number -1e19") << QVariant(-1e19) << "00:00:00.000";
    // Qt reads "inf" and "nan" as doubles without reporting an error, so a successful conversion
    // alone does not prove that there is a usable number.
    QTest::newRow("text inf") << QVariant("inf") << "00:00:00.000";
    QTest::newRow("text nan") << QVariant("nan") << "00:00:00.000";
}

void tst_configvalues::recordTime()
{
    QFETCH(QVariant, ms);
    QCOMPARE(recordTimeText(ms), DATA(QString, text));
}

// The value always comes back as text, whatever its JSON type. A body that is not a JSON object
// gives an empty name and an empty value.
void tst_configvalues::paramReply_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    QTest::newRow("text") << R"({"param_name":"eParam_NDIName","value":"Studio A"})"
                          << "eParam_NDIName"
                          << "Studio A";
    QTest::newRow("number") << R"({"param_name":"eParam_DHCP","value":1})"
                            << "eParam_DHCP"
                            << "1";
    // The list is written out again as compact JSON: the spaces around the elements go, while
    // those inside the strings stay.
    QTest::newRow("list kept as its JSON text") << R"({"param_name":"eParam_NDIDecodeList","value":[ "A (B):1", "C" ]})"
                                                << "eParam_NDIDecodeList"
                                                << R"(["A (B):1","C"])";
    QTest::newRow("object kept as its JSON text") << R"({"param_name":"x","value":{"a": 1}})"
                                                  << "x"
                                                  << R"({"a":1})";
    // A reply without a value still reports its parameter name, so the caller can see which one
    // was answered.
    QTest::newRow("no value") << R"({"param_name":"eParam_NTPServer"})"
                              << "eParam_NTPServer"
                              << "";
    QTest::newRow("not JSON") << "<html>"
                              << ""
                              << "";
    QTest::newRow("a JSON list is no reply") << R"([{"param_name":"x"}])"
                                             << ""
                                             << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void tst_configvalues::paramReply()
{
    QFETCH(QString, body);
    // The namespace has to be written out here: inside the class, the bare name would find this
    // test method first, despite the using directive at the top.
    const ParamReply reply = ConfigValues::paramReply(body);
    QCOMPARE(reply.param, DATA(QString, param));
    QCOMPARE(reply.value, DATA(QString, value));
}

// Rows made from infoFacts() carry no English text and only require that some translation exists,
// so a new fact without one fails here by itself. The other rows also fix the wording.
void tst_configvalues::englishCatalogue_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("english");
    for (const InfoFact &f : infoFacts())
        QTest::newRow(qPrintable(f.param)) << QString::fromUtf8(f.title) << QString();
    QTest::newRow("address rule") << QStringLiteral("DHCP已关闭,请输入有效的静态IP地址和子网掩码.")
                                  << QStringLiteral(
                                         "DHCP is off: please enter a valid static IP address and subnet mask.");
    // The catalogue is searched by the exact source text, so the space at the end belongs to the
    // key, and the translation has to keep it as well.
    QTest::newRow("reconnect") << QStringLiteral("尝试重新连接 ") << QStringLiteral("Attempting to reconnect ");
    QTest::newRow("disk") << QStringLiteral("剩余磁盘空间") << QStringLiteral("Remaining disk space");
    QTest::newRow("software restart") << QStringLiteral("设置成功,正在重启MIREL软件.")
                                      << QStringLiteral("Settings succeed, Mirel software is restarting.");
}

void tst_configvalues::englishCatalogue()
{
    QFETCH(QString, source);
    QFETCH(QString, english);
    // The path starting with ":/" is read from Qt's resource system, so the resources have to be
    // registered before load() looks for the file.
    initCorvaneResources();
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/qm/qm/en_CN.qm")));
    // The context "Corvane" is part of the lookup along with the source text. QTranslator returns
    // an empty string when it finds no entry, which the next check turns into a failure that
    // prints the source.
    const QString translated = translator.translate("Corvane", source.toUtf8().constData());
    QVERIFY2(!translated.isEmpty(), qPrintable(source));
    if (!english.isEmpty())
        QCOMPARE(translated, english);
}

QTEST_GUILESS_MAIN(tst_configvalues)
#include "tst_configvalues.moc"
