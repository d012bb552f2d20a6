/*
 * Checks ShowInFolder::show with and without an org.freedesktop.FileManager1 service on the
 * session bus. Without one, the folder's URL must reach m_urls, which stands in for the desktop's
 * handler of file URLs; with one, the file's URI must reach ShowItems and no folder may be opened.
 * QtTest runs the slots in declaration order, and they share the file and the catcher, so the
 * second clears what the first recorded.
 */
#include <QtTest>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QProcess>
#include <QTemporaryDir>

#include "showinfolder.h"
#include "urlcatcher.h"

namespace {

// A file manager on the bus, as the desktop's own answers ShowItems.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

} // namespace

// Showing a downloaded file: the file manager over the test's own session bus (scripts/with-display),
// the folder without one.
class tst_ShowInFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noFileManagerOpensTheFolder();
    void fileManagerShowsTheFile();

private:
    QTemporaryDir m_dir;
    QString m_address;
    QString m_file;
    UrlCatcher m_urls;
};

void tst_ShowInFolder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY(!m_address.isEmpty());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    m_file = m_dir.filePath("clip (1).mp4");
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QDesktopServices::setUrlHandler("file", &m_urls, "open");
}

void tst_ShowInFolder::cleanupTestCase()
{
    // The handler points at m_urls, a member, so it is taken out before the test object goes.
    QDesktopServices::unsetUrlHandler("file");
}

void tst_ShowInFolder::noFileManagerOpensTheFolder()
{
    QElapsedTimer t;
    t.start();
    ShowInFolder::show(m_file);
    QVERIFY(t.elapsed() < 1000); // never waits for an answer
    QTRY_COMPARE(m_urls.opened.size(), 1);
    QCOMPARE(m_urls.opened.first(), QUrl::fromLocalFile(m_dir.path()));
}

void tst_ShowInFolder::fileManagerShowsTheFile()
{
    m_urls.opened.clear();
    FakeFileManager manager;
    // A second connection with its own bus name, apart from sessionBus().
    QDBusConnection other = QDBusConnection::connectToBus(m_address, "filemanager");
    QVERIFY(other.isConnected());
    // Exports only slots marked Q_SCRIPTABLE. The object comes before the name, so whoever finds
    // the name finds the object too.
    QVERIFY(other.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportScriptableSlots));
    QVERIFY(other.registerService("org.freedesktop.FileManager1"));
    ShowInFolder::show(m_file);
    QTRY_COMPARE(manager.shown, QStringList { QUrl::fromLocalFile(m_file).toString() });
    // Leaves time for a late folder opening to show up.
    QTest::qWait(200);
    QVERIFY(m_urls.opened.isEmpty());
    other.unregisterService("org.freedesktop.FileManager1");
    QDBusConnection::disconnectFromBus("filemanager");
}

QTEST_MAIN(tst_ShowInFolder)
#include "tst_showinfolder.moc"
