#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

// The updater script beside the program: waits for the program to end, installs the package with
// the system's package tool (through pkexec when not root) and starts the program again. Run with
// a stand-in package tool and pkexec on PATH.
class tst_Updater : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void installsAfterTheProgramEndedAndRestartsIt();
    void asksForRightsWhenNotRoot();
    void refusesWhatIsNoPackage_data();
    void refusesWhatIsNoPackage();

private:
    bool writeScript(const QString &path, const QString &text);
    QString read(const QString &name) const;
    int runUpdater(const QStringList &args, const QStringList &prefix = {});

    QTemporaryDir m_dir;
    // "cvu" and at most five digits of the process id, for example cvu34567 for 1234567. These
    // eight characters stay below the 15 that Linux keeps of a process name, so comparing with the
    // ps output works.
    QString m_name;
    QString m_package;
};

bool tst_Updater::writeScript(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    f.close();
    // Others need read and execute rights too, because asksForRightsWhenNotRoot() runs these
    // scripts as user 65534.
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
        | QFile::ReadGroup | QFile::ExeGroup);
}

QString tst_Updater::read(const QString &name) const
{
    QFile f(m_dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void tst_Updater::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QTemporaryDir gives access to its owner only. User 65534 must be able to enter the folder
    // and create log files in it.
    QFile::setPermissions(m_dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
            | QFile::ExeOther);
    // A name of its own, so that no other program of this machine is waited for.
    m_name = QStringLiteral("cvu%1").arg(QCoreApplication::applicationPid() % 100000);
    QVERIFY(QDir(m_dir.path()).mkpath("app") && QDir(m_dir.path()).mkpath("bin") && QDir(m_dir.path()).mkpath("run"));
    QVERIFY(QFile::copy(QStringLiteral(CORVANE_BINARY_DIR "/corvane-updater"), m_dir.filePath("app/corvane-updater")));
    // Replaces %1 in the scripts below; %2 in apt-get is the program name. That script skips
    // processes in state Z, since an ended child stays in the ps list until its parent has
    // collected it, and then logs its user id and arguments.
    const QString out = m_dir.path();
    QVERIFY(writeScript(
        m_dir.filePath("app/" + m_name), QStringLiteral("#!/bin/sh\necho restarted >> '%1/restarted'\n").arg(out)));
    // The stand-in package tool notes whether the program was still running when it was called.
    QVERIFY(writeScript(m_dir.filePath("bin/apt-get"),
        QStringLiteral(
            "#!/bin/sh\nif ps -e -o stat=,comm= | awk '$2 == \"%2\" && $1 !~ /^Z/ { f = 1 } END { exit !f }'; then "
            "echo still-running >> '%1/apt'; fi\n"
            "echo \"$(id -u) $*\" >> '%1/apt'\n")
            .arg(out, m_name)));
    // Logs the command and then runs it with unchanged rights, so the apt log shows the caller's
    // own user id.
    QVERIFY(writeScript(
        m_dir.filePath("bin/pkexec"), QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1/pkexec'\nexec \"$@\"\n").arg(out)));
    // A copy of sleep under the program's name stands for the running program.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), m_dir.filePath("run/" + m_name)));
    QFile::setPermissions(m_dir.filePath("run/" + m_name), QFile::ReadOwner | QFile::ExeOwner | QFile::ExeOther);
    m_package = m_dir.filePath(QStringLiteral("corvane_1.0.1_amd64.deb"));
    QFile package(m_package);
    QVERIFY(package.open(QIODevice::WriteOnly));
    package.write("!<arch>\n");
    package.close();
    QFile::setPermissions(m_package, QFile::ReadOwner | QFile::ReadOther);
}

// Runs the script to its end and returns its exit code, or -1 if it did not start, crashed or took
// over 30 seconds. A prefix is put in front: { "setpriv", "--reuid=65534" } starts setpriv with
// that option, followed by the script and its arguments.
int tst_Updater::runUpdater(const QStringList &args, const QStringList &prefix)
{
    QProcess updater;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", m_dir.filePath("bin") + ":/usr/sbin:/usr/bin:/sbin:/bin");
    updater.setProcessEnvironment(env);
    updater.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString script = m_dir.filePath("app/corvane-updater");
    if (prefix.isEmpty()) {
        updater.start(script, args);
    } else {
        updater.start(prefix.first(), prefix.mid(1) + QStringList { script } + args);
    }
    if (!updater.waitForFinished(30000))
        return -1;
    return updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -1;
}

void tst_Updater::installsAfterTheProgramEndedAndRestartsIt()
{
    if (getuid() != 0)
        QSKIP("runs the root branch of the updater");
    QFile::remove(m_dir.filePath("apt"));
    QFile::remove(m_dir.filePath("restarted"));
    QProcess running;
    // Runs for 1.5 seconds. The limit of 1000 milliseconds below leaves half a second for the time
    // that passes before the clock starts.
    running.start(m_dir.filePath("run/" + m_name), { "1.5" });
    QVERIFY(running.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runUpdater({ m_name, m_package, "1.0.0.10" }), 0);
    QVERIFY(clock.elapsed() >= 1000); // it waited for the program
    QVERIFY(running.waitForFinished(5000));
    // The exact match also shows that apt-get was called once and that no still-running line was
    // written before it.
    QCOMPARE(read("apt"), QStringLiteral("0 install -y -- %1\n").arg(m_package));
    // Polled, because the restarted program may write its line only after the updater has
    // returned.
    QTRY_COMPARE(read("restarted"), QStringLiteral("restarted\n"));
    // This log is not removed at the start, so the test has to run before
    // asksForRightsWhenNotRoot(). Qt Test runs slots in the order of their declaration.
    QVERIFY(read("pkexec").isEmpty());
}

void tst_Updater::asksForRightsWhenNotRoot()
{
    // Being root is not enough, for instance in a restricted container, so a trial run of true
    // checks that setpriv exists and may change the identity.
    if (getuid() != 0
        || QProcess::execute("setpriv", { "--reuid=65534", "--regid=65534", "--clear-groups", "true" }) != 0)
        QSKIP("needs root that can take another user's identity");
    QFile::remove(m_dir.filePath("apt"));
    QFile::remove(m_dir.filePath("restarted"));
    QCOMPARE(runUpdater(
                 { m_name, m_package, "1.0.0.10" }, { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" }),
        0);
    QCOMPARE(read("pkexec"), QStringLiteral("apt-get install -y -- %1\n").arg(m_package));
    // The id 65534 shows that the script itself ran without root rights and reached apt-get by way
    // of pkexec.
    QCOMPARE(read("apt"), QStringLiteral("65534 install -y -- %1\n").arg(m_package));
    QTRY_COMPARE(read("restarted"), QStringLiteral("restarted\n"));
}

void tst_Updater::refusesWhatIsNoPackage_data()
{
    // NAME, PKGDIR and PKG in the arguments are placeholders that the test function replaces with
    // the sandbox's values.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("restarted"); // the program, which quit for the update, is started again
    QTest::newRow("not a .deb") << QStringList { "NAME", "PKGDIR/setup.sh", "1.0.0.10" } << true;
    QTest::newRow("missing package") << QStringList { "NAME", "PKGDIR/missing_1.0.1_amd64.deb", "1.0.0.10" } << true;
    // No name that may be started.
    QTest::newRow("program name with a folder") << QStringList { "../bin/NAME", "PKG", "1.0.0.10" } << false;
    QTest::newRow("no arguments") << QStringList {} << false;
}

void tst_Updater::refusesWhatIsNoPackage()
{
    QFETCH(QStringList, args);
    // PKGDIR must be replaced before PKG, or PKGDIR/setup.sh would turn into the package path
    // followed by DIR/setup.sh.
    for (QString &a : args)
        a.replace("NAME", m_name).replace("PKGDIR", m_dir.path()).replace("PKG", m_package);
    QFile::remove(m_dir.filePath("apt"));
    QFile::remove(m_dir.filePath("restarted"));
    QFETCH(bool, restarted);
    QVERIFY(runUpdater(args) != 0);
    QVERIFY(read("apt").isEmpty());
    if (restarted) {
        QTRY_COMPARE(read("restarted"), QStringLiteral("restarted\n"));
    } else {
        // A restart that must not happen cannot be polled for, so the test allows a late one 200
        // milliseconds to show.
        QTest::qWait(200);
        QVERIFY(read("restarted").isEmpty());
    }
}

// No window is used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(tst_Updater)
#include "tst_updater.moc"
