#pragma once

#include <QString>
#include <QVariantMap>

// Parses `text` as a JSON object; empty when the text is not a JSON object.
QVariantMap jsonToMap(QString text);
