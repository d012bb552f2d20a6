// libfuzzer: -detect_leaks=0 (Qt's JSON parser leaks on duplicate keys, see scripts/fuzz)
// The record list a device sends (the "value" of an eParam_RecordList reply) as the storage area reads
// it: which names are shown as recordings, and where a download of each would be written.
#include "deviceapi.h"
#include "filekinds.h"
#include "fuzzsupport.h"
#include "jsonutil.h"
#include "recordname.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QVariantList names = jsonToMap(body).value(DeviceApi::Key::value).toList();
    // The folder holds no files, so the free target of a name is the name itself in it.
    static const QString folder = QDir::tempPath() + QStringLiteral("/corvane-fuzz-none/");
    int checked = 0;
    for (const QVariant &value : names) {
        if (++checked > 64) // the rules per name are the same; more names only slow the search
            break;
        const QString name = value.toString();
        (void)FileKinds::isVideo(name);
        const QString file = RecordName::fileName(name);
        FUZZ_CHECK(!file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char('\\')));
        FUZZ_CHECK(file != QLatin1String(".") && file != QLatin1String(".."));
        FUZZ_CHECK(name.endsWith(file));
        const QString target = RecordName::freeTarget(folder, name);
        FUZZ_CHECK(target.isEmpty() == file.isEmpty());
        if (!target.isEmpty()) {
            FUZZ_CHECK(target == folder + file);
            FUZZ_CHECK(RecordName::partialPath(target).startsWith(target));
        }
    }
    return 0;
}
