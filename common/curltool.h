#pragma once

#include <QString>
#include <QStringList>

class ChildProcess;
class QProcessEnvironment;

// The curl tool that every device write, control action, upload and media download runs.
namespace CurlTool {
// Full path of `curl` found by the system's program search (PATH); empty when there is none.
QString program();
// Starts `curl` with the arguments on the process (standard output read, standard error dropped);
// false, and nothing started, when the tool is missing. The child gets the program's environment
// without its proxy variables.
bool start(ChildProcess *process, const QStringList &arguments);
// `base` without http_proxy, https_proxy, all_proxy and no_proxy, in lower and upper case.
QProcessEnvironment directEnvironment(const QProcessEnvironment &base);
} // namespace CurlTool
