/*
 * Turns form text into an ordered list of decoded pairs that keeps duplicates; value() and
 * toJson() both settle on the first pair of a name.
 */
#include "formcodec.h"

namespace {
QString decodeComponent(QByteArray part)
{
    // Plus signs go first: after percent-decoding, a real plus sent as %2B would turn into a space
    // too.
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}
} // namespace

namespace FormCodec {

Fields decode(const QByteArray &text)
{
    Fields fields;
    for (const QByteArray &pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf('=');
        if (eq < 0)
            fields.append({ decodeComponent(pair), QString() });
        else
            fields.append({ decodeComponent(pair.left(eq)), decodeComponent(pair.mid(eq + 1)) });
    }
    return fields;
}

QString value(const Fields &fields, const QString &name)
{
    // A missing field and an empty one look alike here; contains() tells them apart.
    for (const auto &field : fields) {
        if (field.first == name)
            return field.second;
    }
    return QString();
}

bool contains(const Fields &fields, const QString &name)
{
    for (const auto &field : fields) {
        if (field.first == name)
            return true;
    }
    return false;
}

QJsonObject toJson(const Fields &fields)
{
    QJsonObject object;
    for (const auto &field : fields) {
        if (!object.contains(field.first))
            object.insert(field.first, field.second);
    }
    return object;
}

} // namespace FormCodec
