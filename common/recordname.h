#pragma once

#include <QString>

// Names of recordings, which come from the device: outside input.
namespace RecordName {

// The name as a file name: its last path component; empty for an empty name, "." and "..".
QString fileName(const QString &name);

// The download target for `name` in `folder` (which ends with "/"): folder + name, or, while that
// file or its partial download exists, "base (1).ext", "base (2).ext", ... as browsers do.
// Empty when the name is no file name.
QString freeTarget(const QString &folder, const QString &name);

// Where a download is written until it is complete: next to the target, so the rename stays in
// one file system.
QString partialPath(const QString &target);

// Whether the player's address `url` plays the recording `name` of the device at `ip`: its media
// address, the name percent-encoded or as it is, and nothing longer or shorter. An empty name
// plays nowhere.
bool playsAt(const QString &url, const QString &ip, const QString &name);

} // namespace RecordName
