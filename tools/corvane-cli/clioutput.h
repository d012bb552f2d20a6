#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// What one run of corvane-cli prints: one JSON document (--json, schema "corvane-cli/1") or aligned
// tables, on standard output; errors on standard error, naming the device and the cause.
class CliOutput
{
public:
    CliOutput(const QString &command, bool json);

    bool json() const { return m_json; }
    // The record of a device, created on first use; records keep the order of first use.
    QJsonObject &device(const QString &address);
    void set(const QString &key, const QJsonValue &value) { m_top.insert(key, value); }

    // A device that failed: "corvane-cli: ADDRESS: CAUSE" on standard error, "ok" false and
    // "error" in its record. The run then ends with status 1.
    void fail(const QString &address, const QString &cause);
    // An error of the whole run (no device to name).
    void failRun(const QString &cause);
    bool failed() const { return m_failed; }

    // A table of the text output: header, then rows; several tables are separated by a blank line.
    void table(const QStringList &header);
    void row(const QStringList &cells);
    // A line of text after the tables (not in the JSON document).
    void note(const QString &text) { m_notes << text; }

    // Prints everything; returns the exit status (0 all done, 1 some device failed).
    int finish();
    // Bad usage or input: the message on standard error (and in the JSON document); status 2.
    int usage(const QString &message);

    static QString schema() { return QStringLiteral("corvane-cli/1"); }

private:
    void printJson(bool ok, const QString &error);

    QString m_command;
    bool m_json;
    bool m_failed = false;
    QJsonObject m_top;
    QStringList m_order;
    QMap<QString, QJsonObject> m_devices;
    struct Table
    {
        QStringList header;
        QList<QStringList> rows;
    };
    QList<Table> m_tables;
    QStringList m_notes;
};
