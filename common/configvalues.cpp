/*
 * Turns the device's text replies into form and panel values, and a filled form back into the
 * parameter writes of a save. A reply body first goes through paramReply(), which reduces it to a
 * name and a plain text; the small converters then map that text onto a spin box, button or check
 * state, with a fallback for texts they do not accept. For a save, staticAddressUsable() judges
 * the address fields, saveEntries() builds the writes and restartRule() compares new with stored
 * values. The functions keep no state between calls apart from constant tables, so the caller has
 * to hold the stored values.
 */
#include "configvalues.h"

#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QTime>
#include <QtGlobal>

#include <cmath>

#include "deviceapi.h"
#include "jsonutil.h"

namespace ConfigValues {

namespace Param = DeviceApi::Param;

const QList<InfoFact> &infoFacts()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. QT_TRANSLATE_NOOP only marks a title for extraction; the text here is still
    // untranslated.
    static const QList<InfoFact> facts = {
        { Param::eParam_DeviceName, QT_TRANSLATE_NOOP("Corvane", "设备名称") },
        { Param::eParam_FirmVersion, QT_TRANSLATE_NOOP("Corvane", "固件版本") },
        { Param::eParam_HardVersion, QT_TRANSLATE_NOOP("Corvane", "硬件版本") },
        { Param::eParam_SdkVersion, QT_TRANSLATE_NOOP("Corvane", "NDI SDK版本") },
        { Param::eParam_DiskSpace, QT_TRANSLATE_NOOP("Corvane", "剩余磁盘空间") },
        { Param::eParam_MACAddress, QT_TRANSLATE_NOOP("Corvane", "MAC地址") },
    };
    return facts;
}

QStringList otherDeviceInfoParams()
{
    return { Param::eParam_FirmVersion, Param::eParam_MACAddress };
}

const char *infoTitle(const QString &param)
{
    for (const InfoFact &fact : infoFacts()) {
        if (fact.param == param)
            return fact.title;
    }
    return nullptr;
}

QString infoContent(const QString &param, const QString &value)
{
    if (param == Param::eParam_DiskSpace)
        return value + QStringLiteral(" MB");
    return value;
}

ParamReply paramReply(const QString &body)
{
    const QVariantMap reply = jsonToMap(body);
    const QVariant value = reply.value(DeviceApi::Key::value);
    // QVariant::toString() gives an empty text for a list or map, so these are written out as JSON
    // instead: a list of A and B becomes ["A","B"].
    if (value.type() == QVariant::List || value.type() == QVariant::Map)
        return { reply.value(DeviceApi::Key::param_name).toString(),
            QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact)) };
    return { reply.value(DeviceApi::Key::param_name).toString(), value.toString() };
}

QStringList configParams(bool withDecodeList)
{
    QStringList params = {
        Param::eParam_NDIHXFormat,
        Param::eParam_NDIEncMode,
        Param::eParam_NDIHXQuality,
        Param::eParam_HXEncProfile,
        Param::eParam_HXControlRate,
        Param::eParam_NDIName,
        Param::eParam_DHCP,
        Param::eParam_IPAddress,
        Param::eParam_NetMask,
        Param::eParam_NTPServer,
        Param::eParam_NDIHDR,
        Param::eParam_NDIHXGopLength,
        Param::eParam_NDIHXBitRate,
        Param::eParam_SDIVolume,
        Param::eParam_LineinVolume,
        Param::eParam_LineinDelay,
    };
    if (withDecodeList)
        params << Param::eParam_NDIDecodeList;
    return params;
}

int bitRateMbps(const QString &kbps)
{
    // Replies come as JSON numbers or strings; a fractional or non-numeric text must not wrap around.
    const double mbps = kbps.trimmed().toDouble() / 1000.0;
    // Written as a negation so that NaN, which fails every comparison, also ends up as 0.
    if (!(mbps > 0))
        return 0;
    // The cap is tested on the double, so an infinite or huge value never reaches the cast. The
    // cast drops the fraction: "8500" gives 8.5 and then 8, which bitRateKbps() would write back
    // as "8000".
    return mbps >= 120 ? 120 : int(mbps);
}

QString bitRateKbps(int mbps)
{
    // Widened before multiplying, so a large int cannot overflow.
    return QString::number(qint64(mbps) * 1000);
}

int qualityIndex(const QString &value)
{
    bool ok = false;
    const int q = value.trimmed().toInt(&ok);
    // toInt() returns 0 on failure, which is a valid index here, so ok has to be tested too.
    return ok && q >= 0 && q <= 4 ? q : -1;
}

QString profileButton(const QString &value)
{
    if (value == QLatin1String("baseline") || value == QLatin1String("main"))
        return value;
    // The comparison is case-sensitive, so "Main" and an empty text also end up here.
    return QStringLiteral("high");
}

QString controlRateButton(const QString &value)
{
    if (value == QLatin1String("VBR") || value == QLatin1String("CBR"))
        return value;
    return QStringLiteral("CVBR");
}

int binaryFlag(const QString &value)
{
    bool ok = false;
    const int v = value.trimmed().toInt(&ok);
    // "1" gives 1, while "2" and "true" give -1; without ok, "true" would read as 0.
    return ok && (v == 0 || v == 1) ? v : -1;
}

EncodingChecks encodingChecks(const QString &encMode, const QString &hxFormat)
{
    EncodingChecks checks;
    if (encMode.isEmpty() || hxFormat.isEmpty())
        return checks;
    checks.valid = true;
    const int mode = encMode.trimmed().toInt();
    const int format = hxFormat.trimmed().toInt();
    if (mode == 1) {
        checks.hb = true;
    } else if (mode == 0) {
        // Formats 1 and 2 belong to HX2, higher ones to HX3. Mode 0 with format 3 therefore checks
        // HX3 and, 3 being odd, H264.
        checks.hx2 = format <= 2;
        checks.hx3 = !checks.hx2;
    }
    // The odd formats are the H.264 ones, as in hxFormat() of the control sequences. This is set
    // whatever the mode, so the codec buttons follow the format even while HB is on.
    checks.h264 = format % 2 != 0;
    return checks;
}

QList<Entry> saveEntries(const SaveForm &form)
{
    // A map keeps its keys in ascending order, which is the order the device has always been written in.
    QMap<QString, QString> values;
    values.insert(Param::eParam_NDIName, form.ndiName);
    // An unset choice (-1 or an empty text) leaves its parameter out of the save, so the device
    // receives no write for it.
    if (form.quality >= 0 && form.quality <= 4)
        values.insert(Param::eParam_NDIHXQuality, QString::number(form.quality));
    if (!form.profile.isEmpty())
        values.insert(Param::eParam_HXEncProfile, form.profile);
    if (!form.controlRate.isEmpty())
        values.insert(Param::eParam_HXControlRate, form.controlRate);
    values.insert(Param::eParam_NDIHXGopLength, QString::number(form.gopLength));
    values.insert(Param::eParam_NDIHXBitRate, bitRateKbps(form.bitRateMbps));
    values.insert(Param::eParam_DHCP, form.dhcp ? QStringLiteral("1") : QStringLiteral("0"));
    values.insert(Param::eParam_IPAddress, form.ipAddress);
    values.insert(Param::eParam_NetMask, form.netMask);
    values.insert(Param::eParam_NTPServer, form.ntpServer);
    // Written with every save, independent of the form; it is the same value the control sequences
    // use for encoding.
    values.insert(Param::eParam_HDMIMode, QStringLiteral("1"));
    if (form.hdr == 0 || form.hdr == 1)
        values.insert(Param::eParam_NDIHDR, QString::number(form.hdr));

    QList<Entry> entries;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        entries.append({ it.key(), it.value() });
    return entries;
}

bool isDottedIPv4(const QString &text)
{
    // Anchored to the very end: "$" alone would take a last line break too.
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})")));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (m.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

bool staticAddressUsable(bool dhcp, const QString &ipAddress, const QString &netMask)
{
    return dhcp || (isDottedIPv4(ipAddress) && isDottedIPv4(netMask));
}

Restart restartRule(const QString &newDhcp, const QString &storedDhcp, const QString &newIp, const QString &storedIp,
    const QString &newMask, const QString &storedMask)
{
    // Tested first, so a save that changes both DHCP and the address asks for a reboot, not the
    // lesser restart.
    if (newDhcp != storedDhcp)
        return Restart::Reboot;
    // Address and mask count only with DHCP off; with "1" on both sides, edited address texts give
    // None.
    if (newDhcp == QLatin1String("0") && (newIp != storedIp || newMask != storedMask))
        return Restart::Restart;
    return Restart::None;
}

QString recordTimeText(const QVariant &recordMs)
{
    constexpr qint64 day = 24 * 3600 * 1000;
    bool ok = false;
    qint64 ms = 0;
    // Qt's own rounding of a double to a whole number has no answer for one out of range.
    if (recordMs.userType() != QMetaType::Double && recordMs.userType() != QMetaType::Float)
        ms = recordMs.toLongLong(&ok);
    // Doubles and floats get here because ok was never set, and so do texts toLongLong() refuses,
    // such as "1500.5", which becomes 1500.
    if (!ok) {
        // "1e300", "inf" or "nan" is no running time; a cast would be undefined.
        const double d = recordMs.toDouble();
        // The bound lies just below the qint64 limit of about 9.22e18, so the cast stays in range.
        ms = std::isfinite(d) && std::abs(d) < 9.0e18 ? qint64(d) : 0;
    }
    // In C++ the remainder takes the sign of the dividend, so one day is added and the remainder
    // taken again to land in 0..day-1. -1000 becomes 86399000, shown as 23:59:59.000; 90061001
    // wraps to 3661001, shown as 01:01:01.001. The result also fits the int that addMSecs() takes.
    ms = ((ms % day) + day) % day;
    return QTime(0, 0).addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace ConfigValues
