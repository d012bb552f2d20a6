/*
 * Collects what one command has to say and prints it at the end. Device records, top-level keys,
 * tables and notes pile up in memory while the command runs; finish() then turns them into one
 * JSON document or into padded text and returns the exit status. Errors take a second path: they
 * go to standard error at once and into the JSON data as well. usage() leaves early with status 2
 * and, in text mode, prints none of the collected tables.
 */
#include "clioutput.h"

#include <QJsonDocument>

#include <cstdio>

namespace {

void write(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

} // namespace

CliOutput::CliOutput(const QString &command, bool json)
    : m_command(command)
    , m_json(json)
{
}

// QMap keeps its keys sorted, so m_order holds the order of first use. A record starts with "ok"
// true until fail() clears it, and the reference stays valid while other devices are added.
QJsonObject &CliOutput::device(const QString &address)
{
    if (!m_devices.contains(address)) {
        m_order << address;
        QJsonObject record;
        record.insert(QStringLiteral("address"), address);
        record.insert(QStringLiteral("ok"), true);
        m_devices.insert(address, record);
    }
    return m_devices[address];
}

void CliOutput::fail(const QString &address, const QString &cause)
{
    m_failed = true;
    QJsonObject &record = device(address);
    record.insert(QStringLiteral("ok"), false);
    const QString before = record.value(QStringLiteral("error")).toString();
    // Causes add up: a record that holds "a" and fails with "b" ends with "a; b".
    record.insert(QStringLiteral("error"), before.isEmpty() ? cause : before + QStringLiteral("; ") + cause);
    write(stderr, QStringLiteral("corvane-cli: %1: %2\n").arg(address, cause));
}

void CliOutput::failRun(const QString &cause)
{
    m_failed = true;
    const QString before = m_top.value(QStringLiteral("error")).toString();
    m_top.insert(QStringLiteral("error"), before.isEmpty() ? cause : before + QStringLiteral("; ") + cause);
    write(stderr, QStringLiteral("corvane-cli: %1\n").arg(cause));
}

void CliOutput::table(const QStringList &header)
{
    m_tables.append(Table { header, {} });
}

void CliOutput::row(const QStringList &cells)
{
    if (m_tables.isEmpty())
        m_tables.append(Table());
    m_tables.last().rows << cells;
}

void CliOutput::printJson(bool ok, const QString &error)
{
    QJsonObject doc = m_top;
    // These keys go in after m_top is copied, so they replace keys of the same name stored by
    // set().
    doc.insert(QStringLiteral("schema"), schema());
    doc.insert(QStringLiteral("command"), m_command);
    doc.insert(QStringLiteral("ok"), ok);
    if (!error.isEmpty())
        doc.insert(QStringLiteral("error"), error);
    QJsonArray devices;
    for (const QString &address : m_order)
        devices.append(m_devices.value(address));
    doc.insert(QStringLiteral("devices"), devices);
    write(stdout, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
}

int CliOutput::finish()
{
    if (m_json) {
        printJson(!m_failed, m_top.value(QStringLiteral("error")).toString());
    } else {
        bool first = true;
        for (const Table &t : m_tables) {
            if (t.rows.isEmpty() && t.header.isEmpty())
                continue;
            if (!first)
                write(stdout, QStringLiteral("\n"));
            first = false;
            QList<QStringList> lines;
            if (!t.header.isEmpty())
                lines << t.header;
            lines << t.rows;
            QVector<int> width;
            for (const QStringList &line : lines) {
                for (int i = 0; i < line.size(); ++i) {
                    if (width.size() <= i)
                        width << 0;
                    // Header and rows share the widths: cells of 7 and 9 characters give width 9,
                    // padded to 11 below.
                    width[i] = qMax(width[i], line.at(i).size());
                }
            }
            for (const QStringList &line : lines) {
                QString text;
                // The last cell of a line is not padded, so padding leaves no trailing spaces.
                for (int i = 0; i < line.size(); ++i)
                    text += i + 1 < line.size() ? line.at(i).leftJustified(width.at(i) + 2) : line.at(i);
                write(stdout, text + QStringLiteral("\n"));
            }
        }
        for (const QString &n : m_notes)
            write(stdout, n + QStringLiteral("\n"));
    }
    fflush(stdout);
    return m_failed ? 1 : 0;
}

int CliOutput::usage(const QString &message)
{
    write(stderr, QStringLiteral("corvane-cli: %1\n").arg(message));
    if (m_json)
        printJson(false, message);
    fflush(stdout);
    return 2;
}
