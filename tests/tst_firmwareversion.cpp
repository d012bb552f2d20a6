/*
 * Each row of isOlder_data gives two version texts and the expected answer, and Qt Test calls
 * isOlder once per row to compare that answer with FirmwareVersion::isOlder.
 */
#include <QtTest>

#include "firmwareversion.h"

// The older-firmware rule: last 7 characters, upper-cased, plain character-code order.
class TestFirmwareVersion : public QObject
{
    Q_OBJECT
private slots:
    void isOlder_data()
    {
        QTest::addColumn<QString>("firm");
        QTest::addColumn<QString>("ota");
        QTest::addColumn<bool>("older");
        // The endings compared are 2312010 and 2401150: the first digits match, then '3' sorts
        // before '4', so the first is older.
        QTest::newRow("older date") << "MIREL_2.1.0_2312010"
                                    << "MIREL_2.1.0_2401150" << true;
        QTest::newRow("newer date") << "MIREL_2.1.0_2402010"
                                    << "MIREL_2.1.0_2401150" << false;
        QTest::newRow("equal") << "MIREL_2.1.0_2401150"
                               << "MIREL_2.1.0_2401150" << false;
        QTest::newRow("prefix ignored") << "ZZZZ_9_2401150"
                                        << "AAAA_1_2401150" << false;
        // Compared whole, V9.9.9 would sort after V0.0.0 and give false; only the endings 0000001
        // and 0000002 give true.
        QTest::newRow("only the ending counts") << "V9.9.9_0000001"
                                                << "V0.0.0_0000002" << true;
        QTest::newRow("case ignored, equal") << "fw-1234abc"
                                             << "FW-1234ABC" << false;
        QTest::newRow("case ignored, older") << "fw-1234abc"
                                             << "FW-1234ABD" << true;
        // Without upper-casing, 'a' (97) would sort after 'A' (65) and the answer would flip to
        // false.
        QTest::newRow("lower case would sort after") << "1234abc"
                                                     << "1234ABD" << true;
        QTest::newRow("short texts whole") << "1.2"
                                           << "1.3" << true;
        QTest::newRow("short against long") << "9"
                                            << "0000000" << false;
        // An empty text sorts before every other, so a bare comparison would say older; an unknown
        // version must not count as older.
        QTest::newRow("no version") << ""
                                    << "MIREL_2.1.0_2401150" << false;
        QTest::newRow("no package") << "MIREL_2.1.0_2312010"
                                    << "" << false;
        QTest::newRow("neither") << ""
                                 << "" << false;
    }
    void isOlder()
    {
        QFETCH(QString, firm);
        QFETCH(QString, ota);
        QFETCH(bool, older);
        QCOMPARE(FirmwareVersion::isOlder(firm, ota), older);
    }
};

QTEST_GUILESS_MAIN(TestFirmwareVersion)
#include "tst_firmwareversion.moc"
