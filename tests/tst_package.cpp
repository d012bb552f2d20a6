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
    // The package holds the build's programs: under the sanitizers they are three to four times the
    // size, and packing them takes that much longer.
    static int run(const QString &program, const QStringList &args, QByteArray *out = nullptr,
        int timeoutMs = 180000 * CORVANE_BUILD_SLOWDOWN)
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
    // The environment of a program that keeps its files in `home` only.
    static QProcessEnvironment homeEnvironment(const QTemporaryDir &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", home.filePath("appdata"));
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        return env;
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
        // The tree was built before its tests ran. CPack would first make the "preinstall" target,
        // a pass of make over every target of the tree that builds nothing and took two thirds of
        // this test's CPU; a generator that has no such step (Ninja, which is not run) skips it.
        // The package is the same, file for file.
        QCOMPARE(run("cpack",
                     { "--config", TestPaths::binaryDir() + "/CPackConfig.cmake", "-B", out, "-D",
                         "CPACK_CMAKE_GENERATOR=Ninja" },
                     &log),
            0);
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
        // The bundled font has no Chinese glyphs, and a system that is not English starts in Chinese.
        QTest::newRow("Chinese font") << "Depends"
                                      << "(^|, )fonts-wqy-microhei \\| fonts-noto-cjk(,|$)";
        // pkexec alone, no alternative: policykit-1 is obsolete.
        QTest::newRow("pkexec") << "Recommends"
                                << "^pkexec(, |$)";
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
        // Hints are no faults; errors and warnings are.
        QVERIFY2(!out.contains("error:") && !out.contains("warning:"), out.constData());

        const QMap<QString, QString> entry = desktopEntry(path);
        QCOMPARE(entry.value("Type"), QString("Application"));
        QCOMPARE(entry.value("Name"), QString("Corvane"));
        QVERIFY(!entry.value("GenericName").isEmpty());
        QCOMPARE(entry.value("Exec"), QString("corvane"));
        // One main category: a menu shows the program once.
        QCOMPARE(entry.value("Categories"), QString("Network;"));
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

    // The command line from the package: it runs without a display, its manual page renders without
    // a warning and names every command, and its completion offers the commands.
    void commandLine()
    {
        QByteArray out;
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        cli.setProcessEnvironment(env);
        cli.start(m_root + "/usr/bin/corvane-cli", { "--version" });
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(cli.readAllStandardOutput(), QByteArray("corvane-cli " CORVANE_VERSION "\n"));

        const QString man = m_root + "/usr/share/man/man1/corvane-cli.1.gz";
        QCOMPARE(run("bash", { "-c", "man -l --warnings -E UTF-8 \"$1\" 2>&1 >/dev/null", "man", man }, &out), 0);
        QVERIFY2(out.trimmed().isEmpty(), out.constData());
        QCOMPARE(run("bash", { "-c", "zcat \"$1\" | groff -man -Tascii -rLL=100n -P-cbou", "man", man }, &out), 0);
        for (const char *command : { "discover", "info", "get", "set", "config save", "config apply", "export",
                 "record start", "reboot", "EXIT STATUS", "corvane-cli/1" })
            QVERIFY2(out.contains(command), command);

        const QString completion = m_root + "/usr/share/bash-completion/completions/corvane-cli";
        QCOMPARE(run("bash", { "-c",
                         "source \"$1\"; COMP_WORDS=(corvane-cli con); COMP_CWORD=1; _corvane_cli; "
                         "printf '%s\\n' \"${COMPREPLY[@]}\"; COMP_WORDS=(corvane-cli config a); COMP_CWORD=2; "
                         "_corvane_cli; printf '%s\\n' \"${COMPREPLY[@]}\"",
                         "completion", completion },
                     &out),
            0);
        QCOMPARE(out, QByteArray("config\napply\n"));
    }

    // Debian's own judge of packages: no error and no warning.
    void lintianClean()
    {
        QByteArray out;
        const int status = run("lintian", { "--no-cfg", "--display-level", ">=warning", m_deb }, &out, 600000);
        QVERIFY2(status >= 0, "lintian did not run");
        QStringList faults;
        for (const QString &line : QString::fromUtf8(out).split('\n')) {
            if (line.startsWith("E: ") || line.startsWith("W: "))
                faults << line;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QCOMPARE(status, 0);
    }

    void chineseTextsRender_data()
    {
        QTest::addColumn<bool>("withDependency");
        QTest::newRow("DejaVu only") << false;
        QTest::newRow("DejaVu and the font the package depends on") << true;
    }

    // A Chinese system with only DejaVu fonts and what the package brings: every text of the window
    // has its glyphs (the check itself sees the boxes when the package's font is not there).
    void chineseTextsRender()
    {
        QFETCH(bool, withDependency);
        QByteArray depends;
        QCOMPARE(run("dpkg-deb", { "--field", m_deb, "Depends" }, &depends), 0);
        QString fontPackage;
        for (const QString &clause : QString::fromUtf8(depends).trimmed().split(", ")) {
            if (clause.startsWith("fonts-"))
                fontPackage = clause.section(" | ", 0, 0).section(' ', 0, 0);
        }
        QVERIFY2(!fontPackage.isEmpty(), depends.constData());
        QStringList dirs = { "/usr/share/fonts/truetype/dejavu" };
        if (withDependency) {
            QByteArray files;
            QCOMPARE(run("dpkg", { "-L", fontPackage }, &files), 0);
            for (const QString &f : QString::fromUtf8(files).split('\n')) {
                if (f.contains(QRegularExpression("\\.(ttf|ttc|otf)$")) && !dirs.contains(QFileInfo(f).path()))
                    dirs << QFileInfo(f).path();
            }
            QVERIFY2(dirs.size() > 1, qPrintable(fontPackage));
        }
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QFile conf(home.filePath("fonts.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        QString xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
        for (const QString &d : dirs)
            xml += "  <dir>" + d + "</dir>\n";
        xml += "  <cachedir>" + home.filePath("fc-cache") + "</cachedir>\n";
        xml += "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n";
        conf.write(xml.toUtf8());
        conf.close();

        QProcess helper;
        QProcessEnvironment env = homeEnvironment(home);
        for (const char *name : { "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
            env.remove(name);
        env.insert("LANG", "zh_CN.UTF-8");
        env.insert("FONTCONFIG_FILE", conf.fileName());
        env.insert("CORVANE_SCREENSHOT", home.filePath("window.png"));
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(TestPaths::helper("window_texts"), { "glyphs" });
        QVERIFY(helper.waitForFinished(120000));
        QCOMPARE(helper.exitCode(), 0);
        const QString out = QString::fromUtf8(helper.readAllStandardOutput());
        QStringList missing;
        bool chinese = false;
        for (const QString &line : out.split('\n')) {
            if (line.startsWith("missing\t"))
                missing << line;
            else if (line.contains(QStringLiteral("设备列表")))
                chinese = true;
        }
        QVERIFY2(chinese, qPrintable(out));
        if (withDependency)
            QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
        else
            QVERIFY2(!missing.isEmpty(), "only DejaVu, yet every Chinese text had its glyphs");
        QVERIFY(!QImage(home.filePath("window.png")).isNull());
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
        program.setProcessEnvironment(homeEnvironment(home));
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
