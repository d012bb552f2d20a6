#include <QtTest>

#include <QImage>
#include <QProcess>

#include "testpaths.h"

// The Debian package built by CPack from the build tree: its files, its control fields, a desktop
// entry and metainfo that the desktop's own tools accept, and a program that starts once unpacked.
class tst_package : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_deb;
    QString m_root; // the package unpacked with dpkg -x

    // Runs a tool to its end; its exit code (-1 when it did not run), its output in *out.
    static int run(const QString &program, const QStringList &args, QByteArray *out = nullptr, int timeoutMs = 180000)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        if (out)
            *out = p.readAll();
        return p.exitCode();
    }

    static QStringList expectedFiles()
    {
        QFile list(TestPaths::sourceDir() + "/dist/unix/package-files.txt");
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QStringList files;
        for (const QString &line : QString::fromUtf8(list.readAll()).split('\n')) {
            const QString entry = line.trimmed();
            if (!entry.isEmpty() && !entry.startsWith('#'))
                files << entry;
        }
        files.sort();
        return files;
    }

    // Keys of the [Desktop Entry] group of the installed entry (QSettings would take ";" for a comment).
    QMap<QString, QString> desktopEntry(const QString &path) const
    {
        QFile file(path);
        QMap<QString, QString> entry;
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return entry;
        bool inGroup = false;
        for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
            if (line.startsWith('['))
                inGroup = line == QLatin1String("[Desktop Entry]");
            else if (inGroup && line.contains('='))
                entry.insert(line.section('=', 0, 0), line.section('=', 1));
        }
        return entry;
    }
    QString desktopKey(const QString &key) const
    {
        return desktopEntry(m_root + "/usr/share/applications/org.corvane.Corvane.desktop").value(key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        const QString out = m_work.filePath("out");
        QByteArray log;
        QCOMPARE(run("cpack", { "--config", TestPaths::binaryDir() + "/CPackConfig.cmake", "-B", out }, &log), 0);
        const QStringList debs = QDir(out).entryList({ "corvane_*.deb" }, QDir::Files);
        QVERIFY2(debs.size() == 1, log.constData());
        m_deb = out + '/' + debs.first();
        m_root = m_work.filePath("root");
        QCOMPARE(run("dpkg", { "-x", m_deb, m_root }, &log), 0);
    }

    void filesAreExactlyTheListed()
    {
        QByteArray listing;
        QCOMPARE(run("dpkg-deb", { "--contents", m_deb }, &listing), 0);
        QStringList files;
        for (const QString &line : QString::fromUtf8(listing).split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith('d'))
                continue; // folders
            QString path = line.section(' ', -1);
            if (path.startsWith("./"))
                path = path.mid(2);
            files << path;
        }
        files.sort();
        const QStringList expected = expectedFiles();
        QVERIFY(!expected.isEmpty());
        QCOMPARE(files, expected);
        QVERIFY(QFileInfo(m_root + "/usr/bin/corvane").isExecutable());
    }

    void controlFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected"); // a regular expression the value must match
        QTest::newRow("Package") << "Package"
                                 << "^corvane$";
        QTest::newRow("Version") << "Version"
                                 << "^" + QRegularExpression::escape(CORVANE_VERSION) + "$";
        QTest::newRow("Architecture") << "Architecture"
                                      << "^(amd64|arm64|i386|armhf)$";
        QTest::newRow("Section") << "Section"
                                 << "^net$";
        QTest::newRow("Maintainer") << "Maintainer"
                                    << "^.+ <.+@.+>$";
        QTest::newRow("Description") << "Description"
                                     << "MIREL";
        // Run as child processes, so named by hand; the libraries come from the program itself.
        QTest::newRow("curl") << "Depends"
                              << "(^|, )curl(,|$)";
        QTest::newRow("fping") << "Depends"
                               << "(^|, )fping(,|$)";
        QTest::newRow("Qt WebEngine") << "Depends"
                                      << "libqt5webenginewidgets5 \\(>= ";
        QTest::newRow("Qt Widgets") << "Depends"
                                    << "libqt5widgets5 \\(>= ";
        // The NDI view needs the system's mDNS daemon; the program runs without it.
        QTest::newRow("avahi-daemon") << "Recommends"
                                      << "(^|, )avahi-daemon(,|$)";
    }

    void controlFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QByteArray value;
        QCOMPARE(run("dpkg-deb", { "--field", m_deb, field }, &value), 0);
        const QString text = QString::fromUtf8(value).trimmed();
        QVERIFY2(QRegularExpression(expected).match(text).hasMatch(), qPrintable(field + ": " + text));
    }

    void desktopEntryValid()
    {
        const QString path = m_root + "/usr/share/applications/org.corvane.Corvane.desktop";
        QByteArray out;
        QCOMPARE(run("desktop-file-validate", { path }, &out), 0);
        // Hints (two main categories, as asked for) are no faults; errors and warnings are.
        QVERIFY2(!out.contains("error:") && !out.contains("warning:"), out.constData());

        const QMap<QString, QString> entry = desktopEntry(path);
        QCOMPARE(entry.value("Type"), QString("Application"));
        QCOMPARE(entry.value("Name"), QString("Corvane"));
        QVERIFY(!entry.value("GenericName").isEmpty());
        QCOMPARE(entry.value("Exec"), QString("corvane"));
        QCOMPARE(entry.value("Categories"), QString("Network;AudioVideo;"));
        // The icon the entry names is in the hicolor theme at every size.
        const QString icon = entry.value("Icon");
        QCOMPARE(icon, QString("org.corvane.Corvane"));
        for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
            const QString png
                = QStringLiteral("%1/usr/share/icons/hicolor/%2x%2/apps/%3.png").arg(m_root).arg(size).arg(icon);
            QImage image(png);
            QVERIFY2(!image.isNull(), qPrintable(png));
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY(image.hasAlphaChannel());
        }
        QVERIFY(QFile::exists(m_root + "/usr/share/icons/hicolor/scalable/apps/" + icon + ".svg"));
    }

    void metainfo()
    {
        const QString path = m_root + "/usr/share/metainfo/org.corvane.Corvane.metainfo.xml";
        QByteArray out;
        QCOMPARE(run("appstreamcli", { "validate", "--no-net", path }, &out), 0);
        QVERIFY2(out.contains("Validation was successful"), out.constData());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">org.corvane.Corvane.desktop</launchable>"));
        QVERIFY(xml.contains("<release version=\"" CORVANE_VERSION "\""));
    }

    // The unpacked program starts and shows its window (in the test's private network namespace).
    void installedProgramStarts()
    {
        // The test's X server has sat idle while the package was built (minutes on a busy machine);
        // once (in CI) it no longer answered by now. Then the program gets a server of its own, and
        // the log says so (scripts/with-display prints what its server said).
        QProcess ownServer;
        if (run("xwininfo", { "-root" }, nullptr, 10000) != 0) {
            qWarning("the test's X server (DISPLAY %s) no longer answers; starting one for the program",
                qPrintable(qEnvironmentVariable("DISPLAY")));
            ownServer.start("Xvfb", { "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset" });
            QVERIFY(ownServer.waitForStarted(10000));
            QByteArray number;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    number += ownServer.readAllStandardOutput();
                    return number.contains('\n');
                },
                30000));
            qputenv("DISPLAY", ":" + number.trimmed());
            QCOMPARE(run("xwininfo", { "-root" }, nullptr, 10000), 0);
        }
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", home.filePath("appdata"));
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(m_root + "/usr/bin/corvane", QStringList());
        QVERIFY(program.waitForStarted(10000));
        // xwininfo lists each window as: id "title": ("instance" "class") geometry...
        QString windowLine;
        auto windowShown = [&] {
            QByteArray tree;
            if (run("xwininfo", { "-root", "-tree" }, &tree, 10000) != 0)
                return false;
            for (const QString &line : QString::fromUtf8(tree).split('\n')) {
                if (line.contains("\"Corvane v" CORVANE_VERSION "\":"))
                    windowLine = line;
            }
            return !windowLine.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 60000);
        // The desktop ties the window to its entry (name, icon) by the window's class.
        const QRegularExpressionMatch wmClass = QRegularExpression(R"re(\("([^"]*)" "([^"]*)"\))re").match(windowLine);
        QVERIFY2(wmClass.hasMatch(), qPrintable(windowLine));
        QCOMPARE(wmClass.captured(2), desktopKey("StartupWMClass"));
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(QFileInfo(home.filePath("appdata/Corvane/Dump")).isDir());
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            QVERIFY(program.waitForFinished(10000));
        }
        if (ownServer.state() == QProcess::Running) {
            ownServer.terminate();
            ownServer.waitForFinished(10000);
        }
    }
};

QTEST_GUILESS_MAIN(tst_package)

#include "tst_package.moc"
