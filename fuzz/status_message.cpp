// A text message of the device's Stream status channel, whose "record_ms" sets the recording time label.
// libfuzzer: -detect_leaks=0 (Qt's JSON parser leaks on duplicate keys, see scripts/fuzz)
#include "configvalues.h"
#include "deviceapi.h"
#include "fuzzsupport.h"
#include "jsonutil.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString message = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QVariant recordMs = jsonToMap(message).value(DeviceApi::Key::record_ms);
    const QString text = ConfigValues::recordTimeText(recordMs);
    static const QRegularExpression format(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}$"));
    FUZZ_CHECK(format.match(text).hasMatch());
    if (!recordMs.isValid())
        FUZZ_CHECK(text == QLatin1String("00:00:00.000"));
    return 0;
}
