#pragma once

#include <QString>

// Composes an operation-log line from its message and source location and hands it to the log.
void logOperateLine(
    const QString &fileTag, const QString &message, const QString &sourcePath, int line, const QString &function);
