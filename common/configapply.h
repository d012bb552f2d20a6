#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

#include "configfile.h"
#include "configvalues.h"

// Applying settings to devices, for the window's configuration files and for the command line: the
// preview (what each device would change, from values read just before), the writes of a save (each
// judged by "set success") and the save's restart rule afterwards. Texts are the callers'.
namespace ConfigApply {

struct Plan
{
    QString ip;
    QMap<QString, QString> current; // the values read for the preview
    QList<ConfigFile::Change> changes; // what is written, in writing order
    bool readable = true; // every value needed was read
    // Address settings go only to the device a file was saved from (same MAC address): two devices
    // must never end up with one static address.
    bool withAddress = false;
    QString addressNote; // why the file's address settings are left out on this device, if they are
    QStringList written;
    QStringList failed;
};

// Reads a device's settings as a file: the values a save writes (eParam_HDMIMode always 1) and the
// audio levels, with its name, firmware and MAC address. False with *missing (the parameters it did
// not answer) or *problem (a value outside the file's rules).
bool readFile(const QString &ip, ConfigFile::File *file, QStringList *missing, QString *problem);

// Reads the file's applicable values from every device and computes what it changes on each;
// with `withAddress` (one device named) the address settings too, where the device is the file's own.
QList<Plan> preview(const ConfigFile::File &file, const QStringList &ips, bool withAddress);
// The plan for a set of values that are all written, changed or not (a save sends every value);
// `current` holds the device's values read before, address settings included.
Plan everyValue(const QString &ip, const QMap<QString, QString> &values, const QMap<QString, QString> &current);

// True when the file holds address settings that this application leaves out.
bool addressLeftOut(const ConfigFile::File &file, bool withAddress);

// Writes the changes of every readable plan; fills `written` and `failed`. `progress(done, total)`
// follows the devices.
void write(QList<Plan> &plans, const std::function<void(int, int)> &progress, const QString &logFunction);

// The save's restart rule for a plan after its writes: only when address settings were applied (to
// this plan's device) and
// every write succeeded, with the values read for the preview as the stored ones.
ConfigValues::Restart restartFor(const QMap<QString, QString> &values, const Plan &plan, bool withAddress);
// The command of a restart (empty for none).
QStringList restartCommand(const QString &ip, ConfigValues::Restart restart);

} // namespace ConfigApply
