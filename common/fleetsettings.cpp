/*
 * Loads both number settings and the address list in one go, and writes back only the list. Both
 * ways open the same store with the same keys.
 */
#include "fleetsettings.h"

#include <QSettings>

namespace {

const QString kAddresses = QStringLiteral("fleet/addresses");
const QString kOfflineSeconds = QStringLiteral("fleet/offlineSeconds");
const QString kRestartGrace = QStringLiteral("fleet/restartGraceSeconds");

const QString kOrganisation = QStringLiteral("Corvane");
const QString kApplication = QStringLiteral("Corvane");

int seconds(const QSettings &s, const QString &key, int fallback, int max)
{
    bool ok = false;
    const int v = s.value(key, fallback).toInt(&ok);
    // Text that is no number, zero and negatives give the fallback, and so does a value above max:
    // with 86400, 86401 is refused, not clamped.
    return ok && v >= 1 && v <= max ? v : fallback;
}

} // namespace

FleetSettings FleetSettings::load()
{
    FleetSettings f;
    const QSettings s(kOrganisation, kApplication);
    f.addressEntries = s.value(kAddresses).toStringList();
    f.offlineSeconds = seconds(s, kOfflineSeconds, f.offlineSeconds, 24 * 3600);
    f.restartGraceSeconds = seconds(s, kRestartGrace, f.restartGraceSeconds, 24 * 3600);
    return f;
}

void FleetSettings::saveAddressEntries(const QStringList &entries)
{
    QSettings s(kOrganisation, kApplication);
    // An empty stored list reads the same as a missing key, so contains() decides whether there is
    // still a key to remove.
    if (s.value(kAddresses).toStringList() == entries && s.contains(kAddresses) == !entries.isEmpty())
        return;
    if (entries.isEmpty())
        s.remove(kAddresses);
    else
        s.setValue(kAddresses, entries);
    s.sync();
}
