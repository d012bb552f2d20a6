#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A MIREL device's settings kept in a file, to give many devices the same settings: the values a
// configuration save writes and the three audio levels, with the device they came from.
namespace ConfigFile {

struct File
{
    QString model; // "MIREL"
    QString name; // eParam_DeviceName of the source device
    QString mac;
    QString firmware;
    QDateTime saved;
    QMap<QString, QString> values; // parameter -> value as the device stores it
};

// The settings a file holds, in writing order (ascending name, as the save sends them, then audio).
QStringList params();
// DHCP, address and mask: applied only to the device the file was saved from.
QStringList addressParams();
// True when the device with MAC address `mac` is the one `file` was saved from (case and the
// separators ":" and "-" aside); an unknown address on either side is no match.
bool isSourceDevice(const File &file, const QString &mac);
// For the preview: empty when the file's address settings go to the device with MAC address `mac`
// (or the file has none), else the translated note that they are left out for it.
QString addressNote(const File &file, const QString &mac);
// The parameters to read from a device for the difference; without the address ones unless asked.
QStringList applicableParams(const File &file, bool withAddress);

QByteArray write(const File &file);
// False with *error (translated, context "ConfigFile") naming what is wrong: not such a file, an
// unknown setting, or a value out of its range.
bool parse(const QByteArray &data, File *file, QString *error);
// Empty when `value` is a valid value of `param`, else the reason (translated).
QString checkValue(const QString &param, const QString &value);
// Equal as the device sees them (numbers by value, texts exactly).
bool sameValue(const QString &param, const QString &a, const QString &b);

struct Change
{
    QString param;
    QString from; // the device's value now
    QString to; // the file's value
};
// What applying `file` changes on a device whose values are `current`, in file order.
QList<Change> difference(const File &file, const QMap<QString, QString> &current, bool withAddress);

} // namespace ConfigFile
