#pragma once

#include <QString>

// Process-wide crash handler: on a fatal signal it writes one report file into the dump folder.
class CrashHandler
{
public:
    static CrashHandler *instance();
    // Installs the handler for dumpPath; prints "Failed to set dump path which not exists: %s"
    // and returns false when that folder does not exist.
    bool setDumpPath(const QString &dumpPath);
    QString dumpPath() const;

private:
    CrashHandler() = default;
    QString m_dumpPath;
};
