#pragma once

#include <QStringList>

// The operator's own settings, in the one settings file of the program
// (QSettings "Corvane"/"Corvane": ~/.config/Corvane/Corvane.conf). Read in one place, written
// when changed; a missing or unusable value takes its default from here.
struct FleetSettings
{
    QStringList addressEntries; // "devices by address", normalised entries
    int offlineSeconds = 15; // a device offline this long raises a notice
    int restartGraceSeconds = 180; // how long a device restarted from here may stay away quietly

    static FleetSettings load();
    // Stores the entries when they differ from the stored ones.
    static void saveAddressEntries(const QStringList &entries);
};
