/*
 * Models one encoder: its parameters, its running functions and the JSON it reports. Every
 * parameter is stored as text in params, and a rule table decides which names exist, which may be
 * written and how a value is checked or turned into JSON. The constructor derives an identity from
 * index and model, fills the defaults and calls boot(), which sets the running functions from the
 * stored parameters. Writes from clients pass the checks in writeParam(), while applyKey() stores
 * its values unchecked. Two static helpers distort finished JSON replies for fault injection.
 */
#include "simdevice.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Picks the check in writeParam(), and for Int also the JSON type in readValue().
enum class Kind { Text, Int, Choice, IPv4, Mask, Host, List };

struct ParamRule
{
    const char *name;
    Kind kind;
    bool writable;
    // Both limits are inclusive and are read only for a writable Kind::Int; elsewhere the zeros
    // mean nothing.
    int min;
    int max;
    const char *choices; // "|"-separated for Kind::Choice
};

// The device's parameter table: encoding, range or set of every parameter.
const ParamRule kRules[] = {
    { "eParam_DeviceName", Kind::Text, false, 0, 0, nullptr },
    { "eParam_FirmVersion", Kind::Text, false, 0, 0, nullptr },
    { "eParam_HardVersion", Kind::Text, false, 0, 0, nullptr },
    { "eParam_SdkVersion", Kind::Text, false, 0, 0, nullptr },
    { "eParam_DiskSpace", Kind::Int, false, 0, 0, nullptr },
    { "eParam_MACAddress", Kind::Text, false, 0, 0, nullptr },
    { "eParam_RecordList", Kind::List, false, 0, 0, nullptr },
    { "eParam_NDIDecodeList", Kind::List, false, 0, 0, nullptr },
    { "eParam_NDIName", Kind::Text, true, 0, 0, nullptr },
    { "eParam_NDIEncMode", Kind::Int, true, 0, 1, nullptr },
    { "eParam_NDIHXFormat", Kind::Int, true, 1, 4, nullptr },
    { "eParam_HDMIMode", Kind::Int, true, 1, 2, nullptr },
    { "eParam_NDIHXQuality", Kind::Int, true, 0, 4, nullptr },
    { "eParam_HXEncProfile", Kind::Choice, true, 0, 0, "baseline|main|high" },
    { "eParam_HXControlRate", Kind::Choice, true, 0, 0, "VBR|CBR|CVBR" },
    { "eParam_NDIHXGopLength", Kind::Int, true, 0, 200, nullptr },
    { "eParam_NDIHXBitRate", Kind::Int, true, 0, 120000, nullptr },
    { "eParam_DHCP", Kind::Int, true, 0, 1, nullptr },
    { "eParam_IPAddress", Kind::IPv4, true, 0, 0, nullptr },
    { "eParam_NetMask", Kind::Mask, true, 0, 0, nullptr },
    { "eParam_NTPServer", Kind::Host, true, 0, 0, nullptr },
    { "eParam_NDIHDR", Kind::Int, true, 0, 1, nullptr },
    { "eParam_SDIVolume", Kind::Int, true, 0, 32, nullptr },
    { "eParam_LineinVolume", Kind::Int, true, 0, 32, nullptr },
    { "eParam_LineinDelay", Kind::Int, true, 0, 341, nullptr },
};

// Names must match exactly, case included. The result points into the static table and so stays
// valid; null means the parameter does not exist.
const ParamRule *ruleFor(const QString &name)
{
    for (const ParamRule &rule : kRules) {
        if (name == QLatin1String(rule.name))
            return &rule;
    }
    return nullptr;
}

bool parseInt(const QString &text, int *value)
{
    // Nine digits at most keep toInt() within range, as 999999999 is below 2147483647. Signs are
    // refused, so "-1" fails before any range check.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return false;
    *value = text.toInt();
    return true;
}

bool isDottedQuad(const QString &text)
{
    static const QRegularExpression quad(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = quad.match(text);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (m.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

bool isUnicastAddress(const QString &text)
{
    if (!isDottedQuad(text))
        return false;
    const quint32 ip = QHostAddress(text).toIPv4Address();
    const quint32 first = ip >> 24;
    return first != 0 && first < 224 && ip != 0xffffffffu;
}

bool isNetMask(const QString &text)
{
    if (!isDottedQuad(text))
        return false;
    const quint32 mask = QHostAddress(text).toIPv4Address();
    // Needs its own test: inverted, zero is all ones, and adding 1 wraps to 0, so the check below
    // would let it pass.
    if (mask == 0)
        return false;
    const quint32 inverted = ~mask;
    return (inverted & (inverted + 1)) == 0; // ones then zeros only
}

bool isHostName(const QString &text)
{
    // The lookahead limits the whole name to 253 characters. Each label has 1 to 63 and neither
    // starts nor ends with a hyphen.
    static const QRegularExpression host(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return host.match(text).hasMatch();
}

} // namespace

SimDevice::SimDevice(int index, const QString &address, Model model, int prefix)
    : index(index)
    , address(address)
    , model(model)
    , netPrefix(prefix)
{
    // The model picks the fourth byte, 4D for Mirel to 50 for Lumo, and the low 16 bits of index
    // make the last two. Index 300 is 0x012C, so a Mirel gets 00:1E:C0:4D:01:2C and the name
    // MIREL-012C.
    const QString mac = QStringLiteral("00:1E:C0:%1:%2:%3")
                            .arg(0x4D + int(model), 2, 16, QLatin1Char('0'))
                            .arg((index >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                            .arg(index & 0xff, 2, 16, QLatin1Char('0'))
                            .toUpper();
    const QString tail = mac.right(5).remove(QLatin1Char(':'));
    // Indexed by the Model value, so the order must be that of the enum.
    static const char *const prefixes[] = { "MIREL", "ATELIER", "RIVULET", "LUMO" };
    // Build codes (the last 7 characters) are date-like so that newer firmware sorts after older.
    const QString build = QStringLiteral("25%1%2%3")
                              .arg(1 + index % 9, 2, 10, QLatin1Char('0'))
                              .arg(10 + (index * 7) % 19, 2, 10, QLatin1Char('0'))
                              .arg(index % 10);
    params = {
        { QStringLiteral("eParam_DeviceName"), QStringLiteral("%1-%2").arg(QLatin1String(prefixes[int(model)]), tail) },
        { QStringLiteral("eParam_FirmVersion"),
            QStringLiteral("V3.%1.%2_%3").arg(1 + index % 3).arg(index % 5).arg(build) },
        { QStringLiteral("eParam_HardVersion"), QStringLiteral("HW2.%1").arg(index % 2) },
        { QStringLiteral("eParam_SdkVersion"), index % 2 ? QStringLiteral("5.6.1") : QStringLiteral("6.0.2") },
        { QStringLiteral("eParam_DiskSpace"), QString::number(20000 + (index * 1373) % 40000) },
        { QStringLiteral("eParam_MACAddress"), mac },
        { QStringLiteral("eParam_NDIName"), QStringLiteral("MIREL") },
        { QStringLiteral("eParam_NDIEncMode"), QStringLiteral("1") },
        { QStringLiteral("eParam_NDIHXFormat"), QStringLiteral("1") },
        { QStringLiteral("eParam_HDMIMode"), QStringLiteral("1") },
        { QStringLiteral("eParam_NDIHXQuality"), QStringLiteral("3") },
        { QStringLiteral("eParam_HXEncProfile"), QStringLiteral("main") },
        { QStringLiteral("eParam_HXControlRate"), QStringLiteral("VBR") },
        { QStringLiteral("eParam_NDIHXGopLength"), QStringLiteral("100") },
        { QStringLiteral("eParam_NDIHXBitRate"), QStringLiteral("20000") },
        { QStringLiteral("eParam_DHCP"), QStringLiteral("0") },
        { QStringLiteral("eParam_IPAddress"), address },
        { QStringLiteral("eParam_NetMask"), QHostAddress(prefix ? ~quint32(0) << (32 - prefix) : 0).toString() },
        { QStringLiteral("eParam_NTPServer"), QStringLiteral("pool.ntp.org") },
        { QStringLiteral("eParam_NDIHDR"), QStringLiteral("0") },
        { QStringLiteral("eParam_SDIVolume"), QStringLiteral("32") },
        { QStringLiteral("eParam_LineinVolume"), QStringLiteral("32") },
        { QStringLiteral("eParam_LineinDelay"), QStringLiteral("0") },
    };
    records = { { QStringLiteral("Corvane_Recode20251201093000.mp4"), QString() },
        { QStringLiteral("Corvane_Recode20251202101500.mov"), QString() },
        { QStringLiteral("device.log"), QString() } };
    // Must follow the defaults above, as it reads the encoder mode and DHCP setting from params.
    boot();
}

int SimDevice::prefixOfMask(const QString &mask)
{
    if (!isNetMask(mask))
        return -1;
    const quint32 bits = QHostAddress(mask).toIPv4Address();
    int prefix = 0;
    // The bound is tested first, so a mask of all ones stops at 32 without an undefined shift.
    while (prefix < 32 && (bits & (0x80000000u >> prefix)))
        ++prefix;
    return prefix;
}

// Case does not matter. On an unknown name *model keeps its old value.
bool SimDevice::parseModel(const QString &text, Model *model)
{
    const QString upper = text.toUpper();
    if (upper == QLatin1String("MIREL"))
        *model = Model::Mirel;
    else if (upper == QLatin1String("ATELIER"))
        *model = Model::Atelier;
    else if (upper == QLatin1String("RIVULET"))
        *model = Model::Rivulet;
    else if (upper == QLatin1String("LUMO"))
        *model = Model::Lumo;
    else
        return false;
    return true;
}

// The spellings are those parseModel() accepts, so a name can be read back.
QString SimDevice::modelName(Model model)
{
    switch (model) {
    case Model::Mirel:
        return QStringLiteral("MIREL");
    case Model::Atelier:
        return QStringLiteral("ATELIER");
    case Model::Rivulet:
        return QStringLiteral("RIVULET");
    case Model::Lumo:
        return QStringLiteral("LUMO");
    }
    return QString();
}

bool SimDevice::isKnownParam(const QString &name)
{
    return ruleFor(name) != nullptr;
}

bool SimDevice::isListParam(const QString &name)
{
    const ParamRule *rule = ruleFor(name);
    // An unknown name also gives false, so callers that must tell the two apart need
    // isKnownParam().
    return rule && rule->kind == Kind::List;
}

QJsonValue SimDevice::readValue(const QString &name, const QStringList &decodeNames) const
{
    const ParamRule *rule = ruleFor(name);
    if (!rule)
        return QJsonValue();
    // Both lists are answered before params is consulted, as they have no entry there.
    if (name == QLatin1String("eParam_RecordList")) {
        QJsonArray names;
        for (const SimRecord &record : records)
            names.append(record.name);
        return names;
    }
    if (name == QLatin1String("eParam_NDIDecodeList"))
        return QJsonArray::fromStringList(decodeNames);
    const QString text = params.value(name);
    int number = 0;
    // Text that is not a plain number can get into an Int parameter through applyKey(). It is then
    // returned as text, just as when numbersAsText is set.
    if (rule->kind == Kind::Int && !numbersAsText && parseInt(text, &number))
        return number;
    return text;
}

// The checks run from name to value, and the first that fails decides the reply: a read-only
// parameter in rejectSet is reported as read-only. Only params changes on success; ndiEnc and
// hxEnc follow a new encoder mode at the next boot().
QString SimDevice::writeParam(const QString &name, const QString &value)
{
    const ParamRule *rule = ruleFor(name);
    if (!rule)
        return QStringLiteral("set failed: unknown parameter");
    if (!rule->writable)
        return QStringLiteral("set failed: read-only parameter");
    if (rejectSet.contains(name))
        return QStringLiteral("set failed: parameter locked");
    bool valid = false;
    int number = 0;
    switch (rule->kind) {
    case Kind::Text:
        valid = value.size() <= 256;
        break;
    case Kind::Int:
        valid = parseInt(value, &number) && number >= rule->min && number <= rule->max;
        break;
    case Kind::Choice:
        // Split first so that only whole entries match. A plain substring search would accept
        // "base" for "baseline".
        valid = QString::fromLatin1(rule->choices).split(QLatin1Char('|')).contains(value);
        break;
    case Kind::IPv4:
        valid = isUnicastAddress(value);
        break;
    case Kind::Mask:
        valid = isNetMask(value);
        break;
    case Kind::Host:
        valid = isUnicastAddress(value) || isHostName(value);
        break;
    // Leaves valid false. The list rules are read-only, so a write to one has already been
    // answered above.
    case Kind::List:
        break;
    }
    if (!valid)
        return QStringLiteral("set failed: invalid value");
    // Numbers are stored in their shortest form, so "0050" is kept and read back as 50.
    params.insert(name, rule->kind == Kind::Int ? QString::number(number) : value);
    return QStringLiteral("set success");
}

// Goes past the rules of writeParam(), so it can set read-only parameters and values out of range.
// A changed eParam_NDIEncMode reaches the encoder flags only when boot() runs afterwards.
bool SimDevice::applyKey(const QString &key, const QString &value, QString *error)
{
    static const QHash<QString, QString> identity = {
        { QStringLiteral("name"), QStringLiteral("eParam_DeviceName") },
        { QStringLiteral("fw"), QStringLiteral("eParam_FirmVersion") },
        { QStringLiteral("hw"), QStringLiteral("eParam_HardVersion") },
        { QStringLiteral("sdk"), QStringLiteral("eParam_SdkVersion") },
        { QStringLiteral("mac"), QStringLiteral("eParam_MACAddress") },
        { QStringLiteral("disk"), QStringLiteral("eParam_DiskSpace") },
    };
    if (identity.contains(key)) {
        params.insert(identity.value(key), value);
        return true;
    }
    if (key == QLatin1String("numbers")) {
        // Only the exact word "text" turns this on; any other value turns it off.
        numbersAsText = value == QLatin1String("text");
        return true;
    }
    // List parameters are refused because readValue() would not look at a stored value for them.
    if (isKnownParam(key) && !isListParam(key)) {
        params.insert(key, value);
        return true;
    }
    *error = QStringLiteral("unknown key \"%1\"").arg(key);
    return false;
}

// At most one encoder comes up: mode "1" starts ndiEnc, "0" starts hxEnc, and any other text
// leaves both off. The parameters and the records are kept.
void SimDevice::boot()
{
    const QString mode = params.value(QStringLiteral("eParam_NDIEncMode"));
    ndiEnc = mode == QLatin1String("1");
    hxEnc = mode == QLatin1String("0");
    hxDec = false;
    decodeSource.clear();
    streaming = false;
    streamUrl.clear();
    pullUrl.clear();
    bootDhcp = params.value(QStringLiteral("eParam_DHCP"));
}

// Channel 0 reports the encoding side and any other number the media side. Numbers stay JSON
// numbers here even when numbersAsText is set.
QJsonObject SimDevice::statusJson(int channel, qint64 nowMs) const
{
    QJsonObject status;
    status.insert(QStringLiteral("device"), params.value(QStringLiteral("eParam_DeviceName")));
    status.insert(QStringLiteral("time_ms"), nowMs);
    if (channel == 0) {
        // One number carries two facts: 1 is HX2 with H.264, 2 is HX2 with H.265, 3 is HX3 with
        // H.264 and 4 is HX3 with H.265.
        const int format = params.value(QStringLiteral("eParam_NDIHXFormat")).toInt();
        status.insert(QStringLiteral("channel"), QStringLiteral("stream"));
        status.insert(QStringLiteral("ndienc"), ndiEnc ? 1 : 0);
        status.insert(QStringLiteral("hxenc"), hxEnc ? 1 : 0);
        status.insert(QStringLiteral("hx"), format >= 3 ? QStringLiteral("HX3") : QStringLiteral("HX2"));
        status.insert(QStringLiteral("codec"), format % 2 ? QStringLiteral("H.264") : QStringLiteral("H.265"));
        status.insert(QStringLiteral("video"), QStringLiteral("1920x1080p60"));
        status.insert(QStringLiteral("bitrate_kbps"),
            ndiEnc || hxEnc ? params.value(QStringLiteral("eParam_NDIHXBitRate")).toInt() : 0);
        status.insert(QStringLiteral("streaming"), streaming ? 1 : 0);
        status.insert(QStringLiteral("record"), recording ? 1 : 0);
        // The clock is read only during a recording, because elapsed() on a timer that was never
        // started is undefined.
        if (recording) {
            status.insert(QStringLiteral("record_ms"), recordClock.elapsed());
            status.insert(QStringLiteral("record_file"), recordName);
        }
    } else {
        status.insert(QStringLiteral("channel"), QStringLiteral("media"));
        status.insert(QStringLiteral("hxdec"), hxDec ? 1 : 0);
        status.insert(QStringLiteral("decode_source"), decodeSource);
        status.insert(QStringLiteral("stream_url"), streamUrl);
        status.insert(QStringLiteral("sdi_volume"), params.value(QStringLiteral("eParam_SDIVolume")).toInt());
        status.insert(QStringLiteral("linein_volume"), params.value(QStringLiteral("eParam_LineinVolume")).toInt());
        status.insert(QStringLiteral("disk_mb"), params.value(QStringLiteral("eParam_DiskSpace")).toInt());
        status.insert(QStringLiteral("records"), records.size());
    }
    return status;
}

QByteArray SimDevice::wrongTypes(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return json;
    QJsonObject out;
    const QJsonObject in = doc.object();
    // Only top-level values change type; whatever is nested moves along inside its wrapper.
    // {"value":5} becomes {"value":"5"}, and a null becomes false.
    for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
        const QJsonValue v = it.value();
        if (v.isString())
            out.insert(it.key(), QJsonArray { v });
        else if (v.isDouble())
            out.insert(it.key(), QString::number(v.toDouble()));
        else if (v.isArray())
            out.insert(it.key(), QJsonObject { { QStringLiteral("list"), v } });
        else if (v.isObject())
            out.insert(it.key(), QJsonArray { v });
        else if (v.isBool())
            out.insert(it.key(), v.toBool() ? 1 : 0);
        else
            out.insert(it.key(), false);
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

QByteArray SimDevice::padded(const QByteArray &json, int bytes)
{
    QJsonDocument doc = QJsonDocument::fromJson(json);
    // A target of 0, the default of oversizeBytes, always ends here and leaves the reply as it
    // was.
    if (!doc.isObject() || json.size() >= bytes)
        return json;
    QJsonObject object = doc.object();
    // The filler covers the whole shortfall and the key comes on top, so the result overshoots.
    // The 7 bytes {"a":1} with a target of 20 get 13 letters plus 13 bytes of key and punctuation,
    // 33 in all.
    object.insert(QStringLiteral("padding"), QString(bytes - json.size(), QLatin1Char('x')));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
