#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Locations the build hands to every test and benchmark.
namespace TestPaths {
inline QString sourceDir() { return QStringLiteral(CORVANE_SOURCE_DIR); }
inline QString binaryDir() { return QStringLiteral(CORVANE_BINARY_DIR); }
inline QString dataDir() { return QStringLiteral(CORVANE_TESTS_DATA); }
inline QString helper(const QString &name) { return binaryDir() + QStringLiteral("/tests/helpers/") + name; }
inline QString simulator() { return binaryDir() + QStringLiteral("/mirel-sim"); }
inline QString labScript() { return sourceDir() + QStringLiteral("/scripts/lab"); }

// Keeps a test off the user's files: Qt's test locations, and the program's data folder (APPDATA)
// and the user's settings in `dir`. False when the temporary folder could not be made.
// Each closed file dialog saves its state in the settings, on the GUI thread, under a lock file and
// synced to disk: in the home's one test location every test beside it would wait for that lock.
inline bool useTemporaryAppData(const QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    if (!dir.isValid())
        return false;
    qputenv("APPDATA", dir.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral(".config")));
    return true;
}
} // namespace TestPaths
