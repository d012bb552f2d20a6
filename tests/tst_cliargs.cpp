/*
 * Feeds the three parsers behind the command line with tables of arguments: device addresses,
 * name=value assignments and parameter names. Each parser returns whether it took the arguments,
 * and fills either its result or an error message. The rows pin down what is normalised, such as
 * repeated addresses, and what is refused outright, such as an empty argument list.
 */
#include <QtTest>

#include "cliargs.h"

// The command line's inputs are refused before anything is sent when they break the rules of the
// form and of configuration files.
class tst_cliargs : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void assignments_data();
    void assignments();
    void params_data();
    void params();
};

void tst_cliargs::addresses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("ips"); // empty: refused
    QTest::newRow("two") << QStringList { "10.77.0.2", "10.77.0.3" } << QStringList { "10.77.0.2", "10.77.0.3" };
    // A repeated address is dropped silently, whereas a parameter assigned twice is an error
    // further down.
    QTest::newRow("twice once") << QStringList { "10.77.0.2", "10.77.0.2" } << QStringList { "10.77.0.2" };
    QTest::newRow("none") << QStringList {} << QStringList {};
    // A leading dash could be read as an option by a command that is given the address.
    QTest::newRow("option-like") << QStringList { "-o/tmp/x" } << QStringList {};
    QTest::newRow("host name") << QStringList { "mirel.local" } << QStringList {};
    QTest::newRow("octet too large") << QStringList { "10.77.0.256" } << QStringList {};
    QTest::newRow("with port") << QStringList { "10.77.0.2:80" } << QStringList {};
    QTest::newRow("url trick") << QStringList { "10.77.0.2/../x" } << QStringList {};
    QTest::newRow("space") << QStringList { "10.77.0.2 -d" } << QStringList {};
    // These are Arabic-Indic digits. A check that accepts any Unicode digit would let them
    // through, so only 0 to 9 may count.
    QTest::newRow("other digits") << QStringList { QString::fromUtf8("١٠.٧٧.٠.٢") } << QStringList {};
    // The short range form that AddressRange accepts is not valid here: each argument names one
    // device.
    QTest::newRow("range") << QStringList { "10.77.0.2-9" } << QStringList {};
    // A pattern's "$" also matches before a last line break, which would then reach the commands.
    QTest::newRow("trailing line break") << QStringList { "10.77.0.2\n" } << QStringList {};
}

void tst_cliargs::addresses()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, ips);
    QStringList got;
    QString error;
    // An empty ips column stands for a refusal, so the expected return value follows from it. What
    // is left in got after a refusal is not checked.
    QCOMPARE(CliArgs::parseAddresses(args, &got, &error), !ips.isEmpty());
    if (ips.isEmpty())
        QVERIFY(!error.isEmpty());
    else
        QCOMPARE(got, ips);
}

// The param and value columns are left empty in the refused rows and are not compared there.
void tst_cliargs::assignments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    QTest::newRow("name") << QStringList { "eParam_NDIName=Stage A" } << true << "eParam_NDIName" << "Stage A";
    // Only the first = separates name from value, so "a=b&c" arrives whole.
    QTest::newRow("value with =") << QStringList { "eParam_NDIName=a=b&c" } << true << "eParam_NDIName" << "a=b&c";
    // An empty value is accepted for this text parameter; it is not the same as a missing =, which
    // is refused below.
    QTest::newRow("empty text") << QStringList { "eParam_NTPServer=" } << true << "eParam_NTPServer" << "";
    QTest::newRow("gop max") << QStringList { "eParam_NDIHXGopLength=200" } << true << "eParam_NDIHXGopLength"
                             << "200";
    // One above the accepted maximum of 200 in the row before; the two rows together fix the
    // limit.
    QTest::newRow("gop over") << QStringList { "eParam_NDIHXGopLength=201" } << false << "" << "";
    QTest::newRow("volume negative") << QStringList { "eParam_SDIVolume=-1" } << false << "" << "";
    QTest::newRow("delay not a number") << QStringList { "eParam_LineinDelay=12ms" } << false << "" << "";
    QTest::newRow("bit rate kbit/s") << QStringList { "eParam_NDIHXBitRate=20000" } << true << "eParam_NDIHXBitRate"
                                     << "20000";
    QTest::newRow("bit rate over") << QStringList { "eParam_NDIHXBitRate=120001" } << false << "" << "";
    QTest::newRow("profile") << QStringList { "eParam_HXEncProfile=main" } << true << "eParam_HXEncProfile" << "main";
    // Choices are compared with their case, so Main is not main.
    QTest::newRow("profile bad") << QStringList { "eParam_HXEncProfile=Main" } << false << "" << "";
    QTest::newRow("address") << QStringList { "eParam_IPAddress=10.77.0.50" } << true << "eParam_IPAddress"
                             << "10.77.0.50";
    QTest::newRow("address bad") << QStringList { "eParam_IPAddress=10.77.0" } << false << "" << "";
    QTest::newRow("control character") << QStringList { "eParam_NDIName=a\nb" } << false << "" << "";
    // A known parameter that cannot be set. The params test accepts the same name, because there
    // it is only asked for.
    QTest::newRow("read only") << QStringList { "eParam_FirmVersion=1" } << false << "" << "";
    QTest::newRow("unknown") << QStringList { "eParam_Nope=1" } << false << "" << "";
    QTest::newRow("no =") << QStringList { "eParam_NDIName" } << false << "" << "";
    QTest::newRow("no name") << QStringList { "=x" } << false << "" << "";
    // Two values for one parameter are refused, rather than letting the last one win unnoticed.
    QTest::newRow("twice") << QStringList { "eParam_NDIName=a", "eParam_NDIName=b" } << false << "" << "";
    QTest::newRow("none") << QStringList {} << false << "" << "";
}

void tst_cliargs::assignments()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(QString, param);
    QFETCH(QString, value);
    QMap<QString, QString> values;
    QString error;
    QCOMPARE(CliArgs::parseAssignments(args, &values, &error), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        // Stops here because the map may be empty after a refusal, and firstKey() and first() need
        // an element.
        return;
    }
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.firstKey(), param);
    QCOMPARE(values.first(), value);
}

void tst_cliargs::params_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::newRow("facts and settings") << QStringList { "eParam_FirmVersion", "eParam_NDIName", "eParam_RecordList" }
                                        << true;
    // One unknown name refuses the whole list, even beside a known one.
    QTest::newRow("unknown") << QStringList { "eParam_FirmVersion", "firmware" } << false;
    QTest::newRow("none") << QStringList {} << false;
}

void tst_cliargs::params()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QStringList got;
    QString error;
    QCOMPARE(CliArgs::parseParams(args, &got, &error), ok);
    if (ok)
        QCOMPARE(got, args);
}

QTEST_GUILESS_MAIN(tst_cliargs)
#include "tst_cliargs.moc"
