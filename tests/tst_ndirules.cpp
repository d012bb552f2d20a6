/*
 * Checks the NdiRules functions that compare announced NDI sources with known encoders, using
 * fixed data and a fixed clock, so nothing is browsed and no time passes. Small builders make
 * sources and devices, and evaluate() results are flattened to sorted strings so a whole outcome
 * is compared at once. The tables pin how names are split and matched, when a row gets a mark, and
 * when an expected source counts as missing. Further tests cover the name typed into a form, the
 * reason texts and the output mode.
 */
#include <QtTest>

#include "ndirules.h"

using NdiRules::Device;
using NdiRules::Row;
using NdiRules::Source;

// addColumn() and QFETCH need the column type known to Qt's meta-type system, and the evaluate()
// table has a column of this type.
Q_DECLARE_METATYPE(QVector<Device>)

namespace {

// Every time in the tests is an offset from this value, so limits can be hit to the millisecond.
constexpr qint64 kNow = 1000000;

Source source(const QString &name, const QString &address, const QString &host = QString())
{
    Source s;
    s.name = name;
    s.address = address;
    s.host = host.isEmpty() ? address + QStringLiteral(".local") : host;
    s.port = 5961;
    // 50 s ago, which is after the start of browsing that evaluate() passes (60 s ago).
    s.appearedMs = kNow - 50000;
    return s;
}

// By default an online encoder with its output read and switched on. A changedMs of 0 lies 1000000
// ms before kNow, so the grace after a change is long over unless a row passes its own time.
Device encoder(const QString &ip, const QString &machine, const QString &ndiName, bool on = true,
    bool online = true, qint64 changedMs = 0)
{
    Device d;
    d.ip = ip;
    d.machine = machine;
    d.ndiName = ndiName;
    d.outputKnown = true;
    d.outputOn = on;
    d.online = online;
    d.changedMs = changedMs;
    return d;
}

// "name|device|marks" per row, sorted, for comparing whole outcomes.
QStringList summary(const QVector<Row> &rows)
{
    QStringList lines;
    // The arg() overload with several strings fills all places in one pass, so a percent sign in a
    // source name is not expanded again. A row without marks ends in an empty field, as in
    // "STUDIO-PC (Program)||"; an expected source that is not announced gets "|missing" appended.
    for (const Row &r : rows)
        lines << QStringLiteral("%1|%2|%3%4")
                     .arg(r.source.name, r.device, NdiRules::markNames(r.marks).join(QLatin1Char('+')),
                         r.announced ? QString() : QStringLiteral("|missing"));
    lines.sort();
    return lines;
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot with the _data suffix first to fill the
// table for its namesake, which then runs once per row. The two names must therefore stay paired.
class tst_ndirules : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void evaluate_data();
    void evaluate();
    void graceAfterBrowsingBegan();
    void nameInTheForm_data();
    void nameInTheForm();
    void reasonsOnePerMark();
    void outputOn_data();
    void outputOn();
};

void tst_ndirules::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sourcePart");
    QTest::addColumn<QString>("key");
    QTest::newRow("plain") << "MIREL-0002 (MIREL)" << "MIREL" << "mirel-0002 (mirel)";
    // The " #2" after the closing parenthesis is dropped from the key, so both announcements
    // compare equal. In the next row the same characters stand inside the parentheses and belong
    // to the name.
    QTest::newRow("renamed by mDNS") << "MIREL-0002 (MIREL) #2" << "MIREL" << "mirel-0002 (mirel)";
    QTest::newRow("hash inside the name stays") << "PC (Cam #2)" << "Cam #2" << "pc (cam #2)";
    // The source part runs from the first opening parenthesis to the last closing one, so inner
    // pairs survive.
    QTest::newRow("parentheses inside") << "Studio.PC (Main (wide) v1.2)" << "Main (wide) v1.2"
                                        << "studio.pc (main (wide) v1.2)";
    QTest::newRow("non-ASCII") << "演播室 (舞台 Ä)" << "舞台 Ä" << QStringLiteral("演播室 (舞台 Ä)").toCaseFolded();
    QTest::newRow("no parentheses") << "Bare name" << "Bare name" << "bare name";
}

void tst_ndirules::names()
{
    QFETCH(QString, name);
    QFETCH(QString, sourcePart);
    QFETCH(QString, key);
    QCOMPARE(NdiRules::sourcePart(name), sourcePart);
    QCOMPARE(NdiRules::nameKey(name), key);
}

void tst_ndirules::evaluate_data()
{
    QTest::addColumn<QVector<Source>>("sources");
    QTest::addColumn<QVector<Device>>("devices");
    QTest::addColumn<QStringList>("rows");

    const Device a = encoder("10.77.0.2", "MIREL-0002", "Cam A");
    const Device b = encoder("10.77.0.3", "MIREL-0003", "Cam B");
    QTest::newRow("announced encoders, no marks")
        << QVector<Source> { source("MIREL-0002 (Cam A)", "10.77.0.2"), source("MIREL-0003 (Cam B)", "10.77.0.3") }
        << QVector<Device> { a, b }
        << QStringList { "MIREL-0002 (Cam A)|10.77.0.2|", "MIREL-0003 (Cam B)|10.77.0.3|" };
    QTest::newRow("foreign source belongs to no device")
        << QVector<Source> { source("STUDIO-PC (Program)", "10.77.0.250") } << QVector<Device> {}
        << QStringList { "STUDIO-PC (Program)||" };
    QTest::newRow("same name twice, one renamed by mDNS, letters of another case")
        << QVector<Source> { source("MIREL-0002 (Cam A)", "10.77.0.2"), source("mirel-0002 (cam a) #2", "10.77.0.3"),
               source("OTHER (Cam A)", "10.77.0.9") }
        << QVector<Device> { a, b }
        << QStringList { "MIREL-0002 (Cam A)|10.77.0.2|duplicate", "MIREL-0003 (Cam B)|10.77.0.3|unannounced|missing",
               "OTHER (Cam A)||", "mirel-0002 (cam a) #2|10.77.0.3|duplicate" };
    QTest::newRow("encoder on, nothing announced")
        << QVector<Source> {} << QVector<Device> { a }
        << QStringList { "MIREL-0002 (Cam A)|10.77.0.2|unannounced|missing" };
    // The address still ties the old source to the encoder, but it does not stand in for the
    // expected name, so two rows result.
    QTest::newRow("encoder announced under an old name")
        << QVector<Source> { source("MIREL-0002 (Old)", "10.77.0.2") } << QVector<Device> { a }
        << QStringList { "MIREL-0002 (Cam A)|10.77.0.2|unannounced|missing", "MIREL-0002 (Old)|10.77.0.2|" };
    // This row and the next hold the limit from both sides: 5999 ms after a change nothing is
    // reported, at 6000 ms the source counts as missing.
    QTest::newRow("within the grace after a change")
        << QVector<Source> {} << QVector<Device> { encoder("10.77.0.2", "MIREL-0002", "Cam A", true, true, kNow - 5999) }
        << QStringList {};
    QTest::newRow("grace over")
        << QVector<Source> {} << QVector<Device> { encoder("10.77.0.2", "MIREL-0002", "Cam A", true, true, kNow - 6000) }
        << QStringList { "MIREL-0002 (Cam A)|10.77.0.2|unannounced|missing" };
    QTest::newRow("output off: nothing expected")
        << QVector<Source> {} << QVector<Device> { encoder("10.77.0.2", "MIREL-0002", "Cam A", false) } << QStringList {};
    Device unread = a;
    // outputOn stays true in this copy, so only outputKnown can be what suppresses the row.
    unread.outputKnown = false;
    QTest::newRow("not read yet: nothing expected") << QVector<Source> {} << QVector<Device> { unread } << QStringList {};
    QTest::newRow("device offline: its source marked, no unannounced row")
        << QVector<Source> { source("MIREL-0002 (Cam A)", "10.77.0.2") }
        << QVector<Device> { encoder("10.77.0.2", "MIREL-0002", "Cam A", true, false),
               encoder("10.77.0.3", "MIREL-0003", "Cam B", true, false) }
        << QStringList { "MIREL-0002 (Cam A)|10.77.0.2|device-offline" };
    // No device has this address, so the match falls back to the name built from machine and NDI
    // name.
    QTest::newRow("source at another address found by its expected name")
        << QVector<Source> { source("MIREL-0002 (Cam A)", "192.168.5.5") } << QVector<Device> { a }
        << QStringList { "MIREL-0002 (Cam A)|10.77.0.2|" };
    QTest::newRow("name compared without case and outer spaces")
        << QVector<Source> { source("MIREL-0002 (cam a)", "10.77.0.2") }
        << QVector<Device> { encoder("10.77.0.2", "MIREL-0002", " Cam A ") }
        << QStringList { "MIREL-0002 (cam a)|10.77.0.2|" };
}

void tst_ndirules::evaluate()
{
    QFETCH(QVector<Source>, sources);
    QFETCH(QVector<Device>, devices);
    QFETCH(QStringList, rows);
    // summary() sorts too, so the order in which evaluate() returns its rows is not tested and the
    // tables can list them in any order.
    rows.sort();
    // Browsing began 60 s before kNow, well past the grace, so here only a device's changedMs can
    // hold a missing row back.
    QCOMPARE(summary(NdiRules::evaluate(sources, devices, kNow, kNow - 60000)), rows);
}

void tst_ndirules::graceAfterBrowsingBegan()
{
    // changedMs is 0 here, which leaves the start of browsing as the only thing that can delay the
    // row: one millisecond short of kGraceMs gives none, exactly kGraceMs gives one.
    const QVector<Device> devices { encoder("10.77.0.2", "MIREL-0002", "Cam A") };
    QVERIFY(NdiRules::evaluate({}, devices, kNow, kNow - NdiRules::kGraceMs + 1).isEmpty());
    QCOMPARE(NdiRules::evaluate({}, devices, kNow, kNow - NdiRules::kGraceMs).size(), 1);
    // No daemon, nothing browsed: nothing can be said to be missing.
    QVERIFY(NdiRules::evaluate({}, devices, kNow, 0).isEmpty());
}

void tst_ndirules::nameInTheForm_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("deviceIp");
    QTest::addColumn<QStringList>("users");
    // Only the part in parentheses is compared, so the differing machine names do not keep "Cam B"
    // from being reported. evaluate() is stricter and marks duplicates by the full name.
    QTest::newRow("used by another device") << "Cam B" << "10.77.0.2" << QStringList { "MIREL-0003 (Cam B)" };
    // The same typed name gives opposite results in this row and the next, because sources of the
    // device being edited are left out.
    QTest::newRow("the device's own source does not count") << "Cam A" << "10.77.0.2" << QStringList {};
    QTest::newRow("own name, seen from another device") << "Cam A" << "10.77.0.3" << QStringList { "MIREL-0002 (Cam A)" };
    QTest::newRow("case and spaces") << "  cam b " << "10.77.0.2" << QStringList { "MIREL-0003 (Cam B)" };
    QTest::newRow("foreign source, parentheses and dots")
        << "Main (wide) v1.2" << "10.77.0.2" << QStringList { "Studio.PC (Main (wide) v1.2)" };
    QTest::newRow("free name") << "Cam C" << "10.77.0.2" << QStringList {};
    QTest::newRow("empty") << "" << "10.77.0.2" << QStringList {};
    QTest::newRow("machine part is not the name") << "MIREL-0003" << "10.77.0.2" << QStringList {};
}

void tst_ndirules::nameInTheForm()
{
    QFETCH(QString, typed);
    QFETCH(QString, deviceIp);
    QFETCH(QStringList, users);
    const QVector<Source> sources { source("MIREL-0002 (Cam A)", "10.77.0.2"), source("MIREL-0003 (Cam B)", "10.77.0.3"),
        source("Studio.PC (Main (wide) v1.2)", "10.77.0.250") };
    const QVector<Device> devices { encoder("10.77.0.2", "MIREL-0002", "Cam A"),
        encoder("10.77.0.3", "MIREL-0003", "Cam B") };
    QCOMPARE(NdiRules::nameUsedBy(typed, deviceIp, sources, devices), users);
}

void tst_ndirules::reasonsOnePerMark()
{
    Row row;
    row.source.name = QStringLiteral("X (Y)");
    row.device = QStringLiteral("10.77.0.2");
    // Neither the name nor the address contains a 3, so finding that digit in the first line shows
    // that the count was written there.
    row.sameName = 3;
    row.marks = NdiRules::Duplicate | NdiRules::DeviceOffline;
    const QStringList lines = NdiRules::reasons(row);
    // One line per mark, the duplicate first and the offline device second; the checks below rely
    // on that order.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).contains(QLatin1String("3")));
    QVERIFY(lines.at(1).contains(QLatin1String("10.77.0.2")));
    for (const QString &line : lines)
        QVERIFY(!line.contains(QLatin1Char('\n')));
    QCOMPARE(NdiRules::markNames(NdiRules::Unannounced), QStringList { "unannounced" });
}

void tst_ndirules::outputOn_data()
{
    QTest::addColumn<QString>("encMode");
    QTest::addColumn<bool>("on");
    QTest::newRow("HX") << "0" << true;
    QTest::newRow("HB") << "1" << true;
    QTest::newRow("off") << "2" << false;
    // An empty mode means nothing was read yet and must not count as on.
    QTest::newRow("not read") << "" << false;
}

void tst_ndirules::outputOn()
{
    QFETCH(QString, encMode);
    QFETCH(bool, on);
    QCOMPARE(NdiRules::outputOn(encMode), on);
}

// These rules need no widgets or display, so a core application is enough.
QTEST_GUILESS_MAIN(tst_ndirules)
#include "tst_ndirules.moc"
