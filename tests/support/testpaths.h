#pragma once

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
// in `dir`. False when the temporary folder could not be made.
inline bool useTemporaryAppData(const QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    if (!dir.isValid())
        return false;
    qputenv("APPDATA", dir.path().toUtf8());
    return true;
}
} // namespace TestPaths
