#pragma once

#include <QByteArray>
#include <QString>

// File names of downloads, which come from outside (the URL path, a Content-Disposition header).
namespace DownloadName {

// Only the last path component (after "/" or "\"); empty for an empty name, "." and "..", so a
// download can never land outside its folder.
QString safe(const QString &name);

// The name after "filename=" (case-sensitive) up to the next ";", trimmed, double quotes removed,
// then made safe; empty when the header has none.
QString fromContentDisposition(const QByteArray &header);

// savePath + base + suffix part ("." and the suffix, "." alone without one), or, while a file of
// that name exists, savePath + base + n + suffix part with n = 0, 1, 2, ...
QString firstFree(const QString &savePath, const QString &name);

} // namespace DownloadName
