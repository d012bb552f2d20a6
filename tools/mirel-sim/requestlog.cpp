#include "requestlog.h"

#include <QDateTime>
#include <QJsonDocument>

bool RequestLog::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = m_file.errorString();
        return false;
    }
    return true;
}

void RequestLog::write(QJsonObject entry)
{
    if (!m_file.isOpen())
        return;
    // Time is taken under the lock so that the lines stay in time order.
    std::lock_guard<std::mutex> lock(m_mutex);
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    line.append('\n');
    m_file.write(line);
}
