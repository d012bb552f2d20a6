#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <mutex>

// The request log: one JSON object a line, flushed per line, written from any thread.
class RequestLog
{
public:
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file.isOpen(); }
    // Adds "time" and writes the entry.
    void write(QJsonObject entry);

private:
    std::mutex m_mutex;
    QFile m_file;
};
