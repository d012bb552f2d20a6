#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// application/x-www-form-urlencoded decoding as browsers and server frameworks do it:
// fields split at "&", name and value at the first "=", "+" is a space, then percent-escapes.
namespace FormCodec {
using Fields = QList<QPair<QString, QString>>;

Fields decode(const QByteArray &text);
QString value(const Fields &fields, const QString &name);
bool contains(const Fields &fields, const QString &name);
QJsonObject toJson(const Fields &fields);
} // namespace FormCodec
