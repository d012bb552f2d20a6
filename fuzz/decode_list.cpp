// The decode source list a device sends ("value" of an eParam_NDIDecodeList reply), split into the
// names that are listed and chosen, and a chosen name sent back in the decode command.
// libfuzzer: -detect_leaks=0 (Qt's JSON parser leaks on duplicate keys, see scripts/fuzz)
#include "controlsequences.h"
#include "deviceapi.h"
#include "formcodec.h"
#include "fuzzsupport.h"
#include "jsonutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QVariant value = jsonToMap(body).value(DeviceApi::Key::value);
    const QStringList names = ControlSequences::decodeEntryNames(value);
    FUZZ_CHECK(names.size() == (value.type() == QVariant::List ? value.toList().size() : 0));

    // The command checks of the first entries show every shape; more would only slow the search.
    const QStringList entries = names.mid(0, 8) << body;
    for (const QString &entry : entries) {
        const QString name = ControlSequences::decodeEntryName(entry);
        FUZZ_CHECK(name.endsWith(QLatin1Char(')')));
        FUZZ_CHECK((entry + QLatin1Char(')')).startsWith(name));
        // The chosen name stays one argument and one form field of the decode command (a name holding
        // a lone surrogate from a JSON escape has no UTF-8 form to send; it only has to stay one field).
        const bool sendable = QString::fromUtf8(name.toUtf8()) == name;
        for (bool encoding : { false, true }) {
            const QList<QStringList> commands
                = ControlSequences::decodeOnCommands(QStringLiteral("10.77.0.2"), name, encoding);
            FUZZ_CHECK(!commands.isEmpty());
            const QStringList &decode = commands.last();
            // The two time limits, then -d and the body.
            FUZZ_CHECK(decode.size() == 9 && decode.at(4) == QLatin1String("-d"));
            const FormCodec::Fields fields = FormCodec::decode(decode.at(5).toUtf8());
            FUZZ_CHECK(FormCodec::value(fields, QStringLiteral("action")) == DeviceApi::ControlAction::hxdec_on);
            FUZZ_CHECK(fields.size() == 2);
            if (sendable)
                FUZZ_CHECK(FormCodec::value(fields, QStringLiteral("ndi_name"))
                    == QLatin1Char('\'') + name + QLatin1Char('\''));
        }
    }
    return 0;
}
