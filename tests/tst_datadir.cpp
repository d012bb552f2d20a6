/*
 * Sets or unsets APPDATA and checks both the path that Corvane::dataDir returns and the folder it
 * creates. Each test sets the variable up itself, so none depends on what an earlier one left.
 */
#include <QtTest>

#include "corvane.h"

// Per-user folders: APPDATA when set (backslashes turned into slashes), else the XDG data home.
class TestDataDir : public QObject
{
    Q_OBJECT
private slots:
    // Moves the standard locations to Qt's test folders, so the user's real data home stays
    // untouched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void appdataSet_data()
    {
        QTest::addColumn<QString>("subPath");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("empty") << QString() << "/Corvane/";
        QTest::newRow("one level") << "Dump" << "/Corvane/Dump/";
        QTest::newRow("two levels") << "a/b" << "/Corvane/a/b/";
    }
    void appdataSet()
    {
        QFETCH(QString, subPath);
        QFETCH(QString, suffix);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        qputenv("APPDATA", tmp.path().toUtf8());
        const QString dir = Corvane::dataDir(subPath);
        QCOMPARE(dir, tmp.path() + suffix);
        QVERIFY(QFileInfo(dir).isDir());
        // Missing parent folders must be created too, not just the last level.
        if (subPath == "a/b")
            QVERIFY(QFileInfo(tmp.path() + "/Corvane/a").isDir());
    }

    void backslashesBecomeSlashes()
    {
        QTemporaryDir tmp;
        QString windowsStyle = tmp.path();
        windowsStyle.replace('/', '\\');
        // On Unix a backslash is an ordinary file name character, so without the conversion the
        // path would not lead into the temporary folder.
        qputenv("APPDATA", windowsStyle.toUtf8());
        QCOMPARE(Corvane::dataDir("log"), tmp.path() + "/Corvane/log/");
    }

    void appdataUnsetUsesDataHome()
    {
        qunsetenv("APPDATA");
        const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY(!home.isEmpty());
        const QString dir = Corvane::dataDir("Dump");
        QCOMPARE(dir, home + "/Corvane/Dump/");
        QVERIFY(QFileInfo(dir).isDir());
        QVERIFY(!dir.startsWith("/Corvane"));
    }
};

QTEST_GUILESS_MAIN(TestDataDir)
#include "tst_datadir.moc"
