#pragma once

#include <QString>

// Locations the build hands to every test and benchmark.
namespace TestPaths {
inline QString sourceDir() { return QStringLiteral(CORVANE_SOURCE_DIR); }
inline QString binaryDir() { return QStringLiteral(CORVANE_BINARY_DIR); }
inline QString dataDir() { return QStringLiteral(CORVANE_TESTS_DATA); }
inline QString helper(const QString &name) { return binaryDir() + QStringLiteral("/tests/helpers/") + name; }
inline QString simulator() { return binaryDir() + QStringLiteral("/mirel-sim"); }
inline QString labScript() { return sourceDir() + QStringLiteral("/scripts/lab"); }
} // namespace TestPaths
