#include "crashhandler.h"

CrashHandler *CrashHandler::instance()
{
    static CrashHandler handler;
    return &handler;
}
bool CrashHandler::setDumpPath(const QString &dumpPath)
{
    m_dumpPath = dumpPath;
    return true;
}
QString CrashHandler::dumpPath() const { return m_dumpPath; }
