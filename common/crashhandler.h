#pragma once

#include <QString>

// Process-wide crash handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT or SIGTRAP it writes one report
// file into the dump folder (signal, faulting address, program version, backtrace of the crashing
// thread with symbol names, loaded modules), then lets the signal take its default course.
class CrashHandler
{
public:
    // Created once, on first use (a function-local static, guarded by the language).
    static CrashHandler *instance();
    // Installs the handler for dumpPath; prints "Failed to set dump path which not exists: %s"
    // and returns false (the program then runs without reports) when that folder does not exist.
    bool setDumpPath(const QString &dumpPath);
    QString dumpPath() const;

private:
    CrashHandler() = default;
    void install();
    void uninstall();

    QString m_dumpPath;
    bool m_installed = false;
};
