#pragma once

#include <QString>

// The rules of the two update checks: the descriptors the update server gives, the application
// version comparison and where the packages go.
namespace UpdateCheck {

// The program's own version, as in the window title.
QString ownVersion();

// The request paths on the update server.
QString appDescriptorPath();
QString firmwareDescriptorPath();
// "https://HOST/PATH" for the host (or host:port) of CORVANE_UPDATE_HOST; empty when it is unset.
QString descriptorUrl(const QString &path);
QString updateHost();

// "latest-version" is newer than own: both split at "." keeping empty parts, three parts padded
// with "0", anything but four parts then is never newer; parts compare as decimal integers from
// the left (a part that is no number counts 0).
bool isNewer(const QString &latest, const QString &own);

struct AppUpdate
{
    QString version; // "updates" -> "linux" -> "latest-version"
    QString url; // "updates" -> "linux" -> "download-url"
};
AppUpdate appUpdate(const QString &body);

struct FirmwareUpdate
{
    QString md5; // "updates" -> "MD5"
    QString url; // "updates" -> "download-url"
};
FirmwareUpdate firmwareUpdate(const QString &body);

// The last "/"-separated part of the address (its query left out); empty when that is no usable
// file name (empty, "." or "..").
QString packageName(const QString &url);
// The file name up to its first ".", as stamped on the devices ("otaFile").
QString baseName(const QString &path);

// Lower-case hexadecimal digests of a file, read 1 MiB at a time; empty when it cannot be opened or a
// read of it fails (*error, when given, gets the file's error text).
QString fileMd5(const QString &path, QString *error = nullptr);
QString fileSha256(const QString &path, QString *error = nullptr);

// The record of a downloaded application package's SHA-256, kept beside it.
QString digestRecordPath(const QString &packagePath);
bool writeDigestRecord(const QString &packagePath);
// The package exists and its SHA-256 still equals the one recorded at download time.
bool digestRecordMatches(const QString &packagePath);

// Why the application package at `path` must not be handed to the updater, in the window's
// language; empty when it may. Checked right before the hand-off, after the user agreed: it must
// still be a Debian package (by name and by its ar header) with the digest recorded at download.
QString handOffRefusal(const QString &path);

// The updater installed beside the executable.
QString updaterProgram(const QString &appDir);
// Its arguments: the executable's name, the package, the own version.
QStringList updaterArguments(const QString &packagePath);

} // namespace UpdateCheck
