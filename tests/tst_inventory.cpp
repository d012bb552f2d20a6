/*
 * Checks the fleet export as CSV and JSON, along with the choice of format from a file name and
 * the escaping of a single CSV field. Both round trips start from the same awkward rows, write the
 * export to a temporary directory and let Python's own parsers read it, so the output is judged by
 * an independent reader. Python prints what it read as JSON, which the test parses and compares
 * with the rows. The JSON export is then parsed a second time with Qt to check the remaining
 * fields.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "inventory.h"

namespace {

// Rows picked to strain the writers: a comma, quotes, a line break, cells starting with each of =
// + - @, non-ASCII text, empty cells and invalid dates. A new troublesome value added here goes
// through both round trips.
QList<Inventory::Row> awkwardFleet()
{
    // The fixed offset of one hour keeps the expected text the same in every time zone, and whole
    // seconds survive Qt::ISODate, which drops milliseconds.
    const QDateTime seen(QDate(2026, 12, 18), QTime(9, 30, 5), Qt::OffsetFromUTC, 3600);
    return {
        { "MIREL", "10.77.0.2", "Stage left, cam 1", "00:11:22:33:44:55", "V3.1.0_2501100", true, seen },
        { "MIREL", "10.77.0.3", "He said \"hi\"", "00:11:22:33:44:56", "V3.1.0_2501100", false, seen },
        { "MIREL", "10.77.0.4", "two\nlines", "", "", true, QDateTime() },
        { "MIREL", "10.77.0.5", "=HYPERLINK(\"http://x\")", "+1", "-2", true, seen },
        { "ATELIER·2", "10.77.0.6", "@SUM(A1)", "", "", false, QDateTime() },
        { "MIREL", "10.78.0.2", "舞台 左", "00:11:22:33:44:57", "V3.2.1_2502120", true, seen },
    };
}

// What a spreadsheet shows for the row's cells: the value, with the formula guard in front.
QStringList expectedCells(const Inventory::Row &r)
{
    // Restates the guard rule instead of calling Inventory, so a mistake there can't hide itself.
    // It knows only the four signs; leading tabs and carriage returns are covered in field_data,
    // as no fleet row starts with one.
    auto guard = [](const QString &s) {
        return !s.isEmpty() && QStringLiteral("=+-@").contains(s.at(0)) ? QLatin1Char('\'') + s : s;
    };
    // The order must match Inventory::columns(), since cells are compared by position. An invalid
    // date becomes an empty cell.
    return { guard(r.group), guard(r.address), guard(r.name), guard(r.mac), guard(r.firmware),
        r.online ? "online" : "offline", r.lastSeen.isValid() ? r.lastSeen.toString(Qt::ISODate) : QString() };
}

// With -c, the file name reaches the script as sys.argv[1]. A failed or overlong run only warns;
// the output then doesn't parse to a full table, and the caller's size check fails.
QByteArray runPython(const QString &script, const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, file });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qWarning("python3: %s", p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

} // namespace

class tst_inventory : public QObject
{
    Q_OBJECT

private slots:
    void formatByFileName_data();
    void formatByFileName();
    void field_data();
    void field();
    void csvReadBackByPython();
    void jsonReadBack();
};

void tst_inventory::formatByFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::newRow("csv") << "/tmp/a.csv" << int(Inventory::Format::Csv);
    QTest::newRow("CSV") << "/tmp/a.CSV" << int(Inventory::Format::Csv);
    QTest::newRow("json") << "/tmp/a.json" << int(Inventory::Format::Json);
    QTest::newRow("none") << "/tmp/a" << int(Inventory::Format::Unknown);
    // Only the last suffix decides, so a .csv further left in the name doesn't count.
    QTest::newRow("txt") << "/tmp/a.csv.txt" << int(Inventory::Format::Unknown);
}

void tst_inventory::formatByFileName()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QCOMPARE(int(Inventory::formatOf(name)), format);
}

void tst_inventory::field_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "cam"
                           << "cam";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    // A quote inside a field is doubled and the whole field quoted: a"b becomes "a""b".
    QTest::newRow("quote") << "a\"b"
                           << "\"a\"\"b\"";
    QTest::newRow("line break") << "a\nb"
                                << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    // The guard by itself doesn't call for quotes; only a comma, quote or line break in the field
    // does.
    QTest::newRow("formula") << "=1+1"
                             << "'=1+1";
    QTest::newRow("plus") << "+1"
                          << "'+1";
    QTest::newRow("minus") << "-1"
                           << "'-1";
    QTest::newRow("at") << "@x"
                        << "'@x";
    // The guard goes in front of the tab, not between the tab and the formula.
    QTest::newRow("tab before formula") << "\t=1+1"
                                        << "'\t=1+1";
    // Both rules apply: the guard is added first, then the carriage return forces quotes, so the
    // apostrophe ends up inside them.
    QTest::newRow("carriage return before formula") << "\r=1+1"
                                                    << "\"'\r=1+1\"";
    QTest::newRow("formula with comma") << "=SUM(1,2)"
                                        << "\"'=SUM(1,2)\"";
    QTest::newRow("equals later") << "a=b"
                                  << "a=b";
}

void tst_inventory::field()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(Inventory::csvField(text), field);
}

// Round trip through a file: every cell must come back as expectedCells says, whatever quoting the
// writer used.
void tst_inventory::csvReadBackByPython()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<Inventory::Row> rows = awkwardFleet();
    const QByteArray csv = Inventory::toCsv(rows);
    // The export starts with the UTF-8 byte order mark. The script decodes with utf-8-sig, which
    // strips it; plain utf-8 would leave it stuck to the first header cell.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    QFile f(dir.filePath("fleet.csv"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(csv);
    // Closing flushes the buffered data before Python opens the file.
    f.close();

    // The csv module in its default (RFC 4180) dialect, as spreadsheets read it.
    const QByteArray out = runPython(QStringLiteral("import csv, json, sys\n"
                                                    "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                                    "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
        f.fileName());
    const QJsonArray table = QJsonDocument::fromJson(out).array();
    // Six rows and a header make 7 records. A badly quoted "two\nlines" would split into an extra
    // one, and a failed Python run gives 0.
    QCOMPARE(table.size(), rows.size() + 1);
    QStringList header;
    for (const QJsonValue &v : table.at(0).toArray())
        header << v.toString();
    QCOMPARE(header, Inventory::columns());
    for (int i = 0; i < rows.size(); ++i) {
        QStringList cells;
        for (const QJsonValue &v : table.at(i + 1).toArray())
            cells << v.toString();
        QCOMPARE(cells, expectedCells(rows.at(i)));
    }
}

void tst_inventory::jsonReadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<Inventory::Row> rows = awkwardFleet();
    // Taken once and handed to toJson, so the check at the end compares with a known moment and
    // not with a second reading of the clock.
    const QDateTime exported = QDateTime::currentDateTime();
    QFile f(dir.filePath("fleet.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(Inventory::toJson(rows, exported));
    f.close();

    // Python's parser reads it, texts unchanged (no formula guard in JSON).
    const QByteArray out
        = runPython(QStringLiteral("import json, sys\n"
                                   "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                   "print(json.dumps([[r['name'], r['online']] for r in d['devices']]))\n"),
            f.fileName());
    const QJsonArray names = QJsonDocument::fromJson(out).array();
    QCOMPARE(names.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(names.at(i).toArray().at(0).toString(), rows.at(i).name);
        QCOMPARE(names.at(i).toArray().at(1).toBool(), rows.at(i).online);
    }

    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    const QJsonArray devices = doc.value("devices").toArray();
    QCOMPARE(devices.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject d = devices.at(i).toObject();
        const Inventory::Row &r = rows.at(i);
        QCOMPARE(d.value("group").toString(), r.group);
        QCOMPARE(d.value("address").toString(), r.address);
        QCOMPARE(d.value("mac").toString(), r.mac);
        QCOMPARE(d.value("firmware").toString(), r.firmware);
        QCOMPARE(d.value("online").toBool(), r.online);
        // An invalid date must be written as an explicit null: for a missing key, value() returns
        // an undefined value, whose isNull() is false.
        if (r.lastSeen.isValid())
            QCOMPARE(QDateTime::fromString(d.value("last_seen").toString(), Qt::ISODate), r.lastSeen);
        else
            QVERIFY(d.value("last_seen").isNull());
    }
    // Compared in whole seconds because the ISO text carries no milliseconds, while the current
    // time usually has some.
    QCOMPARE(QDateTime::fromString(doc.value("exported").toString(), Qt::ISODate).toSecsSinceEpoch(),
        exported.toSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(tst_inventory)
#include "tst_inventory.moc"
