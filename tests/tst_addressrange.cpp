/*
 * Checks how typed address text becomes entries and how entries become the list of IPv4 addresses
 * to probe. Tables of rows feed the parser with input it must accept or refuse; accepted input is
 * followed on through its normal text, its count and its expanded list, and that text is parsed
 * once more. Further tests cover several entries in one input and the limit on all entries taken
 * together. The tests share no state, so they can run in any order.
 */
#include <QtTest>

#include "addressrange.h"

// Qt Test finds the tests through the private slots and runs each slot ending in _data first, to
// fill the table for the slot of the same name without that ending.
class tst_addressrange : public QObject
{
    Q_OBJECT

private slots:
    void good_data();
    void good();
    void bad_data();
    void bad();
    void severalEntriesKeptOnce();
    void addressesOfAnEntry();
    void total_data();
    void total();
};

void tst_addressrange::good_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("normalised");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("single") << "10.1.2.3"
                            << "10.1.2.3" << 1 << "10.1.2.3"
                            << "10.1.2.3";
    QTest::newRow("padded") << "  10.1.2.3 "
                            << "10.1.2.3" << 1 << "10.1.2.3"
                            << "10.1.2.3";
    QTest::newRow("range") << "10.1.2.10-10.1.2.40"
                           << "10.1.2.10-10.1.2.40" << 31 << "10.1.2.10"
                           << "10.1.2.40";
    QTest::newRow("range spaced") << "10.1.2.10 - 10.1.2.40"
                                  << "10.1.2.10-10.1.2.40" << 31 << "10.1.2.10"
                                  << "10.1.2.40";
    QTest::newRow("range short end") << "10.1.2.10-40"
                                     << "10.1.2.10-10.1.2.40" << 31 << "10.1.2.10"
                                     << "10.1.2.40";
    // The count runs across the octet border: 250 to 255 gives six addresses and 0 to 5 another
    // six, so 12.
    QTest::newRow("range over octets") << "10.1.2.250-10.1.3.5"
                                       << "10.1.2.250-10.1.3.5" << 12 << "10.1.2.250"
                                       << "10.1.3.5";
    // A range whose ends are equal collapses to the single address, so both spellings are stored
    // as the same text.
    QTest::newRow("range of one") << "10.1.2.7-10.1.2.7"
                                  << "10.1.2.7" << 1 << "10.1.2.7"
                                  << "10.1.2.7";
    // The longest range accepted: four blocks of 256 addresses. A range keeps its .0 and .255
    // ends, unlike a prefix.
    QTest::newRow("range of 1024") << "10.1.0.0-10.1.3.255"
                                   << "10.1.0.0-10.1.3.255" << 1024 << "10.1.0.0"
                                   << "10.1.3.255";
    QTest::newRow("/24") << "10.1.4.0/24"
                         << "10.1.4.0/24" << 254 << "10.1.4.1"
                         << "10.1.4.254";
    QTest::newRow("/24 host bits") << "10.1.4.77/24"
                                   << "10.1.4.0/24" << 254 << "10.1.4.1"
                                   << "10.1.4.254";
    // A /22 spans 1024 addresses; without the network and broadcast addresses 1022 are left, the
    // last one 10.1.7.254.
    QTest::newRow("/22") << "10.1.4.0/22"
                         << "10.1.4.0/22" << 1022 << "10.1.4.1"
                         << "10.1.7.254";
    QTest::newRow("/30") << "10.1.4.8/30"
                         << "10.1.4.8/30" << 2 << "10.1.4.9"
                         << "10.1.4.10";
    // A /31 has no network or broadcast address to leave out, so both of its addresses count.
    // Subtracting two, as for the /30 above, would leave nothing.
    QTest::newRow("/31") << "10.1.4.8/31"
                         << "10.1.4.8/31" << 2 << "10.1.4.8"
                         << "10.1.4.9";
    QTest::newRow("/32") << "10.1.4.8/32"
                         << "10.1.4.8/32" << 1 << "10.1.4.8"
                         << "10.1.4.8";
}

void tst_addressrange::good()
{
    QFETCH(QString, input);
    QFETCH(QString, normalised);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QString error;
    const QList<AddressRange::Entry> entries = AddressRange::parse(input, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A failed QCOMPARE returns from the test, so this check also keeps the first() calls below
    // from running on an empty list.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().text, normalised);
    QCOMPARE(entries.first().count(), count);
    const QStringList list = AddressRange::addresses(entries.first());
    QCOMPARE(list.size(), count);
    QCOMPARE(list.first(), first);
    QCOMPARE(list.last(), last);
    QVERIFY(list.size() <= AddressRange::kMaxAddresses);
    // What is stored parses again to the same entry.
    AddressRange::Entry again;
    // The caller may pass nullptr when it does not want the error text.
    QVERIFY(AddressRange::parseEntry(normalised, &again, nullptr));
    QCOMPARE(again.first, entries.first().first);
    QCOMPARE(again.last, entries.first().last);
}

void tst_addressrange::bad_data()
{
    // Each row must be refused as a whole, with a message that quotes the offending part.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("named"); // the part the message must name
    // Every string contains the empty string, so for this row the message only has to be
    // non-empty.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("word") << "camera"
                          << "camera";
    QTest::newRow("three octets") << "10.1.2"
                                  << "10.1.2";
    QTest::newRow("octet 256") << "10.1.2.256"
                               << "10.1.2.256";
    QTest::newRow("negative octet") << "10.1.-2.3"
                                    << "10.1.-2.3";
    QTest::newRow("host name") << "cam1.local"
                               << "cam1.local";
    QTest::newRow("trailing dot") << "10.1.2.3."
                                  << "10.1.2.3.";
    QTest::newRow("range backwards") << "10.1.2.40-10.1.2.10"
                                     << "10.1.2.40-10.1.2.10";
    QTest::newRow("range of 1025") << "10.1.0.0-10.1.4.0"
                                   << "10.1.0.0-10.1.4.0";
    QTest::newRow("range bad end") << "10.1.2.10-10.1.2.300"
                                   << "10.1.2.10-10.1.2.300";
    QTest::newRow("range bad start") << "x-10.1.2.3"
                                     << "x-10.1.2.3";
    QTest::newRow("/21 too big") << "10.1.0.0/21"
                                 << "10.1.0.0/21";
    QTest::newRow("/16 too big") << "10.1.0.0/16"
                                 << "10.1.0.0/16";
    QTest::newRow("/33") << "10.1.0.0/33"
                         << "10.1.0.0/33";
    QTest::newRow("prefix word") << "10.1.0.0/abc"
                                 << "10.1.0.0/abc";
    // This row and the next two are well formed but lie in ranges that are refused all the same.
    QTest::newRow("loopback") << "127.0.0.1"
                              << "127.0.0.1";
    QTest::newRow("multicast") << "224.0.0.1"
                               << "224.0.0.1";
    QTest::newRow("zero network") << "0.0.0.0/24"
                                  << "0.0.0.0/24";
    // Quoted as typed, not as the parser joined it.
    QTest::newRow("shell command") << "; rm -rf ~"
                                   << "rm -rf";
    QTest::newRow("range spaced, bad end") << "10.1.2.10 - 10.1.2.300"
                                           << "10.1.2.10 - 10.1.2.300";
    // One bad entry discards the good ones around it too, and the message names the bad one.
    QTest::newRow("one bad among good") << "10.1.2.3, 10.1.2.999, 10.1.2.4"
                                        << "10.1.2.999";
}

void tst_addressrange::bad()
{
    QFETCH(QString, input);
    QFETCH(QString, named);
    QString error;
    const QList<AddressRange::Entry> entries = AddressRange::parse(input, &error);
    // Nothing may come back beside an error, or a caller could go on with half of the input.
    QVERIFY(entries.isEmpty());
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(named), qPrintable(error));
}

void tst_addressrange::severalEntriesKeptOnce()
{
    QString error;
    const QList<AddressRange::Entry> entries
        = AddressRange::parse(QStringLiteral("10.1.2.3, 10.1.2.3;10.1.4.0/24\n10.1.4.9/24  10.1.2.10-12"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList texts;
    for (const AddressRange::Entry &e : entries)
        texts << e.text;
    QCOMPARE(texts, QStringList({ "10.1.2.3", "10.1.4.0/24", "10.1.2.10-10.1.2.12" }));
}

void tst_addressrange::addressesOfAnEntry()
{
    AddressRange::Entry e;
    QVERIFY(AddressRange::parseEntry(QStringLiteral("192.168.1.254-192.168.2.1"), &e, nullptr));
    QCOMPARE(
        AddressRange::addresses(e), QStringList({ "192.168.1.254", "192.168.1.255", "192.168.2.0", "192.168.2.1" }));
}

void tst_addressrange::total_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("fits");
    // The stored entries and the added ones are counted together: a /22 gives 1022, a /23 gives
    // 510 and a /24 gives 254.
    QTest::newRow("one /22") << QStringList() << "10.1.4.0/22" << true;
    QTest::newRow("/22 beside /23") << QStringList { "10.1.8.0/23" } << "10.1.4.0/22" << false;
    // 1022 + 1 = 1023 still fits, while the three addresses of the next row make 1025 and do not.
    QTest::newRow("/22 and one address") << QStringList { "10.1.4.0/22" } << "10.9.0.1" << true;
    QTest::newRow("/22 and three addresses") << QStringList { "10.1.4.0/22" } << "10.9.0.1, 10.9.0.2, 10.9.0.3"
                                            << false;
    // An address counts once however many entries cover it, so adding a stored entry again leaves
    // the total at 1022.
    QTest::newRow("stored again") << QStringList { "10.1.4.0/22" } << "10.1.4.0/22" << true;
    QTest::newRow("four /24") << QStringList { "10.1.1.0/24", "10.1.2.0/24", "10.1.3.0/24" } << "10.1.4.0/24"
                              << true;
}

// Probes of all entries together: at most one /22 of addresses.
void tst_addressrange::total()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, added);
    QFETCH(bool, fits);
    QString error;
    const QList<AddressRange::Entry> entries = AddressRange::parse(added, &error);
    QVERIFY(!entries.isEmpty());
    QCOMPARE(AddressRange::fitsTotal(stored, entries, &error), fits);
    // The message is set exactly when the entries do not fit.
    QCOMPARE(error.isEmpty(), fits);
    QStringList all = stored;
    for (const AddressRange::Entry &e : entries)
        all << e.text;
    // Expanded even for the rows that do not fit: a list over the limit, such as the 1025
    // addresses above, must still come back within it and without duplicates.
    const QStringList probed = AddressRange::addressesOf(all);
    QVERIFY(probed.size() <= AddressRange::kMaxTotalAddresses);
    QCOMPARE(QSet<QString>(probed.cbegin(), probed.cend()).size(), probed.size());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included last
// because it needs the class definition above.
QTEST_GUILESS_MAIN(tst_addressrange)
#include "tst_addressrange.moc"
