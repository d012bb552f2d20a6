// libfuzzer: -detect_leaks=0 (Qt's JSON parser leaks on duplicate keys, see scripts/fuzz)
// The two descriptors the update server sends, read as the update checks read them: the version
// compared with the own one, and the package name a download would be saved under.
#include "fuzzsupport.h"
#include "updatecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const UpdateCheck::AppUpdate app = UpdateCheck::appUpdate(body);
    const UpdateCheck::FirmwareUpdate firmware = UpdateCheck::firmwareUpdate(body);

    const QString own = UpdateCheck::ownVersion();
    // An order: never newer than itself, never both ways.
    FUZZ_CHECK(!UpdateCheck::isNewer(app.version, app.version));
    FUZZ_CHECK(!(UpdateCheck::isNewer(app.version, own) && UpdateCheck::isNewer(own, app.version)));

    for (const QString &url : { app.url, firmware.url }) {
        const QString name = UpdateCheck::packageName(url);
        // Only ever a file name inside the download folder.
        FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
        FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."));
        (void)UpdateCheck::baseName(name);
    }
    return 0;
}
