#pragma once

#include <QString>

// Whether a device runs older firmware than the known package.
class FirmwareVersion
{
public:
    // Both non-empty, and the last 7 characters of the version, upper-cased, sort before
    // the last 7 characters of the package base name, upper-cased (character codes).
    static bool isOlder(const QString &firmVersion, const QString &otaFile);
};
