#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// What the NDI view says about the sources on the network and the listed devices, kept apart from
// the window and from the mDNS browser so the command line and the tests use the same rules.
namespace NdiRules {

// One announced NDI source, merged over the interfaces and protocols it was seen on.
struct Source
{
    QString name; // the full name "MACHINE (SOURCE)" as announced
    QString host; // the host its service record points at, e.g. "studio-pc.local"
    QString address; // the resolved address (IPv4 when there is one)
    int port = 0;
    QString interfaceName;
    qint64 appearedMs = 0; // when it was first seen, ms since the epoch
};

// A listed MIREL device as far as its NDI output goes.
struct Device
{
    QString ip;
    bool online = true;
    QString machine; // its device name, the MACHINE part of its source
    QString ndiName; // its configured NDI name, the SOURCE part
    bool outputKnown = false; // machine, ndiName and outputOn have been read
    bool outputOn = false;
    qint64 changedMs = 0; // last change of its output or its name seen here, ms since the epoch
};

enum Mark {
    NoMark = 0,
    Duplicate = 1, // another source announces the same name
    Unannounced = 2, // an encoder with NDI output on whose source is not on the network
    DeviceOffline = 4, // the source's device is offline in the list
};

// One row of the view: an announced source, or the source an encoder should announce and does not.
struct Row
{
    Source source;
    bool announced = true;
    QString device; // the address of the listed device it belongs to, empty for none
    int marks = NoMark;
    int sameName = 0; // with Duplicate: how many sources announce the name
};

// How long an encoder may go unannounced after its output or name changed, or after browsing began.
constexpr qint64 kGraceMs = 6000;

// "MACHINE (SOURCE)".
QString fullName(const QString &machine, const QString &source);
// The SOURCE part: the text inside the last top-level parentheses; the whole name when there are none.
QString sourcePart(const QString &fullName);
// Names that receivers take for the same: letters of either case, and mDNS's conflict
// renaming (" #2" after the closing parenthesis) left out.
QString nameKey(const QString &fullName);

// The view's rows: every source (with its device and marks), then one row per unannounced encoder.
// browsingSinceMs: when the browser began to list; no encoder is unannounced before the grace is
// over, nor while nothing is browsed (0).
QVector<Row> evaluate(const QVector<Source> &sources, const QVector<Device> &devices, qint64 nowMs,
    qint64 browsingSinceMs, qint64 graceMs = kGraceMs);

// The full names of the sources, other than those of the device at deviceIp, that already use the
// NDI name `typed` (compared as their SOURCE part, letters of either case, spaces at the ends left out).
QStringList nameUsedBy(const QString &typed, const QString &deviceIp, const QVector<Source> &sources,
    const QVector<Device> &devices);

// Whether a device's NDI output is on, from its eParam_NDIEncMode ("0" and "1" send, others do not).
bool outputOn(const QString &encMode);

// The one-line reasons of a row's marks, in mark order (translated, context "NdiRules").
QStringList reasons(const Row &row);
// Marks as words for the command line's JSON: "duplicate", "unannounced", "device-offline".
QStringList markNames(int marks);

} // namespace NdiRules

Q_DECLARE_METATYPE(NdiRules::Source)
