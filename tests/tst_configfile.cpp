/*
 * Tests how ConfigFile writes, parses and compares saved device settings, without a GUI. sample()
 * supplies one valid file; withValue() and withTop() write it out, replace one JSON entry and
 * return the bytes, so the refused rows built with them depart from an accepted file in a single
 * place. Qt Test runs each _data method first and then calls the method of the same base name once
 * per row. The comparison tests use the sample's own values as the device's current state and
 * alter a few, so that nothing else may be reported as a change.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>

#include "configfile.h"

namespace {

// The values must name exactly the settings that ConfigFile::params() lists, because roundTrip()
// compares the two sets. A setting added on one side has to be added on the other.
ConfigFile::File sample()
{
    ConfigFile::File f;
    f.model = "MIREL";
    f.name = "MIREL-0001";
    f.mac = "00:11:22:33:44:55";
    f.firmware = "V3.1.0_2501100";
    // The 123 milliseconds matter: roundTrip() compares the time exactly, so a format that stored
    // whole seconds would fail there.
    f.saved = QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0, 123));
    // The name with a comma, quotes and an equals sign makes the round trip depend on correct JSON
    // escaping. The numbers have to stay within the accepted ranges, since every test starts from
    // this file.
    f.values = { { "eParam_DHCP", "0" }, { "eParam_HDMIMode", "1" }, { "eParam_HXControlRate", "CBR" },
        { "eParam_HXEncProfile", "high" }, { "eParam_IPAddress", "10.77.0.2" }, { "eParam_NDIHDR", "1" },
        { "eParam_NDIHXBitRate", "8000" }, { "eParam_NDIHXGopLength", "60" }, { "eParam_NDIHXQuality", "4" },
        { "eParam_NDIName", "Show, \"A\" = main" }, { "eParam_NTPServer", "ntp.example" },
        { "eParam_NetMask", "255.255.255.0" }, { "eParam_SDIVolume", "20" }, { "eParam_LineinVolume", "10" },
        { "eParam_LineinDelay", "120" } };
    return f;
}

// Takes a QJsonValue, not a string, so that rows can also pass numbers such as 3.5 or an object.
// insert() replaces an existing setting and adds an unknown one, which is how eParam_Password gets
// into the file.
QByteArray withValue(const QString &param, const QJsonValue &value)
{
    QJsonObject o = QJsonDocument::fromJson(ConfigFile::write(sample())).object();
    QJsonObject values = o.value("values").toObject();
    values.insert(param, value);
    // toObject() returned a copy, so the edited object has to be put back or the change would be
    // lost.
    o.insert("values", values);
    return QJsonDocument(o).toJson();
}

// Replaces the whole top-level entry without merging. Passing a device object that holds just a
// model therefore drops the other device fields from the file.
QByteArray withTop(const QString &key, const QJsonValue &value)
{
    QJsonObject o = QJsonDocument::fromJson(ConfigFile::write(sample())).object();
    o.insert(key, value);
    return QJsonDocument(o).toJson();
}

} // namespace

class tst_configfile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void numbersAccepted();
    void refused_data();
    void refused();
    void difference();
    void addressLeftOutForMany();
    void sourceDevice_data();
    void sourceDevice();
};

void tst_configfile::roundTrip()
{
    const ConfigFile::File f = sample();
    ConfigFile::File back;
    QString error;
    QVERIFY2(ConfigFile::parse(ConfigFile::write(f), &back, &error), qPrintable(error));
    QCOMPARE(back.model, f.model);
    QCOMPARE(back.name, f.name);
    QCOMPARE(back.mac, f.mac);
    QCOMPARE(back.firmware, f.firmware);
    QCOMPARE(back.saved, f.saved);
    QCOMPARE(back.values, f.values);
    // Compared as sets, since the order of params() is of no interest here, just that neither side
    // has a setting the other lacks.
    const QStringList params = ConfigFile::params();
    QCOMPARE(QSet<QString>(f.values.keyBegin(), f.values.keyEnd()), QSet<QString>(params.cbegin(), params.cend()));
}

// A JSON number is accepted like a string and ends up as text in the map: 75 becomes "75".
void tst_configfile::numbersAccepted()
{
    ConfigFile::File back;
    QString error;
    QVERIFY2(ConfigFile::parse(withValue("eParam_NDIHXGopLength", 75), &back, &error), qPrintable(error));
    QCOMPARE(back.values.value("eParam_NDIHXGopLength"), QStringLiteral("75"));
}

// The column "named" holds text that the error message must contain, usually the offending
// setting. Where it is empty, contains() holds for any message, so such a row checks just that the
// file is refused with some message.
void tst_configfile::refused_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("named");
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("not json") << QByteArray("volume=3") << "";
    QTest::newRow("array") << QByteArray("[1,2]") << "";
    QTest::newRow("other json") << QByteArray("{\"devices\": []}") << "";
    QTest::newRow("wrong format") << withTop("format", "something-else") << "";
    QTest::newRow("future version") << withTop("version", 2) << "2";
    QTest::newRow("other model") << withTop("device", QJsonObject { { "model", "ATELIER" } }) << "ATELIER";
    QTest::newRow("no values") << withTop("values", QJsonObject()) << "";
    QTest::newRow("unknown setting") << withValue("eParam_Password", "x") << "eParam_Password";
    // 201 must be refused while 75 passes in numbersAccepted(), so the upper limit lies between
    // the two. This row passes text and the next one a JSON number; the range applies to both
    // forms.
    QTest::newRow("gop 201") << withValue("eParam_NDIHXGopLength", "201") << "eParam_NDIHXGopLength";
    QTest::newRow("gop -1") << withValue("eParam_NDIHXGopLength", -1) << "eParam_NDIHXGopLength";
    QTest::newRow("bit rate too high") << withValue("eParam_NDIHXBitRate", "120001") << "eParam_NDIHXBitRate";
    QTest::newRow("volume 33") << withValue("eParam_SDIVolume", "33") << "eParam_SDIVolume";
    QTest::newRow("delay 342") << withValue("eParam_LineinDelay", 342) << "eParam_LineinDelay";
    QTest::newRow("quality 5") << withValue("eParam_NDIHXQuality", "5") << "eParam_NDIHXQuality";
    QTest::newRow("dhcp 2") << withValue("eParam_DHCP", "2") << "eParam_DHCP";
    QTest::newRow("volume word") << withValue("eParam_LineinVolume", "loud") << "eParam_LineinVolume";
    // 3.5 lies between whole numbers that would be in range, so it has to be refused and not
    // rounded or cut to 3.
    QTest::newRow("volume fraction") << withValue("eParam_LineinVolume", 3.5) << "eParam_LineinVolume";
    // Beyond any whole number the value could be converted to.
    QTest::newRow("volume 1e300") << withValue("eParam_LineinVolume", 1e300) << "eParam_LineinVolume";
    QTest::newRow("profile") << withValue("eParam_HXEncProfile", "extreme") << "eParam_HXEncProfile";
    QTest::newRow("rate control") << withValue("eParam_HXControlRate", "ABR") << "eParam_HXControlRate";
    // 300 does not fit in an address octet, which ends at 255.
    QTest::newRow("address") << withValue("eParam_IPAddress", "10.77.0.300") << "eParam_IPAddress";
    QTest::newRow("mask") << withValue("eParam_NetMask", "mask") << "eParam_NetMask";
    QTest::newRow("name with line break") << withValue("eParam_NDIName", "a\nb") << "eParam_NDIName";
    // U+200B takes no visible space, so this name would look just like "ab" on screen.
    QTest::newRow("name with zero-width space") << withValue("eParam_NDIName", QString::fromUtf8("a\u200Bb"))
                                                << "eParam_NDIName";
    // U+202E makes the text after it display right to left, so this server name would read as
    // "ntp.example" although its characters are stored in another order.
    QTest::newRow("name with right-to-left override")
        << withValue("eParam_NTPServer", QString::fromUtf8("ntp.\u202Eelpmaxe")) << "eParam_NTPServer";
    // U+E0041 lies beyond the 16-bit range and takes two QChars in a QString. A check that looks
    // at single QChars would see two surrogates and not the character itself.
    QTest::newRow("name with a tag character") << withValue("eParam_NDIName", QString::fromUcs4(U"a\U000E0041"))
                                               << "eParam_NDIName";
    // The same rule holds for the name of the source device, which is outside "values"; the
    // message then has to mention "device" instead of a setting.
    QTest::newRow("source name with right-to-left override")
        << withTop("device", QJsonObject { { "model", "MIREL" }, { "name", QString::fromUtf8("Cam\u202E1") } })
        << "device";
    QTest::newRow("name as object") << withValue("eParam_NDIName", QJsonObject()) << "eParam_NDIName";
}

void tst_configfile::refused()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, named);
    ConfigFile::File back;
    // A marker that a failed parse must leave alone: the caller's File keeps its name when the
    // data is refused.
    back.name = "untouched";
    QString error;
    QVERIFY(!ConfigFile::parse(data, &back, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(back.name, QStringLiteral("untouched"));
}

// The file is the wanted state and "current" is what the device has. Four settings are altered,
// but " 20" and "20" are equal as numbers, so three changes remain.
void tst_configfile::difference()
{
    const ConfigFile::File f = sample();
    QMap<QString, QString> current = f.values;
    current["eParam_NDIName"] = "other";
    current["eParam_NDIHXBitRate"] = "20000";
    current["eParam_SDIVolume"] = " 20"; // the same number
    current["eParam_IPAddress"] = "10.77.0.9";
    const QList<ConfigFile::Change> changes = ConfigFile::difference(f, current, true);
    QStringList params;
    for (const ConfigFile::Change &c : changes)
        params << c.param;
    // The expected order is that of the sorted keys, not that of the assignments above. This
    // comparison also guarantees three entries before at(1) is used below.
    QCOMPARE(params, QStringList({ "eParam_IPAddress", "eParam_NDIHXBitRate", "eParam_NDIName" }));
    // "from" is the device's value and "to" the file's, so applying the change would take the bit
    // rate from 20000 to 8000.
    QCOMPARE(changes.at(1).from, QStringLiteral("20000"));
    QCOMPARE(changes.at(1).to, QStringLiteral("8000"));
    QVERIFY(ConfigFile::difference(f, f.values, true).isEmpty());
}

// With false as the last argument, DHCP, address and mask are left out of the result even though
// all three differ here; the delay is still reported. applicableParams() has to follow the same
// flag.
void tst_configfile::addressLeftOutForMany()
{
    const ConfigFile::File f = sample();
    QMap<QString, QString> current = f.values;
    current["eParam_DHCP"] = "1";
    current["eParam_IPAddress"] = "10.77.0.9";
    current["eParam_NetMask"] = "255.255.0.0";
    current["eParam_LineinDelay"] = "0";
    QStringList params;
    for (const ConfigFile::Change &c : ConfigFile::difference(f, current, false))
        params << c.param;
    QCOMPARE(params, QStringList { "eParam_LineinDelay" });
    QVERIFY(!ConfigFile::applicableParams(f, false).contains("eParam_DHCP"));
    QVERIFY(ConfigFile::applicableParams(f, true).contains("eParam_DHCP"));
}

void tst_configfile::sourceDevice_data()
{
    QTest::addColumn<QString>("fileMac");
    QTest::addColumn<QString>("deviceMac");
    QTest::addColumn<bool>("source");
    QTest::newRow("same") << "00:11:22:33:44:55" << "00:11:22:33:44:55" << true;
    // Uses "aa" because the digits of the sample address have no upper or lower case to tell
    // apart.
    QTest::newRow("same, other case and separators") << "00:11:22:aa:44:55" << "00-11-22-AA-44-55" << true;
    QTest::newRow("other device") << "00:11:22:33:44:55" << "00:11:22:33:44:56" << false;
    QTest::newRow("device without address") << "00:11:22:33:44:55" << "" << false;
    // Two missing addresses are equal as text but must not count as the same device.
    QTest::newRow("file without address") << "" << "" << false;
}

// Address settings from a file go only to the device it was saved from; the preview says when not.
void tst_configfile::sourceDevice()
{
    QFETCH(QString, fileMac);
    QFETCH(QString, deviceMac);
    QFETCH(bool, source);
    ConfigFile::File f = sample();
    f.mac = fileMac;
    QCOMPARE(ConfigFile::isSourceDevice(f, deviceMac), source);
    QMap<QString, QString> current = f.values;
    current["eParam_DHCP"] = "1";
    current["eParam_IPAddress"] = "10.77.0.9";
    current["eParam_NDIName"] = "other";
    QStringList params;
    // The answer of isSourceDevice() decides whether address settings take part, so a device that
    // is not the source gets the name alone. The mask never appears, as it was not altered.
    for (const ConfigFile::Change &c :
        ConfigFile::difference(f, current, ConfigFile::isSourceDevice(f, deviceMac)))
        params << c.param;
    QCOMPARE(params,
        source ? QStringList({ "eParam_DHCP", "eParam_IPAddress", "eParam_NDIName" })
               : QStringList({ "eParam_NDIName" }));
    QCOMPARE(ConfigFile::addressNote(f, deviceMac).isEmpty(), source);
    // With no address settings in the file there is nothing to leave out, so the note must be
    // empty for another device too.
    f.values.remove("eParam_DHCP");
    f.values.remove("eParam_IPAddress");
    f.values.remove("eParam_NetMask");
    QVERIFY(ConfigFile::addressNote(f, deviceMac).isEmpty());
}

// Creates main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_configfile)
#include "tst_configfile.moc"
