// Arguments of corvane-cli (device addresses, PARAM=VALUE settings, parameter names): whatever is
// accepted is a dotted address or a value within the rules of a configuration file, and the write it
// leads to carries the value, unchanged after form decoding, in one field of one curl argument.
#include "cliargs.h"
#include "configfile.h"
#include "configvalues.h"
#include "deviceapi.h"
#include "formcodec.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    QStringList args;
    for (const QByteArray &line : QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\x1f'))
        args << QString::fromUtf8(line);

    QStringList ips;
    if (CliArgs::parseAddresses(args, &ips, nullptr)) {
        for (const QString &ip : ips) {
            FUZZ_CHECK(ConfigValues::isDottedIPv4(ip));
            for (const QChar c : ip)
                FUZZ_CHECK(c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')));
        }
    }

    QMap<QString, QString> values;
    QString error;
    if (CliArgs::parseAssignments(args, &values, &error)) {
        FUZZ_CHECK(values.size() == args.size());
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            FUZZ_CHECK(ConfigFile::checkValue(it.key(), it.value()).isEmpty());
            // The two time limits, then -d BODY -X POST URL.
            const QStringList write = DeviceApi::configWrite(it.key(), it.value(), QStringLiteral("10.77.0.2"));
            FUZZ_CHECK(write.size() == 9 && write.at(4) == QLatin1String("-d"));
            FUZZ_CHECK(write.at(8) == QLatin1String("http://10.77.0.2:8081/config?"));
            const FormCodec::Fields fields = FormCodec::decode(write.at(5).toUtf8());
            FUZZ_CHECK(fields.size() == 3);
            FUZZ_CHECK(FormCodec::value(fields, QStringLiteral("param_name")) == it.key());
            FUZZ_CHECK(FormCodec::value(fields, QStringLiteral("value")) == it.value());
        }
    } else {
        FUZZ_CHECK(!error.isEmpty());
    }

    QStringList params;
    if (CliArgs::parseParams(args, &params, nullptr)) {
        for (const QString &p : params)
            FUZZ_CHECK(CliArgs::readableParams().contains(p));
    }
    return 0;
}
