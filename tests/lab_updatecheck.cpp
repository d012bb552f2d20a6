/*
 * Runs the Corvane window against a local HTTPS update server and checks which firmware and
 * application packages it downloads, offers or turns away. A case writes the JSON descriptors into
 * the served folder, sets up something to press the dialogs' buttons, opens a window, and then
 * looks at its properties, the saved files and the server's request log. The server, its log, the
 * package bytes, the download folders and two environment variables are shared by the whole run.
 * Qt Test calls the slots in the order they are declared, and some cases build on files an earlier
 * one left, so a case that changes the environment puts it back before its checks can return.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include "action.h"
#include "buttonanswerer.h"
#include "corvane.h"
#include "item.h"
#include "lab.h"
#include "modalanswerer.h"
#include "testpaths.h"
#include "treeview.h"
#include "waitevery.h"
#include "windowdriver.h"

namespace {

using Answerer = ButtonAnswerer; // every dialog with the one named button

// Makes content that is the same on each run, so a saved file can be compared byte for byte. With
// seed 7, byte 40 is 40 * 7 + (40 >> 5) = 281, kept as 25. The shifted term changes the pattern
// from one 256-byte stretch to the next, so a block saved at the wrong offset would usually show.
QByteArray packageBytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * seed + (i >> 5));
    return bytes;
}

// Creates missing parent folders first, because QFile::open() does not. WriteOnly truncates, so
// writing "tampered" over a 120 kB package leaves eight bytes and no old tail. Returns false when
// the file cannot be opened or the write takes fewer bytes than given.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class lab_updatecheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs this after each case, and after a failed one too, so what it resets need not be
    // reset by the cases.
    void cleanup();
    // First: a connection kept from an earlier check would need no new handshake.
    void badCertificateIsNoAnswer();
    void firmwareOfferedAndItsButtonUpgrades();
    void applicationUpdateDeclined();
    // Needs the package and the .sha256 file that applicationUpdateDeclined leaves in the upgrade
    // folder, so it must stay behind that case, with nothing in between that empties the folder.
    void reusedPackageOnlyWithItsDigest();
    void plainHttpPackageRefused();
    // Not a case itself: Qt Test calls it for the rows of standardServersOffer, which then runs
    // once for each row.
    void standardServersOffer_data();
    void standardServersOffer();
    void packageChangedWhileTheQuestionWasOpen();
    void stalledDownloadStops();
    // Last: once told to quit, the application runs no further event loop.
    void applicationUpdateHandedToTheUpdater();

private:
    void writeDescriptors(const QString &appVersion, const QString &appUrl, const QString &firmwareUrl = QString());
    static int freePort();
    bool localCertificate(QString *key, QString *cert);
    Corvane *openWindow();
    int serverHits(const QString &path);
    // Runs the event loop until the application is told to quit (0) or the time is up (-1).
    int runUntilQuit(int ms);
    // File names are appended to this directly, so the path has to end with a separator.
    QString upgradeDir() const { return Corvane::dataDir(QStringLiteral("upgrade")); }

    Lab *m_lab = nullptr;
    QTemporaryDir m_appData;
    // Document root of the update server, and also of the plain HTTP, lighttpd and nginx servers
    // that single cases start. One call of writeDescriptors() therefore serves whichever of them
    // the window is pointed at.
    QTemporaryDir m_root;
    QTemporaryDir m_state;
    QProcess m_server;
    QString m_base;
    QString m_ca;
    // Grows over the whole run and is not cleared between cases, so a case that needs an exact
    // number of requests takes the count beforehand and compares with that.
    QByteArray m_serverLog;
    QString m_updater;
    QString m_updaterOut;
    QByteArray m_firmware;
    QByteArray m_app;
    // Does not own the window: cleanup() deletes it. Being a QPointer, it turns null when a case
    // has already deleted the window itself, and deleting null does nothing.
    QPointer<Corvane> m_window;
};

void lab_updatecheck::initTestCase()
{
    // Comes before the first use of Corvane::dataDir(), since several cases delete folders below
    // it recursively.
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    m_lab = Lab::current();
    QVERIFY(m_lab);

    m_server.setProgram(QStringLiteral(CORVANE_SOURCE_DIR "/tools/update-server/corvane-update-server"));
    m_server.setArguments({ "--root", m_root.path(), "--bind", "127.0.0.1", "--port", "0", "--state", m_state.path() });
    m_server.start();
    QVERIFY(m_server.waitForStarted());
    // Waits for a complete line, as readLine() on a partial one would return only a fragment of
    // the address.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 30000);
    const QString ready = QString::fromUtf8(m_server.readLine()).trimmed();
    QVERIFY2(ready.startsWith(QLatin1String("ready https://")), qPrintable(ready));
    m_base = ready.section(QLatin1Char(' '), 1, 1);
    m_ca = ready.section(QStringLiteral("CA="), 1);
    // The request log arrives on standard error. It is gathered only while events are processed,
    // which is why serverHits() does that before it counts.
    connect(
        &m_server, &QProcess::readyReadStandardError, this, [this] { m_serverLog += m_server.readAllStandardError(); });
    // Host and port without the scheme. Both variables are set before a window is opened; cases
    // that point them elsewhere restore these values.
    qputenv("CORVANE_UPDATE_HOST", QUrl(m_base).authority().toUtf8());
    qputenv("CORVANE_UPDATE_CA", m_ca.toUtf8());

    m_firmware = packageBytes(300000, 7);
    QVERIFY(writeFile(m_root.filePath("fw/MIREL_2612310.dat"), m_firmware));
    // A Debian package starts as an ar archive whose first member is "debian-binary".
    m_app = QByteArrayLiteral("!<arch>\ndebian-binary   ") + packageBytes(120000, 13);
    QVERIFY(writeFile(m_root.filePath("app/corvane_1.0.1_amd64.deb"), m_app));

    // A stand-in updater beside the test program: records its arguments.
    m_updater = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-updater");
    m_updaterOut = m_state.filePath(QStringLiteral("updater-args"));
    // The script writes one argument per line, which is what the updater case splits on. The
    // output path is in single quotes, so spaces in it do no harm, and "%s" is left alone by
    // arg(), which replaces only numbered markers.
    QVERIFY(
        writeFile(m_updater, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(m_updaterOut).toUtf8()));
    // A file created through QFile has no execute permission, and without it the script could not
    // be started.
    QFile::setPermissions(m_updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void lab_updatecheck::cleanupTestCase()
{
    // The script lies beside the test program, outside the temporary folders, so nothing else
    // removes it.
    QFile::remove(m_updater);
    m_server.terminate();
    m_server.waitForFinished(5000);
}

void lab_updatecheck::cleanup()
{
    delete m_window;
    // Several cases take the existence of this file as proof that the updater was started, so one
    // from an earlier case must not remain.
    QFile::remove(m_updaterOut);
}

void lab_updatecheck::writeDescriptors(const QString &appVersion, const QString &appUrl, const QString &firmwareUrl)
{
    // The windows entry carries a much higher version and an address that leads nowhere: picking
    // the wrong platform would raise a question even where the linux version equals the running
    // one.
    const QJsonObject app { { "updates",
        QJsonObject {
            { "windows", QJsonObject { { "latest-version", "9.9.9.9" }, { "download-url", "https://x/y.exe" } } },
            { "linux", QJsonObject { { "latest-version", appVersion }, { "download-url", appUrl } } } } } };
    const QJsonObject fw { { "updates",
        QJsonObject {
            { "MD5", QString::fromLatin1(QCryptographicHash::hash(m_firmware, QCryptographicHash::Md5).toHex()) },
            { "download-url", firmwareUrl.isEmpty() ? m_base + "/fw/MIREL_2612310.dat" : firmwareUrl } } } };
    // A failing QVERIFY here returns from this helper only: the case is marked as failed, but its
    // caller carries on.
    QVERIFY(writeFile(m_root.filePath("wp-content/uploads/config/update_Corvane.json"), QJsonDocument(app).toJson()));
    QVERIFY(writeFile(m_root.filePath("wp-content/uploads/config/update_MIREL.json"), QJsonDocument(fw).toJson()));
}

// Replaces m_window without deleting the previous window, so a case that opens several deletes
// each one before the next.
Corvane *lab_updatecheck::openWindow()
{
    m_window = new Corvane;
    m_window->show();
    return m_window;
}

int lab_updatecheck::serverHits(const QString &path)
{
    QCoreApplication::processEvents();
    return QString::fromUtf8(m_serverLog).count(QStringLiteral("\"GET ") + path + QLatin1Char(' '));
}

int lab_updatecheck::runUntilQuit(int ms)
{
    QEventLoop loop;
    // The loop is the timer's context object, so if the application quits first, the pending timer
    // goes away with the loop and does not call into a dead one.
    QTimer::singleShot(ms, &loop, [&loop] { loop.exit(-1); });
    return loop.exec();
}

void lab_updatecheck::firmwareOfferedAndItsButtonUpgrades()
{
    // Offers the version that is already running, which leaves the firmware as the only thing to
    // act on.
    writeDescriptors(QStringLiteral("1.0.0.10"), m_base + "/app/corvane_1.0.1_amd64.deb");
    Answerer answerer(QStringLiteral("okpushButton"));
    Corvane *window = openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QString expected = Corvane::dataDir(QStringLiteral("upgrademirel")) + QStringLiteral("MIREL_2612310.dat");
    // The download runs in the background; the case takes this property holding the final path as
    // the sign that the file can be read.
    QTRY_COMPARE_WITH_TIMEOUT(window->property("otaFilepath").toString(), expected, 30000);
    QCOMPARE(window->property("otaFile").toString(), QStringLiteral("MIREL_2612310"));
    QFile saved(expected);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), m_firmware);
    // Equal application version: no question.
    QVERIFY(answerer.shown.isEmpty());

    const QString ip = m_lab->addresses(QStringLiteral("MIREL")).first();
    QTRY_VERIFY_WITH_TIMEOUT(WindowDriver::deviceItem(window, ip), 120000);
    Item *item = WindowDriver::deviceItem(window, ip);
    // Devices listed after the check take the package name too; their firmware is older.
    QTRY_COMPARE_WITH_TIMEOUT(item->value("otaFile").toString(), QStringLiteral("MIREL_2612310"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!item->value("FirmVersion").toString().isEmpty(), 30000);
    QVERIFY(WindowDriver::selectDevice(window, ip));
    auto *view = window->findChild<TreeView *>(QStringLiteral("listView"));
    QTRY_VERIFY(item->actionRects().contains(NeedUp));
    // Requests are numbered from the start of the lab, so the search below begins here and cannot
    // match an upload from before the click.
    const int from = m_lab->requests().size();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, item->actionRects().value(NeedUp).center());
    const QJsonObject upload = m_lab->waitForRequest(
        [&](const QJsonObject &r) {
            return r.value("device").toString() == ip && r.value("path").toString() == "/upload";
        },
        20000, from);
    QVERIFY(!upload.isEmpty());
    QCOMPARE(upload.value("upload_name").toString(), QStringLiteral("MIREL_2612310.dat"));
    // Two dialogs are expected, the confirmation and then the summary. Both are answered by the
    // same button, so the order in which they were shown tells them apart.
    QTRY_VERIFY_WITH_TIMEOUT(answerer.shown.size() >= 2, 60000);
    QVERIFY2(answerer.shown.first().startsWith(QStringLiteral("即将对您选择的1个MIREL")),
        qPrintable(answerer.shown.first()));
    QVERIFY2(answerer.shown.last().startsWith(QStringLiteral("全部升级完成")), qPrintable(answerer.shown.last()));
    // The device came back with the package's build code.
    QString version;
    QTRY_VERIFY_WITH_TIMEOUT(m_lab->ctl({ "get", ip, "eParam_FirmVersion" }, &version) || true, 1000);
    QVERIFY2(version.trimmed().endsWith(QLatin1String("2612310")), qPrintable(version));
}

void lab_updatecheck::applicationUpdateDeclined()
{
    writeDescriptors(QStringLiteral("1.0.1"), m_base + "/app/corvane_1.0.1_amd64.deb");
    Answerer answerer(QStringLiteral("cancelpushButton"));
    openWindow();
    // The wait does two jobs: it gives the download and the question time to happen, and a result
    // of 0 would show that declining had ended the program.
    QCOMPARE(runUntilQuit(8000), -1); // the program keeps running
    QCOMPARE(answerer.shown, QStringList { QStringLiteral("发现新版本,是否立即升级?") });
    QVERIFY(!QFile::exists(m_updaterOut));
    // Downloaded over verified HTTPS, with its digest recorded beside it.
    const QString path = upgradeDir() + QStringLiteral("corvane_1.0.1_amd64.deb");
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), m_app);
    QVERIFY(QFile::exists(path + QStringLiteral(".sha256")));
}

void lab_updatecheck::applicationUpdateHandedToTheUpdater()
{
    writeDescriptors(QStringLiteral("1.0.0.11"), m_base + "/app/corvane_1.0.1_amd64.deb");
    Answerer answerer(QStringLiteral("okpushButton"));
    openWindow();
    QCOMPARE(runUntilQuit(20000), 0); // the program quits with 0
    QCOMPARE(answerer.shown, QStringList { QStringLiteral("发现新版本,是否立即升级?") });
    auto recorded = [this] {
        QFile out(m_updaterOut);
        return out.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            : QStringList();
    };
    // The script is a process of its own, and the shell creates the output file before printf
    // fills it, so an absent or empty file is tried again. The arguments are the program's name,
    // the package's path and the version being replaced.
    QTRY_COMPARE(recorded(), (QStringList { "corvane", upgradeDir() + "corvane_1.0.1_amd64.deb", "1.0.0.10" }));
}

// Opens three windows in turn on the same stored package: untouched, altered, and without its
// record. The expected downloads, counted from "before", are 0, 1 and 2.
void lab_updatecheck::reusedPackageOnlyWithItsDigest()
{
    writeDescriptors(QStringLiteral("1.0.1"), m_base + "/app/corvane_1.0.1_amd64.deb");
    const QString path = upgradeDir() + QStringLiteral("corvane_1.0.1_amd64.deb");
    QVERIFY(QFile::exists(path + QStringLiteral(".sha256")));
    const QString packagePath = QStringLiteral("/app/corvane_1.0.1_amd64.deb");

    const int before = serverHits(packagePath);
    {
        Answerer answerer(QStringLiteral("cancelpushButton"));
        openWindow();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 20000);
        QCOMPARE(serverHits(packagePath), before); // matching record: used as it is
        // Deleted here rather than in cleanup(), so that the next block does not run with two
        // windows at once.
        delete m_window;
    }

    // Changed since its download: fetched again before anything is offered.
    QVERIFY(writeFile(path, "tampered"));
    {
        Answerer answerer(QStringLiteral("cancelpushButton"));
        openWindow();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 20000);
        // Polled because the log line may arrive after the dialog. Exactly one more GET also shows
        // that the package was not fetched twice.
        QTRY_COMPARE(serverHits(packagePath), before + 1);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), m_app);
        delete m_window;
    }

    // No record at all (a file left by someone else): fetched again too.
    QVERIFY(QFile::remove(path + QStringLiteral(".sha256")));
    QVERIFY(writeFile(path, "left here"));
    {
        Answerer answerer(QStringLiteral("cancelpushButton"));
        openWindow();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 20000);
        QTRY_COMPARE(serverHits(packagePath), before + 2);
    }
}

void lab_updatecheck::plainHttpPackageRefused()
{
    // Both folders start empty, so a package found in them at the end could only have come from
    // this case.
    QDir(upgradeDir()).removeRecursively();
    QDir(Corvane::dataDir(QStringLiteral("upgrademirel"))).removeRecursively();
    // A plain server that would hand out both packages: only the https rule keeps them away.
    QProcess plain;
    plain.setProgram(QStringLiteral("python3"));
    const int port = freePort();
    plain.setArguments({ "-m", "http.server", "--bind", "127.0.0.1", "--directory", m_root.path(), QString::number(port) });
    // Python's http.server logs its requests to standard error, while readAll() below reads
    // standard output, so the channels are merged.
    plain.setProcessChannelMode(QProcess::MergedChannels);
    plain.start();
    QVERIFY(plain.waitForStarted());
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Repeated until the server answers. This leaves "GET /" in its log, which matches neither of
    // the package paths searched for at the end.
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute("curl", { "-sf", "-o", "/dev/null", http + "/" }) == 0, 10000);
    writeDescriptors(QStringLiteral("1.0.1"), http + "/app/corvane_1.0.1_amd64.deb", http + "/fw/MIREL_2612310.dat");
    Answerer answerer(QStringLiteral("okpushButton"));
    Corvane *window = openWindow();
    QTRY_VERIFY_WITH_TIMEOUT(serverHits("/wp-content/uploads/config/update_Corvane.json") > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(serverHits("/wp-content/uploads/config/update_MIREL.json") > 0, 20000);
    QCOMPARE(runUntilQuit(3000), -1);
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(window->property("otaFilepath").toString().isEmpty());
    QVERIFY(!QFile::exists(upgradeDir() + QStringLiteral("corvane_1.0.1_amd64.deb")));
    // Gives log output still in the pipe a moment to arrive. Its result is ignored, since hearing
    // nothing more is a normal outcome.
    plain.waitForReadyRead(200);
    const QString asked = QString::fromUtf8(plain.readAll());
    const QStringList packages { QStringLiteral("/app/"), QStringLiteral("/fw/") };
    // HEAD counts as well as GET: the packages must not even be asked about over plain HTTP.
    for (const QString &path : packages)
        QVERIFY2(!asked.contains(QLatin1String("GET ") + path) && !asked.contains(QLatin1String("HEAD ") + path),
            qPrintable(asked));
    plain.terminate();
    plain.waitForFinished(5000);
}

// A key and a self-signed certificate for 127.0.0.1, made on the first call: each RSA key took
// openssl up to a second of CPU, and the servers of the cases that need one can share it.
bool lab_updatecheck::localCertificate(QString *key, QString *cert)
{
    *key = m_state.filePath(QStringLiteral("local.key"));
    *cert = m_state.filePath(QStringLiteral("local.crt"));
    // The certificate's existence stands for the finished pair, which is why a failed run below
    // removes it: otherwise the next call would return true with a broken certificate.
    if (QFile::exists(*cert))
        return true;
    QProcess openssl; // its progress dots stay out of the test's output
    openssl.setStandardErrorFile(QProcess::nullDevice());
    // The address is given as an IP entry in subjectAltName, where TLS clients look for a numeric
    // host. "-nodes" leaves the key unencrypted, so the servers can start without a passphrase.
    openssl.start(QStringLiteral("openssl"),
        { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
            "subjectAltName=IP:127.0.0.1", "-keyout", *key, "-out", *cert });
    const bool made
        = openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    if (!made)
        QFile::remove(*cert);
    return made;
}

// Listening on port 0 lets the system choose. The probe closes on return, so the port is free at
// that moment but not reserved, and the caller should start its server soon. Returns 0 if
// listening failed.
int lab_updatecheck::freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

void lab_updatecheck::standardServersOffer_data()
{
    // Static file servers send no Content-Disposition, and some refuse HEAD: the package's name is
    // then the last segment of its address.
    QTest::addColumn<QString>("server");
    QTest::newRow("lighttpd") << "lighttpd";
    QTest::newRow("nginx, HEAD refused") << "nginx";
}

void lab_updatecheck::standardServersOffer()
{
    QFETCH(QString, server);
    QDir(upgradeDir()).removeRecursively();
    QDir(Corvane::dataDir(QStringLiteral("upgrademirel"))).removeRecursively();
    QTemporaryDir dir;
    QString key, cert;
    QVERIFY(localCertificate(&key, &cert));
    const int port = freePort();
    QVERIFY(port > 0);
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(port);
    QString config;
    QStringList command;
    if (server == QLatin1String("lighttpd")) {
        config = QStringLiteral("server.document-root = \"%1\"\nserver.bind = \"127.0.0.1\"\nserver.port = %2\n"
                                "server.modules = (\"mod_openssl\")\nssl.engine = \"enable\"\n"
                                "ssl.pemfile = \"%3\"\nssl.privkey = \"%4\"\nserver.errorlog = \"%5/error.log\"\n"
                                "mimetype.assign = (\"\" => \"application/octet-stream\")\n")
                     .arg(m_root.path())
                     .arg(port)
                     .arg(cert, key, dir.path());
        command = QStringList { "lighttpd", "-D", "-f", dir.filePath("server.conf") };
    } else {
        // arg() fills all places with the lowest remaining number at once, so the first call sets
        // each %1 to the case's own folder. Keeping the temporary paths there spares nginx its
        // system folders, and with the daemon turned off it remains the process that terminate()
        // reaches.
        config = QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                                "events {}\nhttp {\n access_log off;\n client_body_temp_path %1/body;\n"
                                " proxy_temp_path %1/proxy;\n fastcgi_temp_path %1/fastcgi;\n"
                                " uwsgi_temp_path %1/uwsgi;\n scgi_temp_path %1/scgi;\n"
                                " server {\n  listen 127.0.0.1:%2 ssl;\n  ssl_certificate %3;\n"
                                "  ssl_certificate_key %4;\n  root %5;\n"
                                "  if ($request_method = HEAD) { return 405; }\n }\n}\n")
                     .arg(dir.path())
                     .arg(port)
                     .arg(cert, key, m_root.path());
        command = QStringList { "nginx", "-p", dir.path(), "-c", dir.filePath("server.conf") };
    }
    QVERIFY(writeFile(dir.filePath("server.conf"), config.toUtf8()));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    QVERIFY(process.waitForStarted());
    // Fetches a real package with the certificate check on, so success means that the port, the
    // certificate and the document root all work before the window is tried.
    QTRY_VERIFY_WITH_TIMEOUT(
        QProcess::execute("curl", { "-sf", "--cacert", cert, "-o", "/dev/null", base + "/fw/MIREL_2612310.dat" }) == 0,
        10000);

    writeDescriptors(QStringLiteral("1.0.1"), base + "/app/corvane_1.0.1_amd64.deb", base + "/fw/MIREL_2612310.dat");
    // The descriptors also come from this server now: it serves m_root, where writeDescriptors()
    // has just put them.
    qputenv("CORVANE_UPDATE_HOST", QUrl(base).authority().toUtf8());
    qputenv("CORVANE_UPDATE_CA", cert.toUtf8());
    Answerer answerer(QStringLiteral("cancelpushButton"));
    Corvane *window = openWindow();
    const QString expected = Corvane::dataDir(QStringLiteral("upgrademirel")) + QStringLiteral("MIREL_2612310.dat");
    // The outcome is kept in a variable instead of being checked at once. A failing QVERIFY would
    // return here and leave the two variables pointing at a server that is about to stop, which
    // would upset the cases after it.
    const bool offered = QTest::qWaitFor([&] { return window->property("otaFilepath").toString() == expected; }, 30000)
        && QTest::qWaitFor([&] { return answerer.shown.size() == 1; }, 30000);
    qputenv("CORVANE_UPDATE_HOST", QUrl(m_base).authority().toUtf8());
    qputenv("CORVANE_UPDATE_CA", m_ca.toUtf8());
    process.terminate();
    process.waitForFinished(5000);
    QVERIFY2(offered, qPrintable(window->property("otaFilepath").toString() + " | " + answerer.shown.join(',')));
    QCOMPARE(window->property("otaFile").toString(), QStringLiteral("MIREL_2612310"));
    QCOMPARE(answerer.shown, QStringList { QStringLiteral("发现新版本,是否立即升级?") });
    QFile saved(upgradeDir() + QStringLiteral("corvane_1.0.1_amd64.deb"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), m_app);
}

void lab_updatecheck::stalledDownloadStops()
{
    QDir(Corvane::dataDir(QStringLiteral("upgrademirel"))).removeRecursively();
    // A TLS server that completes the handshake and then never answers.
    QTemporaryDir dir;
    QString key, cert;
    QVERIFY(localCertificate(&key, &cert));
    const int port = freePort();
    QProcess stalled;
    stalled.setStandardOutputFile(QProcess::nullDevice());
    stalled.setStandardErrorFile(QProcess::nullDevice());
    stalled.start(QStringLiteral("openssl"),
        { "s_server", "-quiet", "-accept", QString::number(port), "-cert", cert, "-key", key });
    QVERIFY(stalled.waitForStarted());
    QFile bundle(dir.filePath("trusted.pem"));
    QFile ours(m_ca), theirs(cert);
    QVERIFY(bundle.open(QIODevice::WriteOnly) && ours.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
    // The descriptors come from the usual server and the firmware from the stalled one, so both
    // certificates must be trusted. With only the first, the download would end at the handshake
    // and never reach the time-out being tested.
    bundle.write(ours.readAll() + theirs.readAll());
    // Closing flushes the buffered bytes, so the bundle is complete on disk before the window is
    // given its path.
    bundle.close();
    qputenv("CORVANE_UPDATE_CA", bundle.fileName().toUtf8());
    writeDescriptors(QStringLiteral("1.0.0.10"), m_base + "/app/corvane_1.0.1_amd64.deb",
        QStringLiteral("https://127.0.0.1:%1/fw/MIREL_2612310.dat").arg(port));
    Answerer answerer(QStringLiteral("okpushButton"));
    Corvane *window = openWindow();
    // Given up after 30 s without data, and said so in the log.
    const QString logFolder = Corvane::dataDir(QStringLiteral("log"));
    // Reads the log files afresh on each call, as the message is written while the case waits.
    auto logged = [&] {
        for (const QString &name : QDir(logFolder).entryList({ "*---127.0.0.1_corvane*.txt" }, QDir::Files)) {
            QFile f(logFolder + name);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("nothing received for 30 s"))
                return true;
        }
        return false;
    };
    // Allows 60 s for a limit of 30 s, which leaves room for start-up and the descriptor requests.
    // The result is checked only after the certificate variable is restored and the server
    // stopped.
    const bool gaveUp = waitEvery(logged, 60000);
    qputenv("CORVANE_UPDATE_CA", m_ca.toUtf8());
    stalled.kill();
    stalled.waitForFinished(5000);
    QVERIFY2(gaveUp, qPrintable(logFolder));
    QTRY_VERIFY(window->property("otaFilepath").toString().isEmpty());
    QVERIFY(answerer.shown.isEmpty());
}

void lab_updatecheck::packageChangedWhileTheQuestionWasOpen()
{
    QDir(upgradeDir()).removeRecursively();
    writeDescriptors(QStringLiteral("1.0.1"), m_base + "/app/corvane_1.0.1_amd64.deb");
    const QString path = upgradeDir() + QStringLiteral("corvane_1.0.1_amd64.deb");
    // The question is answered "yes" only after the downloaded package has been replaced.
    QStringList shown;
    // Keeps the timer from handling the same dialog twice. As a QPointer it turns null when the
    // dialog is destroyed, so a later dialog that happens to get the same memory address still
    // counts as new.
    QPointer<QWidget> answered;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == answered)
            return;
        answered = modal;
        shown << ModalAnswerer::visibleTexts(modal).join(QLatin1Char('|'));
        // Done for the first dialog only, and before its button is clicked, so the file changes
        // between download and consent. The new content keeps the opening bytes of a Debian
        // package, so looking at the start of the file would not reveal the change.
        if (shown.size() == 1)
            writeFile(path, QByteArrayLiteral("!<arch>\ndebian-binary   changed"));
        if (auto *ok = modal->findChild<QAbstractButton *>(QStringLiteral("okpushButton")))
            ok->click();
    });
    // The timer also fires while a modal dialog runs its own event loop, which is what allows the
    // dialog to be answered from here.
    poll.start(30);
    openWindow();
    QCOMPARE(runUntilQuit(8000), -1); // the program keeps running
    QVERIFY(!QFile::exists(m_updaterOut));
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.first(), QStringLiteral("发现新版本,是否立即升级?"));
    // The user learns why nothing happened.
    QCOMPARE(shown.last(), QStringLiteral("升级包在下载后被改变,未安装: corvane_1.0.1_amd64.deb"));
}

void lab_updatecheck::badCertificateIsNoAnswer()
{
    QDir(upgradeDir()).removeRecursively();
    QDir(Corvane::dataDir(QStringLiteral("upgrademirel"))).removeRecursively();
    writeDescriptors(QStringLiteral("1.0.1"), m_base + "/app/corvane_1.0.1_amd64.deb");
    // Another authority: the server's certificate is not trusted.
    const QString other = m_state.filePath(QStringLiteral("other.crt"));
    // A self-signed certificate unrelated to the update server's. Trusting it alone leaves the
    // server's certificate with no accepted issuer.
    QCOMPARE(QProcess::execute(QStringLiteral("openssl"),
                 { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout",
                     m_state.filePath(QStringLiteral("other.key")), "-out", other }),
        0);
    qputenv("CORVANE_UPDATE_CA", other.toUtf8());
    const int before = serverHits("/wp-content/uploads/config/update_MIREL.json");
    Answerer answerer(QStringLiteral("okpushButton"));
    Corvane *window = openWindow();
    QCOMPARE(runUntilQuit(6000), -1);
    // Put back before the checks, since a failing one returns at once and the later cases need the
    // right certificate.
    qputenv("CORVANE_UPDATE_CA", m_ca.toUtf8());
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(window->property("otaFilepath").toString().isEmpty());
    // The handshake failed: no descriptor was ever served.
    QCOMPARE(serverHits("/wp-content/uploads/config/update_MIREL.json"), before);
    QVERIFY(!QFile::exists(upgradeDir() + QStringLiteral("corvane_1.0.1_amd64.deb")));
}

// The options ask for two MIREL devices; firmwareOfferedAndItsButtonUpgrades is the one case that
// picks a device and upgrades it.
CORVANE_LAB_MAIN(lab_updatecheck, "--mirel", "2", "--reboot-seconds", "2")
#include "lab_updatecheck.moc"
