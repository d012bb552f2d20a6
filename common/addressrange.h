#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Addresses the operator adds by hand because the sweep cannot reach them: single addresses
// ("10.1.2.3"), ranges ("10.1.2.10-10.1.2.40" or "10.1.2.10-40") and networks up to /22
// ("10.1.4.0/24", network and broadcast address left out).
namespace AddressRange {

// No entry ever stands for more addresses than this.
constexpr int kMaxAddresses = 1024;

struct Entry
{
    QString text; // normalised: "10.1.2.3", "10.1.2.10-10.1.2.40", "10.1.4.0/24"
    quint32 first = 0;
    quint32 last = 0; // inclusive
    int count() const { return int(last - first + 1); }
};

// Entries of one input, separated by commas, semicolons or white space; duplicates kept once.
// On a bad entry: no entries and *error names the bad part (translated, context "AddressRange").
QList<Entry> parse(const QString &input, QString *error);
// One stored entry; false when it no longer parses.
bool parseEntry(const QString &text, Entry *entry, QString *error);
// The entry's addresses in ascending order.
QStringList addresses(const Entry &entry);

// All entries together stand for no more addresses than this (one /22): what the probes of so
// many addresses hold open must stay within a desktop's usual limit of open files.
constexpr int kMaxTotalAddresses = 1024;
// The addresses of the stored entries, in order, each once, ending where the total is reached.
QStringList addressesOf(const QStringList &entries);
// False with *error (translated) when `added` and the `stored` entries (the same ones counted once)
// stand for more than kMaxTotalAddresses addresses.
bool fitsTotal(const QStringList &stored, const QList<Entry> &added, QString *error);

} // namespace AddressRange
