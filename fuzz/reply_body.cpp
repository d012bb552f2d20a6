// A reply body of the HTTP engine, as the reply dispatcher routes it and the information, configuration
// and snapshot handlers read it. The first byte picks the request type the reply answers.
// libfuzzer: -detect_leaks=0 (Qt's JSON parser leaks on duplicate keys, see scripts/fuzz)
#include "configvalues.h"
#include "controlsequences.h"
#include "deviceapi.h"
#include "fuzzsupport.h"
#include "jsonutil.h"
#include "replyroute.h"

#include <QJsonDocument>

using namespace DeviceApi;

// Takes the first input byte as the request type and the rest as a UTF-8 body, then feeds that
// body to the JSON reader, the reply router and the value readers. The map parsed here is the
// reference: the router's plan and the parameter reply must agree with it. The value readers are
// held to fixed ranges or names, whatever text arrives. A broken rule aborts the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no type byte, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    const QString mac = QStringLiteral("00:11:22:33:44:55");
    const QString types[] = { RequestType::findDevice, RequestType::findDevice_webui, RequestType::getDeviceinfo,
        RequestType::getConfigDeviceinfo, RequestType::saveConfig + mac, RequestType::getDeviceRecordList,
        RequestType::toupgrade, RequestType::toupgrademirel, RequestType::refresh };
    // The modulo keeps each byte in range: with nine entries, byte 13 picks index 4, the save type
    // with the MAC appended. ConfigSnapshot must hand that MAC back.
    const QString type = types[data[0] % (sizeof(types) / sizeof(types[0]))];
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QString ip = QStringLiteral("10.77.0.2");

    const QVariantMap json = jsonToMap(body);
    // Checked one way only, because the valid object {} gives an empty map too.
    FUZZ_CHECK(json.isEmpty() || QJsonDocument::fromJson(body.toUtf8()).isObject());

    const ReplyRoute::Plan p
        = ReplyRoute::plan({ { "type", type }, { "id", 1 }, { "deviceip", ip }, { "body", body } });
    FUZZ_CHECK(p.ip == ip && p.body == body);
    switch (p.route) {
    case ReplyRoute::FindDevice:
        FUZZ_CHECK(p.call);
        // A missing value, or a list in its place, reads as empty text and must leave the model
        // empty.
        FUZZ_CHECK(p.model == (json.value(Key::value).toString().isEmpty() ? QString() : mirelModel()));
        break;
    case ReplyRoute::FindDeviceWebui:
        FUZZ_CHECK(p.call && p.model == modelFromDashboard(body));
        break;
    case ReplyRoute::DeviceInfo:
    case ReplyRoute::ConfigInfo:
    case ReplyRoute::RecordList:
        // A one-byte input gives an empty body, which must not lead to a call.
        FUZZ_CHECK(p.call == !body.isEmpty());
        break;
    case ReplyRoute::ConfigSnapshot:
        FUZZ_CHECK(p.call && p.mac == mac);
        break;
    case ReplyRoute::AppUpdate:
    case ReplyRoute::FirmwareUpdate:
        FUZZ_CHECK(p.call);
        break;
    case ReplyRoute::Ignored:
        // Of the types above, only refresh may end without a handler.
        FUZZ_CHECK(!p.call && type == RequestType::refresh);
        break;
    }

    // What the information, configuration and snapshot handlers take from the body.
    const ConfigValues::ParamReply reply = ConfigValues::paramReply(body);
    FUZZ_CHECK(reply.param == json.value(Key::param_name).toString());
    if (json.isEmpty())
        FUZZ_CHECK(reply.param.isEmpty() && reply.value.isEmpty());
    const QString param = reply.param;
    const QString value = reply.value;
    // Something may follow the value, but the value itself must come first and unchanged.
    if (ConfigValues::infoTitle(param))
        FUZZ_CHECK(ConfigValues::infoContent(param, value).startsWith(value));
    const int quality = ConfigValues::qualityIndex(value);
    FUZZ_CHECK(quality >= -1 && quality <= 4);
    const int mbps = ConfigValues::bitRateMbps(value);
    FUZZ_CHECK(mbps >= 0 && mbps <= 120);
    const int flag = ConfigValues::binaryFlag(value);
    FUZZ_CHECK(flag >= -1 && flag <= 1);
    const QString profile = ConfigValues::profileButton(value);
    FUZZ_CHECK(
        profile == QLatin1String("baseline") || profile == QLatin1String("main") || profile == QLatin1String("high"));
    const QString rate = ConfigValues::controlRateButton(value);
    FUZZ_CHECK(rate == QLatin1String("VBR") || rate == QLatin1String("CBR") || rate == QLatin1String("CVBR"));
    const ConfigValues::EncodingChecks checks = ConfigValues::encodingChecks(value, value);
    // Only empty text counts as invalid; unknown text is still valid, but may tick at most one of
    // the three formats.
    FUZZ_CHECK(checks.valid == !value.isEmpty());
    FUZZ_CHECK(int(checks.hb) + int(checks.hx2) + int(checks.hx3) <= 1);
    (void)value.toInt();

    // A decode list kept on the device's Item is read back from its JSON text.
    for (const QString &name :
        ControlSequences::decodeEntryNames(jsonToMap(QStringLiteral("{\"value\":%1}").arg(value)).value(Key::value)))
        FUZZ_CHECK(name.endsWith(QLatin1Char(')')));
    return 0;
}
