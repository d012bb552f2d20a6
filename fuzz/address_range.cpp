// Addresses the user types for "devices by address" (single addresses, ranges, networks up to /22),
// and the entries read back from the settings file: either refused with a reason, or entries that
// stand for at most 1024 probeable addresses each, written in a form that reads back the same.
#include "addressrange.h"
#include "fuzzsupport.h"

#include <QHostAddress>
#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QString error;
    const QList<AddressRange::Entry> entries = AddressRange::parse(input, &error);
    if (entries.isEmpty()) {
        FUZZ_CHECK(!error.isEmpty());
    }
    QSet<QString> texts;
    for (const AddressRange::Entry &e : entries) {
        FUZZ_CHECK(!texts.contains(e.text));
        texts.insert(e.text);
        FUZZ_CHECK(e.first <= e.last);
        FUZZ_CHECK(e.count() >= 1 && e.count() <= AddressRange::kMaxAddresses);

        AddressRange::Entry stored;
        FUZZ_CHECK(AddressRange::parseEntry(e.text, &stored, &error));
        FUZZ_CHECK(stored.text == e.text && stored.first == e.first && stored.last == e.last);

        const QStringList addresses = AddressRange::addresses(e);
        FUZZ_CHECK(addresses.size() == e.count());
        quint32 previous = 0;
        for (int i = 0; i < addresses.size(); ++i) {
            QHostAddress a;
            FUZZ_CHECK(a.setAddress(addresses.at(i)) && a.protocol() == QAbstractSocket::IPv4Protocol);
            const quint32 v = a.toIPv4Address();
            FUZZ_CHECK(i == 0 ? v == e.first : v == previous + 1);
            FUZZ_CHECK(!a.isLoopback() && !a.isMulticast() && (v >> 24) != 0 && (v >> 24) < 224);
            previous = v;
        }
    }
    // A stored entry that no longer parses is skipped, never probed: the same rules hold for it.
    AddressRange::Entry one;
    error.clear();
    if (AddressRange::parseEntry(input, &one, &error)) {
        FUZZ_CHECK(one.first <= one.last && one.count() <= AddressRange::kMaxAddresses);
        AddressRange::Entry again;
        FUZZ_CHECK(AddressRange::parseEntry(one.text, &again, nullptr) && again.text == one.text);
    } else {
        FUZZ_CHECK(!error.isEmpty());
    }
    return 0;
}
