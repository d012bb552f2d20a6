/*
 * Compares the tails as text, not numbers; equal tails are not older.
 */
#include "firmwareversion.h"

bool FirmwareVersion::isOlder(const QString &firmVersion, const QString &otaFile)
{
    if (firmVersion.isEmpty() || otaFile.isEmpty())
        return false;
    return firmVersion.right(7).toUpper() < otaFile.right(7).toUpper();
}
