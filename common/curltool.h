#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// The curl tool that every device write, control action, upload and media download runs.
namespace CurlTool {
// Full path of `curl` found by the system's program search (PATH); empty when there is none.
QString program();
// Starts `curl` with the arguments on the process (standard output read, standard error dropped);
// false, and nothing started, when the tool is missing.
bool start(QProcess *process, const QStringList &arguments);
} // namespace CurlTool
