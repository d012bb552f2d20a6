/*
 * Defines the settings a device file may hold, the rule each value must meet, and the file's JSON
 * form. params() is the central list: its order is the writing order, and checkValue refuses names
 * outside it. parse and the callers that build values themselves share checkValue, so one set of
 * rules covers both. difference compares a file with a device's values, leaving out address
 * settings unless the caller asks for them.
 */
#include "configfile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "configvalues.h"
#include "deviceapi.h"

namespace ConfigFile {

namespace Param = DeviceApi::Param;

namespace {

const QString kFormat = QStringLiteral("corvane-device-settings");
// parse accepts exactly this number, so raising it makes files written with the earlier one
// unreadable unless parse is extended too.
constexpr int kVersion = 1;

// Describes one kind of value: number, choice, address or free text. The defaults describe none of
// them, and rule() sets the fields of just one kind.
struct Rule
{
    int min = 0;
    int max = -1; // max < min: not a number
    QStringList choices;
    bool address = false;
    bool text = false;
};

// Where only `max` is set the range starts at 0, so eParam_NDIHXQuality takes 0 to 4. A name not
// listed here becomes free text, so a new numeric parameter needs an entry both here and in
// params().
Rule rule(const QString &param)
{
    Rule r;
    if (param == Param::eParam_DHCP || param == Param::eParam_NDIHDR)
        r.max = 1;
    else if (param == Param::eParam_HDMIMode)
        r.min = 1, r.max = 2;
    else if (param == Param::eParam_NDIHXQuality)
        r.max = 4;
    else if (param == Param::eParam_NDIHXGopLength)
        r.max = 200;
    else if (param == Param::eParam_NDIHXBitRate)
        r.max = 120000;
    else if (param == Param::eParam_SDIVolume || param == Param::eParam_LineinVolume)
        r.max = 32;
    else if (param == Param::eParam_LineinDelay)
        r.max = 341;
    else if (param == Param::eParam_HXEncProfile)
        r.choices = QStringList { "baseline", "main", "high" };
    else if (param == Param::eParam_HXControlRate)
        r.choices = QStringList { "VBR", "CBR", "CVBR" };
    else if (param == Param::eParam_IPAddress || param == Param::eParam_NetMask)
        r.address = true;
    else
        r.text = true;
    return r;
}

bool isNumber(const Rule &r)
{
    return r.max >= r.min;
}

// Works on whole code points, because a character outside the 16-bit range would otherwise be seen
// as two surrogates and its category missed. The zero-width joiner U+200D is a format character,
// so emoji joined with it are refused.
bool hasHiddenCharacters(const QString &text)
{
    for (const uint c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

// A JSON number that is a whole number within qint64 (outside it the conversion is undefined).
bool isWholeNumber(double d)
{
    // The upper bound is exclusive because 2^63 itself does not fit in qint64, while -2^63 does.
    // NaN fails the comparisons and 1.5 fails the trunc test.
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d);
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

QStringList params()
{
    return { Param::eParam_DHCP, Param::eParam_HDMIMode, Param::eParam_HXControlRate, Param::eParam_HXEncProfile,
        Param::eParam_IPAddress, Param::eParam_NDIHDR, Param::eParam_NDIHXBitRate, Param::eParam_NDIHXGopLength,
        Param::eParam_NDIHXQuality, Param::eParam_NDIName, Param::eParam_NTPServer, Param::eParam_NetMask,
        Param::eParam_SDIVolume, Param::eParam_LineinVolume, Param::eParam_LineinDelay };
}

QStringList addressParams()
{
    return { Param::eParam_DHCP, Param::eParam_IPAddress, Param::eParam_NetMask };
}

bool isSourceDevice(const File &file, const QString &mac)
{
    // "AA-BB-CC-00-11-22" and "aa:bb:cc:00:11:22" both become "aabbcc001122".
    auto normal = [](QString text) {
        text.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
        return text.trimmed().toLower();
    };
    const QString a = normal(file.mac), b = normal(mac);
    // Without the empty test, a file with no MAC address would match a device whose address could
    // not be read.
    return !a.isEmpty() && a == b;
}

QString addressNote(const File &file, const QString &mac)
{
    bool hasAddress = false;
    for (const QString &p : addressParams())
        hasAddress = hasAddress || file.values.contains(p);
    if (!hasAddress || isSourceDevice(file, mac))
        return QString();
    // An empty file MAC never matches a device, so this point is reached with it and the note
    // shows "?" in its place.
    return QCoreApplication::translate(
        "ConfigFile", "地址设置(DHCP、静态IP地址、子网掩码)来自另一台设备(MAC %1),不应用到这台设备.")
        .arg(file.mac.isEmpty() ? QStringLiteral("?") : file.mac);
}

QStringList applicableParams(const File &file, bool withAddress)
{
    QStringList list;
    for (const QString &p : params()) {
        // Takes the order from params(), which difference and the preview's reads then follow.
        if (file.values.contains(p) && (withAddress || !addressParams().contains(p)))
            list << p;
    }
    return list;
}

QString checkValue(const QString &param, const QString &value)
{
    // Must come before rule(), which would treat an unknown name as free text and let it through.
    if (!params().contains(param))
        return QCoreApplication::translate("ConfigFile", "未知的设置: %1").arg(param);
    const Rule r = rule(param);
    if (isNumber(r)) {
        bool ok = false;
        const int n = value.toInt(&ok);
        // toInt accepts surrounding spaces and a leading "+", so " 5" and "+5" need their own
        // tests to be refused.
        if (!ok || value.trimmed() != value || value.startsWith(QLatin1Char('+')))
            return QCoreApplication::translate("ConfigFile", "%1 的值不是整数: %2").arg(param, value);
        // Both ends are allowed: for eParam_LineinVolume "32" passes and "33" does not.
        if (n < r.min || n > r.max)
            return QCoreApplication::translate("ConfigFile", "%1 的值超出范围(%2~%3): %4")
                .arg(param)
                .arg(r.min)
                .arg(r.max)
                .arg(value);
        return QString();
    }
    if (!r.choices.isEmpty()) {
        if (!r.choices.contains(value))
            return QCoreApplication::translate("ConfigFile", "%1 的值无效: %2").arg(param, value);
        return QString();
    }
    if (r.address) {
        if (!ConfigValues::isDottedIPv4(value))
            return QCoreApplication::translate("ConfigFile", "%1 不是有效的IPv4地址: %2").arg(param, value);
        return QString();
    }
    // Free texts travel in one form field; a line break or control character has no place there,
    // nor an invisible format character (U+200B, U+202E...) that the preview would not show.
    if (hasHiddenCharacters(value))
        return QCoreApplication::translate("ConfigFile", "%1 含有控制字符").arg(param);
    // size() counts UTF-16 units, so an emoji outside the 16-bit range uses two of the 256. An
    // empty text passes.
    if (value.size() > 256)
        return QCoreApplication::translate("ConfigFile", "%1 的文字太长(最多 256 个字符)").arg(param);
    return QString();
}

bool sameValue(const QString &param, const QString &a, const QString &b)
{
    // Numbers may be written differently, so "08" equals "8". If either side is not a number, as
    // with an empty value never read, the texts are compared exactly and "" differs from "0".
    if (isNumber(rule(param))) {
        bool okA = false, okB = false;
        const int x = a.trimmed().toInt(&okA), y = b.trimmed().toInt(&okB);
        if (okA && okB)
            return x == y;
    }
    return a == b;
}

QByteArray write(const File &file)
{
    QJsonObject values;
    // Settings the file does not hold are left out rather than written empty, so loading it again
    // does not touch them. Values are stored as JSON strings, numeric ones included.
    for (const QString &p : params()) {
        if (file.values.contains(p))
            values.insert(p, file.values.value(p));
    }
    QJsonObject device;
    device.insert(QStringLiteral("model"), file.model);
    device.insert(QStringLiteral("name"), file.name);
    device.insert(QStringLiteral("mac"), file.mac);
    device.insert(QStringLiteral("firmware"), file.firmware);
    QJsonObject o;
    o.insert(QStringLiteral("format"), kFormat);
    o.insert(QStringLiteral("version"), kVersion);
    o.insert(QStringLiteral("saved"), file.saved.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("device"), device);
    o.insert(QStringLiteral("values"), values);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Checks from the outside in: JSON, format, version, source device, then each value. Everything
// goes into a local File, so *file is untouched when any step fails.
bool parse(const QByteArray &data, File *file, QString *error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return fail(error, QCoreApplication::translate("ConfigFile", "这不是Corvane的设备配置文件(不是JSON对象)."));
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != kFormat)
        return fail(error, QCoreApplication::translate("ConfigFile", "这不是Corvane的设备配置文件."));
    // toInt() gives 0 for a missing version, a quoted "1" or a fraction, so all of these are
    // refused as well.
    if (o.value(QStringLiteral("version")).toInt() != kVersion)
        return fail(error,
            QCoreApplication::translate("ConfigFile", "不支持的配置文件版本: %1")
                .arg(o.value(QStringLiteral("version")).toVariant().toString()));
    const QJsonObject device = o.value(QStringLiteral("device")).toObject();
    File f;
    f.model = device.value(QStringLiteral("model")).toString();
    f.name = device.value(QStringLiteral("name")).toString();
    f.mac = device.value(QStringLiteral("mac")).toString();
    f.firmware = device.value(QStringLiteral("firmware")).toString();
    // A missing or malformed time gives an invalid QDateTime and does not fail the parse.
    f.saved = QDateTime::fromString(o.value(QStringLiteral("saved")).toString(), Qt::ISODateWithMs);
    // The source device's facts are shown in the preview: hidden characters there would hide or
    // reorder what it says.
    for (const QString &fact : { f.name, f.mac, f.firmware }) {
        if (hasHiddenCharacters(fact))
            return fail(error, QCoreApplication::translate("ConfigFile", "%1 含有控制字符").arg(QStringLiteral("device")));
    }
    if (f.model != DeviceApi::mirelModel())
        return fail(error, QCoreApplication::translate("ConfigFile", "配置文件不是MIREL设备的: %1").arg(f.model));
    if (!o.value(QStringLiteral("values")).isObject())
        return fail(error, QCoreApplication::translate("ConfigFile", "配置文件中没有设置."));
    const QJsonObject values = o.value(QStringLiteral("values")).toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Unquoted whole numbers are accepted and turned into text, so 60000 and "60000" mean the
        // same; true, null and 1.5 are refused. The refused value is wrapped in an array for the
        // message because a QJsonDocument holds only an array or object, so null shows as [null].
        QString value;
        if (it.value().isString())
            value = it.value().toString();
        else if (it.value().isDouble() && isWholeNumber(it.value().toDouble()))
            value = QString::number(qint64(it.value().toDouble()));
        else
            return fail(error,
                QCoreApplication::translate("ConfigFile", "%1 的值无效: %2")
                    .arg(it.key(),
                        QString::fromUtf8(QJsonDocument(QJsonArray { it.value() }).toJson(QJsonDocument::Compact))));
        const QString problem = checkValue(it.key(), value);
        if (!problem.isEmpty())
            return fail(error, problem);
        f.values.insert(it.key(), value);
    }
    // An empty "values" object passes the type test above and is caught here.
    if (f.values.isEmpty())
        return fail(error, QCoreApplication::translate("ConfigFile", "配置文件中没有设置."));
    if (file)
        *file = f;
    return true;
}

QList<Change> difference(const File &file, const QMap<QString, QString> &current, bool withAddress)
{
    QList<Change> changes;
    for (const QString &p : applicableParams(file, withAddress)) {
        const QString to = file.values.value(p);
        const QString from = current.value(p);
        // A value missing from `current` counts as a change with an empty `from`, so it is written
        // rather than assumed equal.
        if (!current.contains(p) || !sameValue(p, from, to))
            changes << Change { p, from, to };
    }
    return changes;
}

} // namespace ConfigFile
