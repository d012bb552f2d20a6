// libfuzzer: -detect_leaks=0 (Qt's JSON parser leaks on duplicate keys, see scripts/fuzz)
// A device settings file chosen by the user, read as "apply a configuration file" reads it: either
// refused with a reason, or every value it yields is valid for its setting, and the file the
// program would write from it reads back the same.
#include "configfile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    ConfigFile::File file;
    QString error;
    if (!ConfigFile::parse(bytes, &file, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!file.values.isEmpty());
    for (auto it = file.values.cbegin(); it != file.values.cend(); ++it) {
        FUZZ_CHECK(ConfigFile::params().contains(it.key()));
        FUZZ_CHECK(ConfigFile::checkValue(it.key(), it.value()).isEmpty());
        FUZZ_CHECK(ConfigFile::sameValue(it.key(), it.value(), it.value()));
    }

    ConfigFile::File again;
    FUZZ_CHECK(ConfigFile::parse(ConfigFile::write(file), &again, &error));
    FUZZ_CHECK(again.values == file.values);
    FUZZ_CHECK(again.model == file.model && again.name == file.name && again.mac == file.mac
        && again.firmware == file.firmware);

    // Applied to a device that has none of the values: every applicable setting changes, the
    // address settings only when asked for.
    for (const bool withAddress : { false, true }) {
        const QList<ConfigFile::Change> changes = ConfigFile::difference(file, {}, withAddress);
        FUZZ_CHECK(changes.size() == ConfigFile::applicableParams(file, withAddress).size());
        for (const ConfigFile::Change &c : changes) {
            FUZZ_CHECK(file.values.value(c.param) == c.to);
            FUZZ_CHECK(withAddress || !ConfigFile::addressParams().contains(c.param));
        }
        // Nothing changes on a device that already has them.
        FUZZ_CHECK(ConfigFile::difference(file, file.values, withAddress).isEmpty());
    }
    return 0;
}
