// A firmware version a device reports and the base name of a firmware package, compared to tell
// whether the device needs the package.
#include "firmwareversion.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> f = Fuzz::fields(data, size, 2);
    const QString version = QString::fromUtf8(f.at(0));
    const QString package = QString::fromUtf8(f.at(1));

    const bool older = FirmwareVersion::isOlder(version, package);
    FUZZ_CHECK(!older || (!version.isEmpty() && !package.isEmpty()));
    // A strict order: never both ways, never against itself.
    FUZZ_CHECK(!(older && FirmwareVersion::isOlder(package, version)));
    FUZZ_CHECK(!FirmwareVersion::isOlder(version, version));
    // Only the last seven characters count, whatever comes before them.
    if (version.size() >= 7 && package.size() >= 7)
        FUZZ_CHECK(
            FirmwareVersion::isOlder(QStringLiteral("V") + version, QStringLiteral("mirel_") + package) == older);
    return 0;
}
