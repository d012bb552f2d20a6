/*
 * Runs the real window and corvane-cli against simulated encoders, and checks that both list each
 * NDI source with its address, device and marks. initTestCase names the encoders and opens one
 * window that the later tests share; each test then changes the lab through ctl or curl and waits
 * until the rows of the view's model follow. Expected names are read back from the devices, not
 * fixed here. Tests that cause a fault or add a foreign source undo it, because the next test
 * starts from the same lab and window.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <functional>
#include <signal.h>

#include "clirun.h"
#include "corvane.h"
#include "inputui.h"
#include "lab.h"
#include "ndirules.h"
#include "ndiview.h"
#include "testpaths.h"
#include "windowdriver.h"

// The NDI view against real Avahi on both sides of the lab: the simulator announces through the
// devices' daemon, the window browses through its own.
class lab_ndi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void encodersAppearAndGo();
    void marks_data();
    void marks();
    void namesShowAsAnnounced_data();
    void namesShowAsAnnounced();
    void formWarnsOfAUsedName();
    void cliListsSourcesAndMarks();
    // Stays last: Qt Test runs the slots in the order declared, and this one ends the daemon the
    // window browses through and stops its replacement at the end.
    void noDaemonSaysWhatToDo();

private:
    QString param(const QString &ip, const char *name) const
    {
        // The first word of the answer is dropped and the rest kept whole, so a value with spaces
        // such as "Cam 1" survives.
        QString out;
        m_lab->ctl({ "get", ip, QLatin1String(name) }, &out);
        return out.section(' ', 1).trimmed();
    }
    QString expectedName(const QString &ip) const
    {
        // Asks the device on every call, so the result follows a changed parameter. A test that
        // needs the name from before a change has to store it first.
        return NdiRules::fullName(param(ip, "eParam_DeviceName"), param(ip, "eParam_NDIName"));
    }
    const QVector<NdiRules::Row> &rows() const { return m_view->model()->rows(); }
    // The announced row of that name, or null.
    const NdiRules::Row *announced(const QString &name) const
    {
        // The pointer leads into the model's own vector: use it at once and fetch it again after
        // anything that runs the event loop, since the rows may have changed by then. When two
        // rows share the name, the first is returned.
        for (const NdiRules::Row &r : rows()) {
            if (r.announced && r.source.name == name)
                return &r;
        }
        return nullptr;
    }
    // Rows of the device with the mark.
    int marked(const QString &ip, int mark) const
    {
        // Tests the bit, so a row that carries further marks besides this one still counts.
        int n = 0;
        for (const NdiRules::Row &r : rows())
            n += (r.device == ip && (r.marks & mark)) ? 1 : 0;
        return n;
    }
    // corvane-cli with the program side's bus, a home of its own and no display.
    CliRun cli(const QStringList &args) const { return CliRun::run(args, m_appData.filePath("cli-home")); }
    bool ctl(const QStringList &args) const
    {
        // The tool's output is logged on failure, because the caller's QVERIFY would only show
        // that the command failed.
        QString out;
        const bool ok = m_lab->ctl(args, &out);
        if (!ok)
            qWarning("ctl %s: %s", qPrintable(args.join(' ')), qPrintable(out));
        return ok;
    }

    // Also holds the home of corvane-cli. It is removed with the test object, after
    // cleanupTestCase has deleted the window.
    QTemporaryDir m_appData;
    Lab *m_lab = nullptr;
    // Tests pick encoders by position: 0 and 1 are the pair for faults and shared names, 2 is the
    // one that gets renamed.
    QStringList m_mirel;
    Corvane *m_window = nullptr;
    // A descendant of m_window, deleted along with it.
    NdiView *m_view = nullptr;
};

// Everything the tests share is made here; if a check fails, Qt Test skips the test functions.
void lab_ndi::initTestCase()
{
    // Comes before the window is created, so that the window starts with the temporary folder
    // already in place.
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    m_lab = Lab::current();
    QVERIFY(m_lab);
    m_mirel = m_lab->addresses(QStringLiteral("MIREL"));
    QCOMPARE(m_mirel.size(), 4);
    // Names of their own, so that only the cases below share one.
    for (int i = 0; i < m_mirel.size(); ++i)
        QVERIFY(ctl({ "set", m_mirel.at(i), "eParam_NDIName", QStringLiteral("Cam %1").arg(i + 1) }));
    m_window = new Corvane;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_view = m_window->findChild<NdiView *>(QStringLiteral("ndiView"));
    QVERIFY(m_view);
    // A row can only be matched to a device the window knows, so all encoders must be listed
    // before the first test.
    for (const QString &ip : m_mirel)
        QTRY_VERIFY_WITH_TIMEOUT(WindowDriver::deviceItem(m_window, ip), 60000);
}

void lab_ndi::cleanupTestCase()
{
    delete m_window;
}

void lab_ndi::encodersAppearAndGo()
{
    for (const QString &ip : m_mirel) {
        const QString name = expectedName(ip);
        // Listed, and taken for the device's once the window knows its NDI facts.
        QTRY_VERIFY2_WITH_TIMEOUT(announced(name) && announced(name)->device == ip, qPrintable(name), 10000);
        // Fetched again after the wait and used without returning to the event loop, so the
        // pointer stays good for the checks below.
        const NdiRules::Row *row = announced(name);
        QCOMPARE(row->source.address, ip);
        QCOMPARE(row->source.port, 5961);
        QCOMPARE(row->source.host, QStringLiteral("mirel-%1.local").arg(QString(ip).replace('.', '-')));
        QVERIFY(row->source.appearedMs > 0);
        QCOMPARE(row->marks, int(NdiRules::NoMark));
    }
    // Output off on the device (from another client): the source goes; on again: it is back.
    const QString ip = m_mirel.at(0);
    // Read while the output is still on, then used to watch the same source go and return.
    const QString name = expectedName(ip);
    QByteArray out;
    // The request goes straight to the device, so the window can learn of it only from the
    // network. The noproxy option keeps a proxy set in the environment from taking the request.
    QVERIFY(m_lab->exec({ "curl", "-s", "--noproxy", "*", "-d", "action=ndienc_off", "http://" + ip + ":8081/control?" }, &out));
    QTRY_VERIFY_WITH_TIMEOUT(!announced(name), 10000);
    QVERIFY(m_lab->exec({ "curl", "-s", "--noproxy", "*", "-d", "action=ndienc_on", "http://" + ip + ":8081/control?" }, &out));
    QTRY_VERIFY_WITH_TIMEOUT(announced(name), 10000);
    // The filter box narrows the rows to what matches, in any column.
    auto *filter = m_view->findChild<QLineEdit *>(QStringLiteral("ndiFilter"));
    QVERIFY(filter);
    QTest::keyClicks(filter, ip);
    // Holds because no second row contains this address in any column.
    QCOMPARE(m_view->proxy()->rowCount(), 1);
    QCOMPARE(m_view->proxy()->index(0, NdiSourceModel::Name).data().toString(), name);
    filter->clear();
    QVERIFY(m_view->proxy()->rowCount() >= m_mirel.size());
}

void lab_ndi::marks_data()
{
    QTest::addColumn<QStringList>("cause"); // ctl commands, %A and %B the first two encoders
    QTest::addColumn<QStringList>("remedy");
    QTest::addColumn<int>("mark");
    QTest::addColumn<int>("rowsOfA"); // rows of the first encoder with the mark
    QTest::addColumn<int>("rowsOfB");
    // B announces under A's name, so the mark falls on both: one row of A and one of B.
    QTest::newRow("two encoders, one name")
        << QStringList { "fault %B ndi-same-as %A" } << QStringList { "fault %B none" } << int(NdiRules::Duplicate)
        << 1 << 1;
    // The same fault seen through the other mark: B's own name is now missing from the network,
    // while A's is still there, hence 0 and 1.
    QTest::newRow("encoder announcing another name than its own")
        << QStringList { "fault %B ndi-same-as %A" } << QStringList { "fault %B none" } << int(NdiRules::Unannounced)
        << 0 << 1;
    QTest::newRow("encoder on, not announced")
        << QStringList { "fault %A ndi-silent" } << QStringList { "fault %A none" } << int(NdiRules::Unannounced)
        << 1 << 0;
    // The source outlives its device because the devices' daemon announces it, not the device
    // itself.
    QTest::newRow("device offline, source still announced")
        << QStringList { "offline %A" } << QStringList { "online %A" } << int(NdiRules::DeviceOffline) << 1 << 0;
}

void lab_ndi::marks()
{
    QFETCH(QStringList, cause);
    QFETCH(QStringList, remedy);
    QFETCH(int, mark);
    QFETCH(int, rowsOfA);
    QFETCH(int, rowsOfB);
    const QString a = m_mirel.at(0);
    const QString b = m_mirel.at(1);
    const auto run = [&](const QStringList &commands) {
        for (QString c : commands)
            QVERIFY(ctl(c.replace("%A", a).replace("%B", b).split(' ')));
    };
    // Both encoders must be announced and free of the mark first, otherwise a leftover of the
    // previous case could pass for the effect of this cause.
    QTRY_VERIFY_WITH_TIMEOUT(announced(expectedName(a)) && announced(expectedName(b)), 10000);
    QCOMPARE(marked(a, mark) + marked(b, mark), 0);
    // The cause goes again also when a check below fails, so that the next case starts clean.
    bool remedied = false;
    // A failed check returns from the function early, and the guard still runs then. It reads the
    // flag by reference, so a remedy already handed to run() is not sent twice.
    const auto guard = qScopeGuard([&] {
        for (QString c : remedy) {
            if (!remedied)
                ctl(c.replace("%A", a).replace("%B", b).split(' '));
        }
    });
    run(cause);
    // The grace of an encoder and the status poll of a device take a few seconds each.
    QTRY_VERIFY_WITH_TIMEOUT(marked(a, mark) == rowsOfA && marked(b, mark) == rowsOfB, 20000);
    // The loop must use references: the row number is the distance of r from the start of the
    // model's vector, and a copy would have an unrelated address.
    for (const NdiRules::Row &r : rows()) {
        if (r.marks & mark) {
            const QStringList reasons = NdiRules::reasons(r);
            QVERIFY(!reasons.isEmpty());
            QVERIFY(m_view->model()->index(int(&r - rows().data()), NdiSourceModel::Marks).data().toString().contains(reasons.first()));
        }
    }
    // Set before the remedy runs, which leaves the guard nothing to do from here on.
    remedied = true;
    run(remedy);
    QTRY_VERIFY_WITH_TIMEOUT(marked(a, mark) + marked(b, mark) == 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(announced(expectedName(a)) && announced(expectedName(b)), 10000);
}

// The names mix dots, brackets, spaces and letters outside ASCII. DNS-SD has to escape some of
// these on the way, and the view must show them unescaped.
void lab_ndi::namesShowAsAnnounced_data()
{
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<QString>("name");
    QTest::newRow("foreign source") << true << QStringLiteral("Studio.PC 2 (Main (wide) v1.2 – Bühne 舞台)");
    QTest::newRow("encoder's NDI name") << false << QStringLiteral("Bühne (A) v1.2 舞台");
}

void lab_ndi::namesShowAsAnnounced()
{
    QFETCH(bool, foreign);
    QFETCH(QString, name);
    const QString ip = m_mirel.at(2);
    // A foreign source shows exactly the name given; an encoder's NDI name is combined with its
    // device name first.
    QString shown = name;
    if (foreign) {
        QVERIFY(ctl({ "ndi-foreign", name, "10.77.0.240" }));
    } else {
        QVERIFY(ctl({ "set", ip, "eParam_NDIName", name }));
        shown = NdiRules::fullName(param(ip, "eParam_DeviceName"), name);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(announced(shown), qPrintable(shown), 10000);
    QCOMPARE(announced(shown)->device, foreign ? QString() : ip);
    QCOMPARE(announced(shown)->source.address, foreign ? QStringLiteral("10.77.0.240") : ip);
    // The model having the row is not enough: the proxy decides what the user sees, and its order
    // may differ, so all its rows are searched.
    bool inView = false;
    for (int r = 0; r < m_view->proxy()->rowCount(); ++r)
        inView = inView || m_view->proxy()->index(r, NdiSourceModel::Name).data().toString() == shown;
    QVERIFY(inView);
    if (foreign) {
        QVERIFY(ctl({ "ndi-foreign-remove", name }));
        QTRY_VERIFY_WITH_TIMEOUT(!announced(shown), 10000);
    } else {
        // Restores the name initTestCase gave to index 2, which keeps the names distinct for the
        // tests that follow.
        QVERIFY(ctl({ "set", ip, "eParam_NDIName", "Cam 3" }));
        QTRY_VERIFY_WITH_TIMEOUT(!announced(shown), 10000);
    }
}

void lab_ndi::formWarnsOfAUsedName()
{
    const QString a = m_mirel.at(0);
    const QString b = m_mirel.at(1);
    // B's name has to be in the list before the form can treat it as used.
    QTRY_VERIFY_WITH_TIMEOUT(announced(expectedName(b)), 10000);
    QVERIFY(WindowDriver::selectDevice(m_window, a));
    auto *field = m_window->findChild<Inputui *>(QStringLiteral("eParam_NDIName"));
    auto *warning = m_window->findChild<QLabel *>(QStringLiteral("ndiNameWarning"));
    QVERIFY(field && warning);
    // Typing starts only once the form shows the device's value, so that a late fill does not
    // overwrite the typed text.
    QTRY_COMPARE_WITH_TIMEOUT(field->text(), param(a, "eParam_NDIName"), 10000);
    // The field may hold several line edits; keys go to the visible one, the last if there are
    // more.
    QLineEdit *edit = nullptr;
    for (QLineEdit *e : field->findChildren<QLineEdit *>())
        edit = e->isVisible() ? e : edit;
    QVERIFY(edit);
    struct Step
    {
        QString typed;
        QString warnsOf; // empty: no warning
    };
    // B's name must warn. A's own name is announced too, yet must not warn on A's form, and
    // neither must an unused one.
    const QList<Step> steps { { param(b, "eParam_NDIName"), expectedName(b) }, { param(a, "eParam_NDIName"), QString() },
        { QStringLiteral("A name nobody uses"), QString() } };
    for (const Step &step : steps) {
        // With everything selected, the first key replaces the old text instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, step.typed);
        QCOMPARE(field->text(), step.typed);
        // Checked without waiting: the warning has to follow the text at once.
        QCOMPARE(warning->isVisible(), !step.warnsOf.isEmpty());
        if (!step.warnsOf.isEmpty())
            QVERIFY2(warning->text().contains(step.warnsOf), qPrintable(warning->text()));
    }
}

void lab_ndi::cliListsSourcesAndMarks()
{
    const QString a = m_mirel.at(0);
    const QString b = m_mirel.at(1);
    const QString foreign = QStringLiteral("Edit Bay (Program)");
    const QString silentHost = QStringLiteral("10.77.0.240"); // named as a device, answers nothing
    QTRY_VERIFY_WITH_TIMEOUT(announced(expectedName(a)) && announced(expectedName(b)), 10000);
    // Both names are stored before the fault, as the expectations below refer to the state before
    // it.
    const QString nameOfA = expectedName(a);
    const QString nameOfB = expectedName(b);
    QVERIFY(ctl({ "fault", b, "ndi-same-as", a }));
    QVERIFY(ctl({ "ndi-foreign", foreign, silentHost }));
    const auto guard = qScopeGuard([&] {
        ctl({ "fault", b, "none" });
        ctl({ "ndi-foreign-remove", foreign });
    });
    // Once the window sees them, the daemon has them too.
    QTRY_VERIFY_WITH_TIMEOUT(marked(a, NdiRules::Duplicate) == 1 && announced(foreign), 20000);

    // The silent address is passed as a device here, so its source gets the offline mark; in the
    // window, which has no such device, the same address leaves the device empty.
    QStringList args { "ndi", "--no-sweep", "--no-saved", "--timeout", "20", "--address", silentHost };
    for (const QString &ip : m_mirel)
        args << "--address" << ip;
    const CliRun r = cli(QStringList { "--json" } + args);
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc.value("command").toString(), QStringLiteral("ndi"));
    QVERIFY(doc.value("settled").toBool());
    // name, address, device, announced -> its marks
    struct Want
    {
        QString name;
        QString address;
        QString device;
        bool announced;
        QStringList marks;
    };
    // B is expected twice: under A's name at its own address as a duplicate, and under its own
    // name, unannounced and therefore without an address. A's name occurs at two addresses, so
    // rows are looked up by name and address together.
    const QList<Want> wanted { { nameOfA, a, a, true, { "duplicate" } }, { nameOfA, b, b, true, { "duplicate" } },
        { nameOfB, QString(), b, false, { "unannounced" } },
        { foreign, silentHost, silentHost, true, { "device-offline" } },
        { expectedName(m_mirel.at(2)), m_mirel.at(2), m_mirel.at(2), true, {} } };
    const QJsonArray sources = doc.value("sources").toArray();
    for (const Want &w : wanted) {
        QJsonObject row;
        for (const QJsonValue &v : sources) {
            const QJsonObject o = v.toObject();
            // One daemon announces for every simulated device: it renames the second of a name (" #2").
            if (NdiRules::nameKey(o.value("name").toString()) == NdiRules::nameKey(w.name)
                && o.value("address").toString() == w.address)
                row = o;
        }
        QVERIFY2(!row.isEmpty(), qPrintable(w.name + " at " + w.address + " missing from: " + QString::fromUtf8(QJsonDocument(sources).toJson(QJsonDocument::Compact))));
        QCOMPARE(row.value("device").toString(), w.device);
        QCOMPARE(row.value("announced").toBool(), w.announced);
        if (w.announced)
            QCOMPARE(row.value("port").toInt(), 5961);
        // The whole list is compared, so a mark too many fails as well as one missing.
        QStringList marks;
        for (const QJsonValue &m : row.value("marks").toArray()) {
            marks << m.toObject().value("mark").toString();
            QVERIFY(!m.toObject().value("reason").toString().isEmpty());
        }
        QCOMPARE(marks, w.marks);
    }
    // The table gives each mark's reason in English.
    const CliRun table = cli(args);
    QCOMPARE(table.code, 0);
    const QString text = QString::fromUtf8(table.out);
    QVERIFY2(text.startsWith("NAME"), qPrintable(text));
    // The two are A and B, both announcing A's name.
    QVERIFY2(text.contains("2 sources announce the same name"), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Device %1 is offline").arg(silentHost)), qPrintable(text));
}

void lab_ndi::noDaemonSaysWhatToDo()
{
    const QString dir = m_lab->dir() + QStringLiteral("/avahi-pc");
    QFile pidFile(dir + QStringLiteral("/avahi.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    // A missing or unreadable number becomes 0, and kill() with 0 would signal the test's own
    // process group.
    QVERIFY(pid > 0);
    // Empty beforehand, so the notice awaited below can only come from the daemon's end.
    QVERIFY(m_view->notice().isEmpty());
    QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->notice().isEmpty(), 10000);
    QVERIFY(m_view->notice().contains(QLatin1String("avahi-daemon")));
    QVERIFY(!m_view->notice().contains(QLatin1Char('\n')));
    // The command line says the same in one line, and fails.
    for (const QStringList &args : { QStringList { "ndi", "--no-sweep", "--no-saved" },
             QStringList { "--json", "ndi", "--no-sweep", "--no-saved" } }) {
        const CliRun r = cli(args);
        QCOMPARE(r.code, 1);
        // The text must end in a line break and contain just that one, which proves a single line.
        // The JSON run prints it too, besides the error in its document.
        QVERIFY2(r.err.endsWith(": install and start avahi-daemon\n") && r.err.count('\n') == 1, r.err.constData());
        if (args.contains("--json"))
            QVERIFY(QJsonDocument::fromJson(r.out).object().value("error").toString().contains("avahi-daemon"));
    }
    // What the daemon had listed goes with it; no encoder is taken for unannounced meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(m_view->model()->rowCount(), 0, 2000);
    // An encoder counts as unannounced only after the grace period, so an empty list right away
    // would prove little. Waiting 1.5 seconds beyond it shows that no such row appears later.
    QTest::qWait(int(NdiRules::kGraceMs) + 1500);
    QCOMPARE(m_view->model()->rowCount(), 0);
    // The devices themselves are still found and listed.
    for (const QString &ip : m_mirel)
        QVERIFY(WindowDriver::deviceItem(m_window, ip));
    // A daemon again (as the lab starts one): the notice goes and the sources come back.
    QProcess daemon;
    // The private mount namespace keeps the fresh /run/avahi-daemon visible to this daemon alone.
    // The word "avahi" fills $0 and the configuration path $1. Because exec replaces the shell,
    // terminate() below reaches the daemon itself.
    daemon.setProgram(QStringLiteral("unshare"));
    daemon.setArguments({ "--mount", "sh", "-c",
        "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f \"$1\"",
        "avahi", dir + QStringLiteral("/avahi-daemon.conf") });
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start();
    QVERIFY(daemon.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_view->notice().isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(announced(expectedName(m_mirel.at(0))), 15000);
    daemon.terminate();
    // Waits for the end, since destroying a QProcess that is still running would kill it.
    QVERIFY(daemon.waitForFinished(10000));
}

// Four encoders and no other models: initTestCase checks this count, and the tests rely on at
// least three.
CORVANE_LAB_MAIN(lab_ndi, "--mirel", "4", "--atelier", "0", "--rivulet", "0", "--lumo", "0", "--avahi")
#include "lab_ndi.moc"
