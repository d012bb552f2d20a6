// The name of an NDI source as the network announces it (a DNS-SD service instance name, any UTF-8),
// taken apart into its SOURCE part and compared with the others and with the listed encoders.
#include "fuzzsupport.h"
#include "ndirules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString part = NdiRules::sourcePart(name);
    FUZZ_CHECK(name.contains(part));
    const QString key = NdiRules::nameKey(name);
    FUZZ_CHECK(key.size() <= name.size() * 3);

    NdiRules::Source source;
    source.name = name;
    source.address = QStringLiteral("10.77.0.2");
    NdiRules::Source other = source;
    other.address = QStringLiteral("10.77.0.3");
    NdiRules::Device device;
    device.ip = QStringLiteral("10.77.0.4");
    device.machine = name;
    device.ndiName = part;
    device.outputKnown = true;
    device.outputOn = true;
    const QVector<NdiRules::Row> rows = NdiRules::evaluate({ source, other }, { device }, 100000, 1);
    // The same name twice is a duplicate, whatever it holds.
    FUZZ_CHECK(rows.size() >= 2);
    FUZZ_CHECK((rows.at(0).marks & NdiRules::Duplicate) && rows.at(0).sameName == 2);
    FUZZ_CHECK(NdiRules::nameUsedBy(part, device.ip, { source }, {}).size() == (part.trimmed().isEmpty() ? 0 : 1));
    return 0;
}
