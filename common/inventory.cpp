/*
 * Turns device rows into CSV or JSON text in memory. Both writers take their cells from fields()
 * and their names from columns(), so the two formats agree on content and order; JSON then
 * replaces the values that have a type of their own. The caller picks the writer, with formatOf()
 * to map a file name to a format.
 */
#include "inventory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Inventory {

namespace {

QString timeText(const QDateTime &t)
{
    // A local time in ISO form carries no offset; converting it first puts one in the text, so the
    // file reads the same in another time zone.
    return t.isValid() ? t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate) : QString();
}

QStringList fields(const Row &row)
{
    // Must keep the order of columns(): toJson() pairs the two lists by index.
    return { row.group, row.address, row.name, row.mac, row.firmware,
        row.online ? QStringLiteral("online") : QStringLiteral("offline"), timeText(row.lastSeen) };
}

} // namespace

Format formatOf(const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return Format::Csv;
    if (fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return Format::Json;
    return Format::Unknown;
}

QStringList columns()
{
    return { QStringLiteral("group"), QStringLiteral("address"), QStringLiteral("name"), QStringLiteral("mac"),
        QStringLiteral("firmware"), QStringLiteral("online"), QStringLiteral("last_seen") };
}

QString csvField(const QString &text)
{
    QString value = text;
    if (!value.isEmpty()) {
        const QChar c = value.at(0);
        // Spreadsheets skip a leading tab or carriage return and read the formula behind it.
        if (c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@')
            || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            value.prepend(QLatin1Char('\''));
    }
    // Runs after the prefix, so the apostrophe ends up inside the quotes: =A1,B1 becomes
    // "'=A1,B1".
    if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('\n'))
        || value.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added, or that pair would be doubled
        // too.
        value.replace(QLatin1String("\""), QLatin1String("\"\""));
        value = QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

QByteArray toCsv(const QList<Row> &rows)
{
    QString out;
    auto line = [&out](const QStringList &cells) {
        QStringList quoted;
        for (const QString &c : cells)
            quoted << csvField(c);
        out += quoted.join(QLatin1Char(',')) + QLatin1String("\r\n");
    };
    line(columns());
    for (const Row &row : rows)
        line(fields(row));
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

QByteArray toJson(const QList<Row> &rows, const QDateTime &exported)
{
    QJsonArray devices;
    const QStringList keys = columns();
    for (const Row &row : rows) {
        const QStringList values = fields(row);
        QJsonObject o;
        for (int i = 0; i < keys.size(); ++i)
            o.insert(keys.at(i), values.at(i));
        // Replaces the "online"/"offline" text the loop stored under this key.
        o.insert(QStringLiteral("online"), row.online);
        if (!row.lastSeen.isValid())
            o.insert(QStringLiteral("last_seen"), QJsonValue::Null);
        devices.append(o);
    }
    QJsonObject doc;
    doc.insert(QStringLiteral("exported"), timeText(exported));
    doc.insert(QStringLiteral("devices"), devices);
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

} // namespace Inventory
