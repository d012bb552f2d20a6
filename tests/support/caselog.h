#pragma once

#include <QString>

// Keeps the debug lines of the running case (the program's log: every sweep, poll and reply) instead
// of passing them on to Qt Test, whose limit of 2000 messages counts for the whole run: a test that
// logs much would otherwise hide the messages of every later case, a failure's own among them.
// A case's last kKept lines are shown only when it failed; warnings and the rest always pass.
//
// Made in initTestCase (after Qt Test's own handler, before any LogCounter, which still counts
// every line); endCase() from cleanup().
class CaseLog
{
public:
    static constexpr int kKept = 300;

    CaseLog();
    ~CaseLog();
    CaseLog(const CaseLog &) = delete;
    CaseLog &operator=(const CaseLog &) = delete;

    // Shows the case's kept lines if it failed, then forgets them.
    void endCase();
};
