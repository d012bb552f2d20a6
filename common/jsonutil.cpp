/*
 * Failed parses and arrays both fall through the conversions to an empty map.
 */
#include "jsonutil.h"

#include <QJsonDocument>

QVariantMap jsonToMap(QString text)
{
    return QJsonDocument::fromJson(text.toUtf8()).toVariant().toMap();
}
