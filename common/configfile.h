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
// DHCP, address and mask: applied only to a single device.
QStringList addressParams();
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
