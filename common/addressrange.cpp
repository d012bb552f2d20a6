/*
 * Turns operator input into inclusive ranges of IPv4 addresses held as 32-bit numbers, and expands
 * such ranges back into dotted strings. parse cuts the input into entries and hands them to
 * parseQuoting, which checks one entry and writes a normalised text. Stored texts come back
 * through parseEntry in addressesOf and fitsTotal and take the same checks again. The normalised
 * text is the key by which equal entries are recognised, so different spellings of one range must
 * give the same text.
 */
#include "addressrange.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

namespace AddressRange {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AddressRange", text);
}

// A dotted address with four decimal octets 0..255 (no leading signs, at most three digits each).
bool parseAddress(const QString &text, quint32 *out)
{
    // Empty parts are kept by split, so "10..2.3" still has four parts and fails on the empty one
    // below.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QString &part : parts) {
        // Three digits at most also keep toInt from overflowing. Leading zeros pass and are read
        // as decimal: "010" is 10.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const int octet = part.toInt();
        if (octet > 255)
            return false;
        value = (value << 8) | quint32(octet);
    }
    *out = value;
    return true;
}

QString addressText(quint32 a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xff).arg((a >> 8) & 0xff).arg(a & 0xff);
}

// Addresses never worth probing: "this network", loopback, multicast and the reserved block.
bool probeable(quint32 a)
{
    const quint32 top = a >> 24;
    return top != 0 && top != 127 && top < 224;
}

// The result is false in both cases, so that a caller can report and leave in one statement.
// `text` is the untranslated source string, looked up here; a null `error` drops the message.
bool fail(QString *error, const char *text, const QString &part)
{
    if (error)
        *error = tr(text).arg(part);
    return false;
}

} // namespace

// `text` is parsed; errors quote `shown`, the entry as the operator typed it.
static bool parseQuoting(const QString &text, const QString &shown, Entry *entry, QString *error);

bool parseEntry(const QString &raw, Entry *entry, QString *error)
{
    return parseQuoting(raw.trimmed(), raw.trimmed(), entry, error);
}

static bool parseQuoting(const QString &text, const QString &shown, Entry *entry, QString *error)
{
    const int slash = text.indexOf(QLatin1Char('/'));
    const int dash = text.indexOf(QLatin1Char('-'));
    quint32 first = 0, last = 0;
    if (slash >= 0) {
        quint32 base = 0;
        bool prefixOk = false;
        const QString prefixText = text.mid(slash + 1);
        const int prefix = prefixText.toInt(&prefixOk);
        if (!parseAddress(text.left(slash), &base))
            return fail(error, QT_TRANSLATE_NOOP("AddressRange", "无效的网络地址: %1"), shown);
        // toInt accepts a plus sign, so "+24" has to be refused separately.
        if (!prefixOk || prefixText.startsWith(QLatin1Char('+')) || prefix < 0 || prefix > 32)
            return fail(error, QT_TRANSLATE_NOOP("AddressRange", "无效的网络前缀: %1"), shown);
        if (prefix < 22)
            return fail(error, QT_TRANSLATE_NOOP("AddressRange", "网络太大(最大 /22, 1024 个地址): %1"), shown);
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        const quint32 network = base & mask;
        first = network;
        last = network | ~mask;
        // A /31 or /32 has no addresses to spare and keeps both ends; a /30 is left with two.
        if (prefix <= 30) {
            // Network and broadcast address are no devices.
            ++first;
            --last;
        }
        // One test covers the whole network: with a prefix of 22 or more, its addresses share the
        // top octet.
        if (!probeable(network))
            return fail(error, QT_TRANSLATE_NOOP("AddressRange", "不能探测的地址: %1"), shown);
        if (entry) {
            entry->text = QStringLiteral("%1/%2").arg(addressText(network)).arg(prefix);
            entry->first = first;
            entry->last = last;
        }
        return true;
    }
    if (dash >= 0) {
        const QString from = text.left(dash).trimmed();
        QString to = text.mid(dash + 1).trimmed();
        if (!parseAddress(from, &first))
            return fail(error, QT_TRANSLATE_NOOP("AddressRange", "无效的起始地址: %1"), shown);
        // "10.1.2.10-40": the end names only the last octet.
        if (!to.contains(QLatin1Char('.')))
            to = from.section(QLatin1Char('.'), 0, 2) + QLatin1Char('.') + to;
        if (!parseAddress(to, &last))
            return fail(error, QT_TRANSLATE_NOOP("AddressRange", "无效的结束地址: %1"), shown);
        if (last < first)
            return fail(error, QT_TRANSLATE_NOOP("AddressRange", "范围的结束地址小于起始地址: %1"), shown);
        if (quint64(last) - first + 1 > quint64(kMaxAddresses))
            return fail(error, QT_TRANSLATE_NOOP("AddressRange", "范围太大(最多 1024 个地址): %1"), shown);
        // Both ends are enough: a range this short cannot jump over a block that fills a whole top
        // octet.
        if (!probeable(first) || !probeable(last))
            return fail(error, QT_TRANSLATE_NOOP("AddressRange", "不能探测的地址: %1"), shown);
        if (entry) {
            entry->text
                = first == last ? addressText(first) : addressText(first) + QLatin1Char('-') + addressText(last);
            entry->first = first;
            entry->last = last;
        }
        return true;
    }
    if (!parseAddress(text, &first))
        return fail(error, QT_TRANSLATE_NOOP("AddressRange", "无效的地址: %1"), shown);
    if (!probeable(first))
        return fail(error, QT_TRANSLATE_NOOP("AddressRange", "不能探测的地址: %1"), shown);
    if (entry) {
        entry->text = addressText(first);
        entry->first = entry->last = first;
    }
    return true;
}

// All or nothing: one bad entry discards the good ones before it. Input with nothing but
// separators is an error too.
QList<Entry> parse(const QString &input, QString *error)
{
    // "10.1.2.10 - 10.1.2.40" is one range: blanks around dashes and slashes join the parts.
    static const QRegularExpression entryPattern(QStringLiteral("[^,;\\s]+(?:\\s*[-/]\\s*[^,;\\s]+)*"));
    static const QRegularExpression gaps(QStringLiteral("\\s*([-/])\\s*"));
    QStringList parts;
    for (auto it = entryPattern.globalMatch(input); it.hasNext();)
        parts << it.next().captured(0);
    QList<Entry> entries;
    QSet<QString> seen;
    if (parts.isEmpty()) {
        if (error)
            *error = QCoreApplication::translate("AddressRange", "请输入地址、地址范围或网络.");
        return {};
    }
    for (const QString &part : parts) {
        Entry entry;
        // The replacement works on a copy, because `part` must stay as typed for the error
        // message.
        if (!parseQuoting(QString(part).replace(gaps, QStringLiteral("\\1")), part, &entry, error))
            return {};
        // Only equal texts are dropped. Ranges that merely overlap both stay in the list.
        if (seen.contains(entry.text))
            continue;
        seen.insert(entry.text);
        entries << entry;
    }
    return entries;
}

QStringList addresses(const Entry &entry)
{
    QStringList list;
    if (entry.last < entry.first || entry.count() > kMaxAddresses)
        return list;
    // The counter is wider than the addresses: with `last` at 0xffffffff a 32-bit one would wrap
    // to 0 and never end the loop.
    for (quint64 a = entry.first; a <= entry.last; ++a)
        list << addressText(quint32(a));
    return list;
}

// Entries that no longer parse are skipped silently, as nobody is there to read an error.
QStringList addressesOf(const QStringList &entries)
{
    QStringList list;
    QSet<QString> seen;
    int counted = 0;
    for (const QString &text : entries) {
        Entry entry;
        if (!parseEntry(text, &entry, nullptr))
            continue;
        counted += entry.count();
        if (counted > kMaxTotalAddresses)
            break; // an entry that does not fit whole is left out
        for (const QString &ip : addresses(entry)) {
            if (!seen.contains(ip)) {
                seen.insert(ip);
                list << ip;
            }
        }
    }
    return list;
}

// Counts entries by normalised text, not by address, so ranges that overlap add their full counts.
// Stored texts that do not parse add nothing.
bool fitsTotal(const QStringList &stored, const QList<Entry> &added, QString *error)
{
    QSet<QString> texts;
    // 64 bits, so that a long list cannot overflow the sum.
    qint64 total = 0;
    for (const QString &text : stored) {
        Entry entry;
        if (parseEntry(text, &entry, nullptr) && !texts.contains(entry.text)) {
            texts.insert(entry.text);
            total += entry.count();
        }
    }
    for (const Entry &entry : added) {
        if (!texts.contains(entry.text)) {
            texts.insert(entry.text);
            total += entry.count();
        }
    }
    if (total <= kMaxTotalAddresses)
        return true;
    if (error)
        *error = tr("地址太多: 所有条目合计最多 %1 个地址(一个 /22), 现在是 %2 个.")
                     .arg(kMaxTotalAddresses)
                     .arg(total);
    return false;
}

} // namespace AddressRange
