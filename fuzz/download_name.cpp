// File names that come from outside for a download: a Content-Disposition header and the last part of
// a URL path. Whatever they hold, the file lands in its folder.
#include "downloadname.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QUrl>

namespace {
void checkSafe(const QString &name)
{
    FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), int(size));

    const QString fromHeader = DownloadName::fromContentDisposition(raw);
    checkSafe(fromHeader);
    FUZZ_CHECK(fromHeader.isEmpty() || raw.contains("filename="));
    FUZZ_CHECK(!fromHeader.contains(QLatin1Char('"')) && !fromHeader.contains(QLatin1Char(';')));

    const QString text = QString::fromUtf8(raw);
    const QString plain = DownloadName::safe(text);
    checkSafe(plain);
    FUZZ_CHECK(text.endsWith(plain));
    FUZZ_CHECK(DownloadName::safe(plain) == plain);
    checkSafe(DownloadName::safe(QUrl(QStringLiteral("http://10.77.0.2:8081/media/") + text).path()));
    checkSafe(DownloadName::safe(QUrl::fromPercentEncoding(raw)));

    // The folder holds no files, so the first free name is the name itself with its suffix part.
    static const QString folder = QDir::tempPath() + QStringLiteral("/corvane-fuzz-none/");
    if (!fromHeader.isEmpty()) {
        const QString path = DownloadName::firstFree(folder, fromHeader);
        FUZZ_CHECK(path.startsWith(folder));
        checkSafe(path.mid(folder.size()));
    }
    return 0;
}
