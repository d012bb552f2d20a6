#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The device list as a file for the people who take over a venue: CSV (RFC 4180, UTF-8) or JSON.
namespace Inventory {

struct Row
{
    QString group; // the model group
    QString address;
    QString name;
    QString mac;
    QString firmware;
    bool online = false;
    QDateTime lastSeen; // invalid: never answered
};

enum class Format { Unknown, Csv, Json };
// Chosen by the file name's suffix (".csv", ".json", any case).
Format formatOf(const QString &fileName);

// Column names of the CSV header, the same as the keys of the JSON records.
QStringList columns();

// One CSV field: quoted when it holds a quote, comma or line break (quotes doubled); a text that a
// spreadsheet would run as a formula ("=", "+", "-", "@" first) gets a leading "'".
QString csvField(const QString &text);
// Header and one record per row, each line ended by CRLF, UTF-8 with a byte-order mark so that
// spreadsheets take it as UTF-8.
QByteArray toCsv(const QList<Row> &rows);
// {"devices": [ {column: value, ...}, ... ], "exported": time}; "online" is a boolean.
QByteArray toJson(const QList<Row> &rows, const QDateTime &exported);

} // namespace Inventory
