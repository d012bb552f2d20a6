#pragma once

#include <QString>

// Builds and creates <root>/Corvane/<subPath>/ level by level and returns it ending in "/".
// The root is APPDATA (every "\" turned into "/") when that variable is set, else the XDG data
// home, so an unset APPDATA never means the file-system root. Safe to call from any thread.
QString corvaneUserDir(const QString &subPath);

// The per-user root the folders above live in: APPDATA ("\" turned into "/") or the XDG data
// home, without a trailing "/". Not created.
QString perUserRoot();
