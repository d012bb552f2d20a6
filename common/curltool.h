#pragma once

#include <QString>

// The curl tool that every device write, control action, upload and media download runs.
namespace CurlTool {
// Full path of `curl` found by the system's program search (PATH); empty when there is none.
QString program();
} // namespace CurlTool
