// The standard output of an fping run, arriving in chunks of any size, cut into addresses by the
// scanner, and the sweep rules fed with whatever those lines hold. The first byte sets the chunk size.
#include "configvalues.h"
#include "fuzzsupport.h"
#include "lansweep.h"

#include <QHostAddress>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int chunk = 1 + data[0] % 64;
    const QByteArray output(reinterpret_cast<const char *>(data + 1), int(size - 1));

    QByteArray pending;
    QStringList lines;
    QString joined;
    auto take = [&](const QByteArray &piece, bool atEnd) {
        const QStringList batch = LanSweep::takeLines(pending, piece, atEnd);
        FUZZ_CHECK(!pending.contains('\n'));
        // Every batch but a flushed rest ends at a line break.
        FUZZ_CHECK(batch.isEmpty() || atEnd || batch.last().isEmpty());
        joined += batch.join(QLatin1Char('\n'));
        lines += batch;
    };
    for (int at = 0; at < output.size(); at += chunk)
        take(output.mid(at, chunk), false);
    take(QByteArray(), true);
    FUZZ_CHECK(pending.isEmpty());
    // Nothing lost, nothing split: the batches put together give the output back.
    FUZZ_CHECK(joined == QString::fromLocal8Bit(output.constData(), output.size()));

    QList<QHostAddress> hosts;
    // Walking a chain is the costly part: the first lines of an input show every shape of it, and
    // many lines per input would only slow the search down.
    for (const QString &line : lines.mid(0, 8)) {
        hosts << QHostAddress(line);
        const QList<QVariantMap> sweeps = LanSweep::sweepsFor(line);
        FUZZ_CHECK(sweeps.isEmpty() || sweeps.size() == 1 || sweeps.size() == 4);
        for (QVariantMap sweep : sweeps) {
            // A chain comes back to its first network within 64 runs.
            bool wrapped = false;
            for (int run = 0; run < 65 && !wrapped; ++run) {
                const QStringList args = LanSweep::sweepArguments(sweep);
                FUZZ_CHECK(args.size() == 7 && args.at(5) == QLatin1String("-g"));
                FUZZ_CHECK(args.last().endsWith(QLatin1String(".0/24")));
                FUZZ_CHECK(ConfigValues::isDottedIPv4(args.last().chopped(3)));
                sweep = LanSweep::nextSweep(sweep, &wrapped);
            }
            FUZZ_CHECK(wrapped);
        }
    }
    for (const QString &local : LanSweep::localAddresses(hosts))
        FUZZ_CHECK(!QHostAddress(local).isLoopback());
    const QStringList refresh = LanSweep::refreshArguments(lines);
    FUZZ_CHECK(refresh.size() == lines.size() + 5 && refresh.mid(5) == lines);
    return 0;
}
