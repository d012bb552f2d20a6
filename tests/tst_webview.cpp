#include <QtTest>

#include <QDir>

#include "webview.h"

// Where the web view keeps its cache: under APPDATA when it is set, else under the same per-user
// root as the program's own folders (never at the file-system root).
class tst_webview : public QObject
{
    Q_OBJECT

private slots:
    void webCacheFolder_data()
    {
        QTest::addColumn<bool>("appdataSet");
        QTest::addColumn<bool>("backslashes");
        QTest::newRow("APPDATA") << true << false;
        QTest::newRow("APPDATA with backslashes") << true << true;
        QTest::newRow("APPDATA unset") << false << false;
    }

    void webCacheFolder()
    {
        QFETCH(bool, appdataSet);
        QFETCH(bool, backslashes);
        QTemporaryDir appdata;
        QTemporaryDir dataHome;
        QVERIFY(appdata.isValid() && dataHome.isValid());
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        if (appdataSet) {
            QString value = appdata.path();
            if (backslashes)
                value.replace('/', '\\');
            qputenv("APPDATA", value.toUtf8());
        } else {
            qunsetenv("APPDATA");
        }
        const QString root = appdataSet ? appdata.path() : dataHome.path();
        QCOMPARE(WebView::webCacheDir(), root + "/QUILLORAIM/webcache");
        QVERIFY(QFileInfo(root + "/QUILLORAIM/webcache").isDir());
        QVERIFY(!QFileInfo::exists("/QUILLORAIM"));
    }
};

QTEST_GUILESS_MAIN(tst_webview)

#include "tst_webview.moc"
