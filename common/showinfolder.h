#pragma once

#include <QString>

// Shows a file in the desktop's file manager.
namespace ShowInFolder {

// Asks org.freedesktop.FileManager1 on the session bus to show the file selected; without a session
// bus, or when no file manager answers there, opens the file's folder with QDesktopServices.
// Returns at once; the answer is handled from the event loop.
void show(const QString &file);

} // namespace ShowInFolder
