// The command-line splitter and the placeholder filling that build every curl argument list: a value
// filled into a piece never splits it and is never searched for further placeholders.
#include "deviceapi.h"
#include "fuzzsupport.h"

using namespace DeviceApi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> f = Fuzz::fields(data, size, 3);
    const QString line = QString::fromUtf8(f.at(0));
    const QString a = QString::fromUtf8(f.at(1));
    const QString b = QString::fromUtf8(f.at(2));

    // Any line: the pieces hold no blank outside quotes and no quote at all.
    const QStringList pieces = splitCommandLine(line);
    for (const QString &piece : pieces)
        FUZZ_CHECK(!piece.contains(QLatin1Char('"')));
    if (!line.contains(QLatin1Char('"')))
        FUZZ_CHECK(pieces == line.split(QLatin1Char(' '), Qt::SkipEmptyParts));

    // Round trip: pieces without quotes, each put in quotes and joined by blanks, split back unchanged.
    QStringList original = pieces;
    for (QString &piece : original)
        piece.remove(QLatin1Char('"'));
    QStringList quotedPieces;
    for (const QString &piece : original)
        quotedPieces << QLatin1Char('"') + piece + QLatin1Char('"');
    FUZZ_CHECK(splitCommandLine(quotedPieces.join(QLatin1Char(' '))) == original);

    FUZZ_CHECK(fill(QStringLiteral("%1"), { a, b }) == a);
    FUZZ_CHECK(
        fill(QStringLiteral("<%2|%1>"), { a, b }) == QLatin1Char('<') + b + QLatin1Char('|') + a + QLatin1Char('>'));
    FUZZ_CHECK(fill(line, {}) == line);

    const QStringList built = buildPieces(QStringLiteral("curl -d \"%1\" -X POST %2"), { a, b });
    FUZZ_CHECK(built
        == (QStringList {
            QStringLiteral("curl"), QStringLiteral("-d"), a, QStringLiteral("-X"), QStringLiteral("POST"), b }));
    FUZZ_CHECK(commandLine(built.mid(1)) == built.join(QLatin1Char(' ')));

    // The window's log line of a command and the literal it came from agree on the program.
    FUZZ_CHECK(
        commandLine(configWrite(Param::eParam_NTPServer, a, b)).startsWith(curlProgramName() + QLatin1Char(' ')));
    return 0;
}
