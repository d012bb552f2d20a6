/*
 * Runs corvane-cli as a child process against simulated devices and compares what it prints, its
 * exit status and the requests it sends with what the lab itself reports. A typical test notes the
 * length of the lab's request log, runs the program through cli(), then looks at the parsed JSON
 * and at the POSTs logged since that point. Device state is read and changed through the lab's own
 * control channel, so the program is not its own witness. One lab serves the whole run: settings,
 * firmware and saved files stay from one function to the next, and some later functions count on
 * what earlier ones left. The functions run in the order of their declaration.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "clirun.h"
#include "lab.h"
#include "testpaths.h"

// corvane-cli against the lab, as a script runs it: every subcommand, its output (tables and the JSON
// document), its errors on standard error and its exit status. The program runs with a home of its
// own and a dead proxy in its environment (requests go direct).
class lab_cli : public QObject
{
    Q_OBJECT

    using Run = CliRun;

    // Borrowed from Lab::current() in initTestCase(); this class neither creates nor deletes it.
    // The helpers use it without a null check, so none of them may run before that.
    Lab *m_lab = nullptr;
    // One directory for the whole run, removed with the test object. Packages, saved settings and
    // exports go here too, so file names must differ wherever two functions should not overwrite
    // each other.
    QTemporaryDir m_home;
    // Taken once at the start and indexed by position afterwards. An entry is the address a device
    // had then; it is not updated when a test moves the device.
    QStringList m_mirel; // the MIREL devices of the lab's own network
    // The devices a plain sweep is expected to find, so it sets the expected count for discovery
    // and for the exports.
    QStringList m_swept; // every device of the lab's own network

    // The lab's devices on its own network (not behind the router), of one model or all.
    QStringList ownNetwork(const QString &model = QString()) const
    {
        // The routed devices are taken out by address because the lab's list can hold both kinds;
        // a routed address that the model filter already left out makes removeAll() do nothing.
        QStringList list = m_lab->addresses(model);
        for (const QString &ip : m_lab->routedAddresses())
            list.removeAll(ip);
        return list;
    }

    // With a dead proxy in its environment: requests go direct.
    Run cli(const QStringList &args) const
    {
        // Arguments go over as a list, one entry per argument, so a value with spaces or quotes
        // needs no escaping here. The home is the same at each call: addresses saved by one test
        // are still there for the next run unless they are overwritten or --no-saved is given.
        return CliRun::run(args, m_home.path(),
            { { "http_proxy", "http://10.77.0.250:3128" }, { "ALL_PROXY", "http://10.77.0.250:3128" } });
    }
    static QString describe(const Run &r)
    {
        // The two outputs go in with a single arg() call, which replaces both places at once.
        // Chained calls would let a "%3" inside the program's standard output be taken for the
        // place of standard error.
        return QStringLiteral("exit %1\nstdout: %2\nstderr: %3")
            .arg(r.code)
            .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
    }
    // Gives an empty object for an address that is not in the document, so a lookup on it yields
    // the default of the conversion. That is why checks for false are written toBool(true): with a
    // missing device or key they see true and fail, where a plain toBool() would pass.
    static QJsonObject device(const Run &r, const QString &ip)
    {
        for (const QJsonValue &v : r.json.value("devices").toArray()) {
            if (v.toObject().value("address").toString() == ip)
                return v.toObject();
        }
        return {};
    }
    // Keeps the order of the document, so comparing the result with a list also checks the order
    // in which devices are reported.
    static QStringList addresses(const Run &r)
    {
        QStringList list;
        for (const QJsonValue &v : r.json.value("devices").toArray())
            list << v.toObject().value("address").toString();
        return list;
    }
    // The value as the lab holds it, asked without corvane-cli. A failed query gives
    // "<unreadable>", which differs from the values the tests look for, so a polling caller simply
    // tries again.
    QString readBack(const QString &ip, const QString &param) const
    {
        QString out;
        if (!m_lab->ctl({ "get", ip, param }, &out))
            return QStringLiteral("<unreadable>");
        // The reply "ok CBR" gives "CBR". For an empty value the trimming leaves just "ok", which
        // no longer matches "ok " and gives an empty string, the right answer as well. Blanks at
        // the end of a value are lost.
        out = out.trimmed();
        return out.startsWith(QLatin1String("ok ")) ? out.mid(3) : QString();
    }
    // Requests a device received from index `from` of the log on, as "METHOD PATH action/param".
    QStringList requestsSince(int from, const QString &ip) const
    {
        // The caller takes `from` as the log's size just before the run it wants to look at, so
        // entries of earlier tests stay out.
        QStringList list;
        const QList<QJsonObject> all = m_lab->requests();
        for (int i = from; i < all.size(); ++i) {
            const QJsonObject r = all.at(i);
            // Only POSTs count, so an empty result means that nothing was written or commanded;
            // the program may still have read from the device.
            if (r.value("device").toString() != ip || r.value("method").toString() != "POST")
                continue;
            const QJsonObject form = r.value("form").toObject();
            // An entry is the path and one word: the parameter for a write, as in "/config
            // eParam_NDIName", otherwise the action, as in "/control reboot". The value written is
            // not part of it; tests check that with readBack().
            list << r.value("path").toString() + ' '
                    + (form.contains("param_name") ? form.value("param_name").toString()
                                                   : form.value("action").toString());
        }
        return list;
    }
    QString makePackage(const QString &name) const;
    int uploadsSince(int from, const QString &ip) const;
    // Used after a reboot or an upgrade so that the next function finds the device answering. A
    // failed "list" counts as not yet online and the wait goes on, up to 20 seconds; the lab's
    // reboots are set to 2.
    bool waitOnline(const QString &ip) const
    {
        return QTest::qWaitFor(
            [&] {
                QString out;
                return m_lab->ctl({ "list" }, &out) && out.contains(ip + " MIREL online");
            },
            20000);
    }

private slots:
    // Qt Test calls these slots in the order given here, and the order matters: upgradeOnlyOlder()
    // needs the firmware that upgradeBatchWithOneFailing() installed, and restartRule() stays last
    // because it changes the addresses of devices that m_mirel lists under their old ones.
    void initTestCase();
    void versionAndHelp();
    void usageErrors_data();
    void usageErrors();
    void discover();
    void discoverEntries_data();
    void discoverEntries();
    void infoAndGet();
    void infoOfAnAbsentDevice();
    void setWritesAsASave();
    void setRefusedValueSendsNothing();
    void setRejectedByTheDevice();
    void configSaveAndApply();
    void configApplyToManyLeavesAddressesOut();
    void configApplyFailureNamesTheDevice();
    void exportFiles_data();
    void exportFiles();
    void recordStartStop();
    void reboot();
    void upgradeBatchWithOneFailing();
    void upgradeKeepsSettings();
    void upgradeOnlyOlder();
    void upgradeSendsNothingUnconfirmed();
    void restartRule_data();
    void restartRule();
};

// A failed check here makes Qt Test skip the test functions, so they can rely on a lab, a usable
// home and six MIREL devices.
void lab_cli::initTestCase()
{
    m_lab = Lab::current();
    QVERIFY(m_lab);
    QVERIFY(m_home.isValid());
    m_mirel = ownNetwork("MIREL");
    m_swept = ownNetwork();
    // The tests index this list with fixed numbers up to 5. The count has to agree with the
    // "--mirel" argument at the end of the file; fewer devices would put at(5) out of range.
    QCOMPARE(m_mirel.size(), 6);
}

void lab_cli::versionAndHelp()
{
    Run r = cli({ "--version" });
    QCOMPARE(r.code, 0);
    // CORVANE_VERSION is a string literal joined at compile time, so the program and this test
    // have to be built with the same version. The comparison is exact, including the single line
    // end.
    QCOMPARE(r.out, QByteArray("corvane-cli " CORVANE_VERSION "\n"));
    r = cli({ "--help" });
    QCOMPARE(r.code, 0);
    // The line break and two blanks before the name tie the match to the start of an entry in the
    // command list; the word "set" somewhere in a sentence would not do.
    for (const char *command : { "discover", "info", "get", "set", "config", "export", "record", "reboot", "upgrade" })
        QVERIFY2(r.out.contains(QByteArray("\n  ") + command), r.out.constData());
    r = cli({ "set", "--help" });
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("--no-restart"), r.out.constData());
}

// Each row is a command line that must be refused before anything goes out, with a piece of the
// message that must name the cause. The address is only there to be well formed.
void lab_cli::usageErrors_data()
{
    const QString ip = QStringLiteral("10.77.0.2");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList {} << "no command given";
    QTest::newRow("unknown command") << QStringList { "frobnicate" } << "unknown command \"frobnicate\"";
    QTest::newRow("unknown option") << QStringList { "info", "--bogus", ip } << "Unknown option 'bogus'";
    QTest::newRow("info without address") << QStringList { "info" } << "no device address given";
    QTest::newRow("bad address") << QStringList { "info", "10.77.0.256" } << "not an IPv4 address: \"10.77.0.256\"";
    QTest::newRow("host name") << QStringList { "reboot", "mirel.local" } << "not an IPv4 address: \"mirel.local\"";
    QTest::newRow("unknown parameter") << QStringList { "get", ip, "firmware" } << "unknown parameter: \"firmware\"";
    QTest::newRow("set nothing") << QStringList { "set", ip } << "set needs ADDRESS PARAM=VALUE...";
    // The first assignment is valid and the second is not. As usageErrors() also compares the
    // request log, this row shows that the good half is not sent ahead of the refusal.
    QTest::newRow("out of range") << QStringList { "set", ip, "eParam_NDIName=ok", "eParam_SDIVolume=33" }
                                  << "eParam_SDIVolume";
    QTest::newRow("read-only parameter") << QStringList { "set", ip, "eParam_FirmVersion=9" } << "eParam_FirmVersion";
    QTest::newRow("not an assignment") << QStringList { "set", ip, "eParam_NDIName" } << "not PARAM=VALUE";
    // The mask is complete and the address lacks its last number, so the message has to name the
    // address and not the mask.
    QTest::newRow("static address without DHCP")
        << QStringList { "set", ip, "eParam_NetMask=255.255.255.0", "eParam_IPAddress=10.77.0" } << "eParam_IPAddress";
    QTest::newRow("missing file") << QStringList { "config", "apply", "/nonexistent/x.json", ip } << "cannot be read";
    // The file does not exist either, yet the message must be about the targets: that check has to
    // come before the file is read. The upgrade row without targets expects the same order.
    QTest::newRow("apply without targets") << QStringList { "config", "apply", "/nonexistent/x.json" }
                                           << "either device addresses or --all";
    QTest::newRow("config verb") << QStringList { "config", "load", ip } << "config needs save or apply";
    QTest::newRow("export suffix") << QStringList { "export", "devices.txt" } << "must end in .csv or .json";
    QTest::newRow("record verb") << QStringList { "record", "pause", ip } << "record needs start|stop ADDRESS";
    QTest::newRow("timeout") << QStringList { "discover", "--timeout", "0" } << "--timeout takes 1 to 3600 seconds";
    QTest::newRow("upgrade without targets") << QStringList { "upgrade", "/nonexistent/fw.dat" }
                                             << "either device addresses or --all";
    // The suffix is compared with its case: "fw.DAT" is refused for its name, before the question
    // whether such a file exists. The next row has a proper suffix and gets as far as the missing
    // file.
    QTest::newRow("upgrade package suffix") << QStringList { "upgrade", "fw.DAT", ip } << "not a firmware package";
    QTest::newRow("upgrade missing package") << QStringList { "upgrade", "/nonexistent/fw.dat", ip } << "cannot be read";
    // A /16 stands for 65,536 addresses. The message must repeat the entry as it was typed.
    QTest::newRow("entry too large") << QStringList { "discover", "--address", "10.0.0.0/16" } << "--address 10.0.0.0/16";
}

// Runs each row twice, as text and with --json, since the two report the error in different
// places: on standard error, and in the "error" field of a document that must still be complete.
// Exit status 2 means refused input; a device that fails gives 1 in the tests further down.
void lab_cli::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // Counts the whole log, reads and all devices included, which is stricter than requestsSince()
    // with its POSTs of one device.
    const int before = m_lab->requests().size();
    const Run text = cli(args);
    QCOMPARE(text.code, 2);
    QVERIFY2(text.err.contains(message.toUtf8()), qPrintable(describe(text)));
    // With no arguments at all the program may write to standard output besides the error; with
    // any other refused input that must stay empty, so that a script reading it gets nothing.
    QVERIFY2(text.out.isEmpty() || args.isEmpty(), qPrintable(describe(text)));
    const Run json = cli(QStringList { "--json" } + args);
    QCOMPARE(json.code, 2);
    QCOMPARE(json.json.value("schema").toString(), QStringLiteral("corvane-cli/1"));
    QCOMPARE(json.json.value("ok").toBool(true), false);
    QVERIFY2(json.json.value("error").toString().contains(message), qPrintable(describe(json)));
    // Refused input sends nothing.
    QCOMPARE(m_lab->requests().size(), before);
}

void lab_cli::discover()
{
    // One device answers later than the read time-out: it is found (and read) all the same.
    const QString slow = m_mirel.last();
    QVERIFY(m_lab->ctl({ "fault", slow, "slow", "2500" }));
    const Run r = cli({ "--json", "discover", "--no-saved" });
    // Cleared before the result is checked. A failed QVERIFY2 leaves the function at once, and the
    // device would otherwise stay slow for the tests that follow. Most tests with a fault keep to
    // this order.
    QVERIFY(m_lab->ctl({ "fault", slow, "none" }));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.json.value("schema").toString(), QStringLiteral("corvane-cli/1"));
    QCOMPARE(r.json.value("command").toString(), QStringLiteral("discover"));
    QCOMPARE(r.json.value("ok").toBool(), true);
    // The sweep finds the lab's own network, not the devices behind the router.
    QStringList expected = m_swept;
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        return QHostAddress(a).toIPv4Address() < QHostAddress(b).toIPv4Address();
    });
    QCOMPARE(addresses(r), expected);
    for (const QString &ip : m_mirel) {
        const QJsonObject d = device(r, ip);
        QCOMPARE(d.value("model").toString(), QStringLiteral("MIREL"));
        QCOMPARE(d.value("mac").toString(), readBack(ip, "eParam_MACAddress"));
        QCOMPARE(d.value("firmware").toString(), readBack(ip, "eParam_FirmVersion"));
        QCOMPARE(d.value("name").toString(), readBack(ip, "eParam_DeviceName"));
    }
    QCOMPARE(device(r, m_lab->addresses("ATELIER").first()).value("model").toString(), QString::fromUtf8("ATELIER·2"));

    // The table: a header and one aligned row per device.
    const Run table = cli({ "discover", "--no-saved" });
    QCOMPARE(table.code, 0);
    const QList<QByteArray> lines = table.out.trimmed().split('\n');
    // One line more than there are devices, for the header. A name that broke its row in two would
    // show up here.
    QCOMPARE(lines.size(), expected.size() + 1);
    QVERIFY(lines.first().startsWith("ADDRESS "));
    // The position of the header word is where the model has to start in each row; a blank there
    // means that a column before it was not padded to the same width.
    const int modelColumn = lines.first().indexOf("MODEL");
    for (const QByteArray &line : lines.mid(1))
        QVERIFY2(!line.mid(modelColumn).startsWith(' '), line.constData());
}

// `args` are added to the discover command and `saved` is written to the settings file beforehand.
// The two flags say which groups of devices must then be found, and no others.
void lab_cli::discoverEntries_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<bool>("sweep"); // the lab's own devices are found
    QTest::addColumn<bool>("routed"); // the devices behind the router are found
    const QString routed = Lab::routedNetwork();
    QTest::newRow("given network") << QStringList { "--address", routed } << QStringList {} << true << true;
    QTest::newRow("saved by the window") << QStringList {} << QStringList { routed } << true << true;
    QTest::newRow("saved, not used") << QStringList { "--no-saved" } << QStringList { routed } << true << false;
    QTest::newRow("no sweep") << QStringList { "--no-sweep", "--address", routed } << QStringList {} << false << true;
}

void lab_cli::discoverEntries()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, saved);
    QFETCH(bool, sweep);
    QFETCH(bool, routed);
    {
        // Points this process's QSettings at the home used by the child, so the list is written as
        // the window would have saved it. Each row writes its own list, an empty one too, which
        // removes what the row before it left behind.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings s(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
        s.setValue("fleet/addresses", saved);
        // The child is a separate process and reads the file, so the list must be on disk before
        // it starts. The check after it catches a path that went elsewhere; otherwise the row that
        // ignores saved entries would pass without testing anything.
        s.sync();
        QVERIFY(QFile::exists(m_home.filePath("config/Corvane/Corvane.conf")));
    }
    const Run r = cli(QStringList { "--json", "discover" } + args);
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QStringList expected;
    if (sweep)
        expected << m_swept;
    if (routed)
        expected << m_lab->routedAddresses();
    QStringList got = addresses(r);
    // Both lists are sorted as text, since only the set of devices matters here; discover() checks
    // the order.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
    for (const QString &ip : m_lab->routedAddresses()) {
        if (routed)
            QCOMPARE(device(r, ip).value("mac").toString(), readBack(ip, "eParam_MACAddress"));
    }
}

// Compares what the program read from the devices with the lab's own values, for two devices in
// one call; they must come back in the order in which they were asked for.
void lab_cli::infoAndGet()
{
    const QString a = m_mirel.at(0), b = m_mirel.at(1);
    const Run r = cli({ "--json", "info", a, b });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(addresses(r), (QStringList { a, b }));
    for (const QString &ip : { a, b }) {
        const QJsonObject values = device(r, ip).value("values").toObject();
        for (const char *param : { "eParam_DeviceName", "eParam_FirmVersion", "eParam_MACAddress", "eParam_DiskSpace",
                 "eParam_NDIName", "eParam_DHCP", "eParam_IPAddress", "eParam_NDIHXBitRate", "eParam_LineinDelay" })
            QCOMPARE(values.value(param).toString(), readBack(ip, param));
        QCOMPARE(device(r, ip).value("mac").toString(), readBack(ip, "eParam_MACAddress"));
    }

    const Run get = cli({ "get", a, "eParam_NDIName", "eParam_SDIVolume" });
    QCOMPARE(get.code, 0);
    const QList<QByteArray> lines = get.out.trimmed().split('\n');
    // A header and one row for each of the two parameters.
    QCOMPARE(lines.size(), 3);
    // simplified() reduces the padding between columns to single blanks. The expected text gets
    // the same treatment because a device name may itself hold a run of blanks.
    QCOMPARE(lines.at(1).simplified(), (a + " eParam_NDIName " + readBack(a, "eParam_NDIName")).toUtf8().simplified());
    QCOMPARE(lines.at(2).simplified(), (a + " eParam_SDIVolume " + readBack(a, "eParam_SDIVolume")).toUtf8());
}

// One device that fails must not hide the other: the answer still carries the good one with "ok"
// true, while the document as a whole and the exit status report the failure. Standard error names
// the absent device only.
void lab_cli::infoOfAnAbsentDevice()
{
    const QString here = m_mirel.at(0);
    const QString absent = QStringLiteral("10.77.0.199"); // nothing answers there
    const Run r = cli({ "--json", "info", here, absent });
    QCOMPARE(r.code, 1);
    QCOMPARE(r.json.value("ok").toBool(true), false);
    QCOMPARE(device(r, here).value("ok").toBool(), true);
    QCOMPARE(device(r, absent).value("ok").toBool(true), false);
    QCOMPARE(device(r, absent).value("error").toString(), QStringLiteral("no answer"));
    QVERIFY2(r.err.contains("corvane-cli: 10.77.0.199: no answer"), qPrintable(describe(r)));
    QVERIFY2(!r.err.contains(here.toUtf8()), qPrintable(describe(r)));
}

// The three settings are given in a different order from the one they must be sent in, so the list
// of requests below tells a sorted save from one that follows the command line.
void lab_cli::setWritesAsASave()
{
    const QString ip = m_mirel.at(2);
    // Quotes, a shell's words and curl options stay inside the one value.
    const QString name = QStringLiteral("Stage \"B\" & a=b -o /tmp/lab_cli_pwned ; touch /tmp/lab_cli_pwned '");
    const int from = m_lab->requests().size();
    const Run r = cli({ "--json", "set", ip, "eParam_SDIVolume=20", "eParam_NDIName=" + name, "eParam_HXControlRate=CBR" });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(readBack(ip, "eParam_NDIName"), name);
    QCOMPARE(readBack(ip, "eParam_SDIVolume"), QStringLiteral("20"));
    QCOMPARE(readBack(ip, "eParam_HXControlRate"), QStringLiteral("CBR"));
    // The file would exist if the value had reached a shell, which would have run the "touch"
    // inside it.
    QVERIFY(!QFile::exists("/tmp/lab_cli_pwned"));
    // The save's order (ascending names, the audio levels last); no restart for these.
    QCOMPARE(requestsSince(from, ip),
        (QStringList { "/config eParam_HXControlRate", "/config eParam_NDIName", "/config eParam_SDIVolume" }));
    const QJsonObject d = device(r, ip);
    // An absent field and an empty one both pass: either way no restart is reported. The request
    // list above confirms that no "/control" request followed.
    QCOMPARE(d.value("restart").toString(), QString());
    QCOMPARE(d.value("changes").toArray().size(), 3);
    for (const QJsonValue &c : d.value("changes").toArray())
        QVERIFY(c.toObject().value("ok").toBool());
}

// Both values go through the check before the first is sent. 120001 is refused, so the acceptable
// 100 must not reach the device either, and not even a read may appear in the log.
void lab_cli::setRefusedValueSendsNothing()
{
    const QString ip = m_mirel.at(2);
    const int from = m_lab->requests().size();
    const Run r = cli({ "set", ip, "eParam_NDIHXGopLength=100", "eParam_NDIHXBitRate=120001" });
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("eParam_NDIHXBitRate"), qPrintable(describe(r)));
    QCOMPARE(m_lab->requests().size(), from);
}

// Here the value passes the program's own check and the device turns it down, hence exit status 1
// and not 2. The message must name the parameter as well as the device.
void lab_cli::setRejectedByTheDevice()
{
    const QString ip = m_mirel.at(2);
    QVERIFY(m_lab->ctl({ "fault", ip, "reject-set", "eParam_NDIHXQuality" }));
    const Run r = cli({ "set", ip, "eParam_NDIHXQuality=1", "eParam_NDIHDR=1" });
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("corvane-cli: %1: not set: eParam_NDIHXQuality").arg(ip).toUtf8()),
        qPrintable(describe(r)));
    QCOMPARE(readBack(ip, "eParam_NDIHDR"), QStringLiteral("1")); // the other write still went out
    QVERIFY2(r.out.contains("failed"), qPrintable(describe(r)));
}

// Takes one device through the whole cycle: save, drift, dry run, apply, apply again. Each step
// needs the state the one before it left, so the steps cannot be reordered.
void lab_cli::configSaveAndApply()
{
    const QString ip = m_mirel.at(1);
    const QString file = m_home.filePath("stage.json");
    Run r = cli({ "--json", "config", "save", ip, file });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(device(r, ip).value("mac").toString(), readBack(ip, "eParam_MACAddress"));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(saved.readAll()).object();
    QCOMPARE(doc.value("format").toString(), QStringLiteral("corvane-device-settings"));
    QCOMPARE(doc.value("values").toObject().value("eParam_NDIName").toString(), readBack(ip, "eParam_NDIName"));

    // The device drifts; the file brings it back, and only what differs is written.
    const QString wanted = readBack(ip, "eParam_NDIName");
    QVERIFY(m_lab->ctl({ "set", ip, "eParam_NDIName", "Drifted" }));
    QVERIFY(m_lab->ctl({ "set", ip, "eParam_LineinDelay", "300" }));
    // Taken after the two ctl() writes, so that only what the program sends from here on is looked
    // at.
    int from = m_lab->requests().size();
    r = cli({ "--json", "config", "apply", file, ip, "--dry-run" });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.json.value("dryRun").toBool(), true);
    QCOMPARE(device(r, ip).value("changed").toBool(), true);
    QStringList changed;
    // Each change becomes one string of the form param=from>to, for instance
    // "eParam_LineinDelay=300>0" if the file holds 0. One comparison then covers parameter, both
    // values and order.
    for (const QJsonValue &c : device(r, ip).value("changes").toArray())
        changed << c.toObject().value("param").toString() + '=' + c.toObject().value("from").toString() + '>'
                + c.toObject().value("to").toString();
    // By name alone eParam_LineinDelay would come before eParam_NDIName. It is expected second
    // because it belongs to the audio levels, which a save sends last.
    QCOMPARE(changed,
        (QStringList { "eParam_NDIName=Drifted>" + wanted,
            "eParam_LineinDelay=300>" + doc.value("values").toObject().value("eParam_LineinDelay").toString() }));
    QCOMPARE(requestsSince(from, ip), QStringList());
    QCOMPARE(readBack(ip, "eParam_NDIName"), QStringLiteral("Drifted"));

    from = m_lab->requests().size();
    r = cli({ "--json", "config", "apply", file, ip });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(requestsSince(from, ip), (QStringList { "/config eParam_NDIName", "/config eParam_LineinDelay" }));
    QCOMPARE(readBack(ip, "eParam_NDIName"), wanted);
    QCOMPARE(device(r, ip).value("restart").toString(), QString());

    // Applied again: nothing to change, nothing sent.
    from = m_lab->requests().size();
    // The file now matches the device, so the comparison finds no difference. Reads are still
    // allowed, as requestsSince() leaves them out.
    r = cli({ "--json", "config", "apply", file, ip });
    QCOMPARE(r.code, 0);
    QCOMPARE(device(r, ip).value("changed").toBool(true), false);
    QCOMPARE(requestsSince(from, ip), QStringList());
    r = cli({ "config", "apply", file, ip });
    QVERIFY2(r.out.contains("no change"), r.out.constData());
}

void lab_cli::configApplyToManyLeavesAddressesOut()
{
    const QString source = m_mirel.at(1);
    const QString file = m_home.filePath("many.json");
    QCOMPARE(cli({ "config", "save", source, file }).code, 0);
    // --all: every MIREL device the sweep finds, never its address settings.
    int from = m_lab->requests().size();
    const Run all = cli({ "--json", "config", "apply", file, "--all", "--dry-run", "--no-saved" });
    QVERIFY2(all.code == 0, qPrintable(describe(all)));
    // Must be exactly the MIREL devices of the own network: an ATELIER or a routed device in the
    // list would make this fail.
    QCOMPARE(addresses(all), m_mirel);
    QCOMPARE(all.json.value("addressSettingsLeftOut").toBool(), true);
    for (const QString &ip : m_mirel)
        QCOMPARE(requestsSince(from, ip), QStringList());

    const QStringList targets = { m_mirel.at(0), m_mirel.at(3) };
    // Both targets are moved away from the file's value, so that the apply has something to write
    // and the check for address settings does not pass on an empty list.
    for (const QString &ip : targets)
        QVERIFY(m_lab->ctl({ "set", ip, "eParam_NDIHXGopLength", "7" }));
    from = m_lab->requests().size();
    const Run r = cli({ "--json", "config", "apply", file, targets.at(0), targets.at(1) });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.json.value("addressSettingsLeftOut").toBool(), true);
    for (const QString &ip : targets) {
        QCOMPARE(readBack(ip, "eParam_NDIHXGopLength"), readBack(source, "eParam_NDIHXGopLength"));
        // If the file's address were applied, both targets would end up with the source's one. The
        // loop below also rules out "/control" requests, since nothing written here calls for a
        // restart.
        QCOMPARE(readBack(ip, "eParam_IPAddress"), ip); // each keeps its own address
        for (const QString &request : requestsSince(from, ip))
            QVERIFY2(!request.contains("eParam_IPAddress") && !request.contains("eParam_DHCP")
                    && !request.contains("eParam_NetMask") && !request.startsWith("/control"),
                qPrintable(request));
    }
}

void lab_cli::configApplyFailureNamesTheDevice()
{
    const QString file = m_home.filePath("fail.json");
    QCOMPARE(cli({ "config", "save", m_mirel.at(1), file }).code, 0);
    const QString good = m_mirel.at(0), bad = m_mirel.at(3);
    // Both devices need a difference to the file. Without it nothing would be written to the bad
    // one, its fault would not come into play and the run would succeed.
    for (const QString &ip : { good, bad })
        QVERIFY(m_lab->ctl({ "set", ip, "eParam_NDIHXGopLength", "9" }));
    QVERIFY(m_lab->ctl({ "fault", bad, "reject-set", "eParam_NDIHXGopLength" }));
    const Run r = cli({ "--json", "config", "apply", file, good, bad });
    QVERIFY(m_lab->ctl({ "fault", bad, "none" }));
    QCOMPARE(r.code, 1);
    QCOMPARE(device(r, good).value("ok").toBool(), true);
    QCOMPARE(device(r, bad).value("ok").toBool(true), false);
    QCOMPARE(device(r, bad).value("error").toString(), QStringLiteral("not set: eParam_NDIHXGopLength"));
    QVERIFY2(r.err.contains(QStringLiteral("corvane-cli: %1: not set: eParam_NDIHXGopLength").arg(bad).toUtf8()),
        qPrintable(describe(r)));

    // A device that does not answer is not written to and is named.
    const Run absent = cli({ "config", "apply", file, good, "10.77.0.199" });
    QCOMPARE(absent.code, 1);
    QVERIFY2(absent.err.contains("corvane-cli: 10.77.0.199: the current settings could not be read"),
        qPrintable(describe(absent)));
}

void lab_cli::exportFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "devices.csv";
    QTest::newRow("json") << "devices.json";
}

void lab_cli::exportFiles()
{
    QFETCH(QString, name);
    const QString path = m_home.filePath(name);
    // --no-saved keeps the result to the sweep, so the count in the message can be compared with
    // m_swept whatever discoverEntries() has saved.
    const Run r = cli({ "export", path, "--no-saved" });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QVERIFY2(r.out.contains(QStringLiteral("Exported %1 devices to %2").arg(m_swept.size()).arg(path).toUtf8()),
        r.out.constData());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    for (const QString &ip : m_mirel) {
        QVERIFY2(data.contains(ip.toUtf8()), data.constData());
        QVERIFY2(data.contains(readBack(ip, "eParam_MACAddress").toUtf8()), data.constData());
    }
    // The JSON file must hold one entry per device found, the ATELIER included. The CSV file must
    // start with the UTF-8 byte order mark, by which a spreadsheet program can tell its encoding.
    if (name.endsWith(".json"))
        QCOMPARE(QJsonDocument::fromJson(data).object().value("devices").toArray().size(), m_swept.size());
    else
        QVERIFY(data.startsWith("\xEF\xBB\xBF"));
}

void lab_cli::recordStartStop()
{
    const QString ip = m_mirel.at(0);
    QString status;
    Run r = cli({ "--json", "record", "start", ip });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // Kept before `r` is used again for the stop. The name the program reports must turn up in the
    // device's own status, which shows that it was not made up on this side.
    const QString file = device(r, ip).value("file").toString();
    QVERIFY2(file.endsWith(".mp4"), qPrintable(file));
    QVERIFY(m_lab->ctl({ "status", ip }, &status));
    QVERIFY2(status.contains("\"record\":1") && status.contains(file), qPrintable(status));
    r = cli({ "record", "stop", ip });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QVERIFY2(r.out.contains("record_off") && r.out.contains("done"), r.out.constData());

    const Run absent = cli({ "record", "stop", "10.77.0.199" });
    QCOMPARE(absent.code, 1);
    QVERIFY2(absent.err.contains("corvane-cli: 10.77.0.199: record_off: no answer"), qPrintable(describe(absent)));
}

// The present device must be rebooted exactly once although the other address fails, and the wait
// at the end keeps its reboot from reaching into the upgrade tests.
void lab_cli::reboot()
{
    const QString ip = m_mirel.at(4);
    const int from = m_lab->requests().size();
    const Run r = cli({ "--json", "reboot", ip, "10.77.0.199" });
    QCOMPARE(r.code, 1);
    QCOMPARE(device(r, ip).value("ok").toBool(), true);
    QVERIFY2(r.err.contains("corvane-cli: 10.77.0.199: reboot: no answer"), qPrintable(describe(r)));
    QCOMPARE(requestsSince(from, ip), QStringList { "/control reboot" });
    QVERIFY(waitOnline(ip));
}

// A firmware package the lab's devices take: its name's last 7 characters are the new build code.
QString lab_cli::makePackage(const QString &name) const
{
    // Returns an empty string if the file cannot be created. The name carries the build:
    // "MIREL_2612150.dat" makes a device report a firmware ending in "_2612150".
    const QString path = m_home.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray bytes(40000, '\0');
    // Fills the file with a repeatable pattern instead of zeros, keeping the low byte of each
    // result: for i = 128 and a name of 17 characters, 0x80 ^ 0x01 ^ 0x11 gives 0x90. Names of
    // equal length get the same bytes, so only the name tells two such packages apart.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) ^ (i >> 7) ^ name.size());
    // The file is flushed and closed when `f` goes out of scope on return, so the program started
    // afterwards sees all 40,000 bytes.
    f.write(bytes);
    return path;
}

int lab_cli::uploadsSince(int from, const QString &ip) const
{
    // The entries start with the path, so the anchored pattern counts uploads and nothing that
    // merely mentions the word later on.
    return requestsSince(from, ip).filter(QRegularExpression("^/upload")).size();
}

// Three devices, one of which answers the update with a failure: a truthful summary, exit 1, the
// device named with its cause.
void lab_cli::upgradeBatchWithOneFailing()
{
    const QStringList ips = m_mirel.mid(0, 3);
    const QString failing = ips.at(2);
    const QString package = makePackage("MIREL_2612150.dat");
    QVERIFY(m_lab->ctl({ "fault", failing, "ota-fail" }));
    const Run r = cli(QStringList { "--json", "upgrade", package } + ips + QStringList { "--yes" });
    QVERIFY(m_lab->ctl({ "fault", failing, "none" }));
    QVERIFY2(r.code == 1, qPrintable(describe(r)));
    QCOMPARE(r.json.value("command").toString(), QStringLiteral("upgrade"));
    QCOMPARE(r.json.value("ok").toBool(true), false);
    QCOMPARE(r.json.value("file").toString(), package);
    QCOMPARE(r.json.value("dryRun").toBool(true), false);
    QCOMPARE(r.json.value("keepSettings").toBool(true), false);
    // Compares the whole object, so a further outcome in the summary would fail too. The device
    // that failed is counted as "unknown": 2 succeeded and 1 unknown make up the 3 that were
    // started.
    QCOMPARE(r.json.value("summary").toObject(),
        QJsonObject({ { "upgrading", 3 }, { "succeeded", 2 }, { "unknown", 1 } }));
    for (const QString &ip : ips.mid(0, 2)) {
        const QJsonObject d = device(r, ip);
        QCOMPARE(d.value("ok").toBool(), true);
        QCOMPARE(d.value("outcome").toString(), QStringLiteral("succeeded"));
        QCOMPARE(d.value("mac").toString(), readBack(ip, "eParam_MACAddress"));
        QCOMPARE(d.value("model").toString(), QStringLiteral("MIREL"));
        // "firmwareAfter" is the version read once the device is back, and "firmware" the one from
        // before the upgrade; only the first may carry the new build.
        QVERIFY2(d.value("firmwareAfter").toString().endsWith("_2612150"), qPrintable(describe(r)));
        QVERIFY(!d.value("firmware").toString().endsWith("_2612150"));
        QVERIFY(!d.contains("restored") && !d.contains("addressAfter"));
        // Progress goes to standard error, which leaves standard output to the single JSON
        // document.
        for (const char *step : { ": uploading MIREL_2612150.dat", ": updating", ": back (firmware V4." })
            QVERIFY2(r.err.contains((ip + step).toUtf8()), qPrintable(describe(r)));
    }
    const QJsonObject bad = device(r, failing);
    QCOMPARE(bad.value("ok").toBool(true), false);
    QCOMPARE(bad.value("outcome").toString(), QStringLiteral("unknown"));
    QVERIFY(!bad.value("error").toString().isEmpty());
    QVERIFY2(r.err.contains(QStringLiteral("corvane-cli: %1: %2").arg(failing, bad.value("error").toString()).toUtf8()),
        qPrintable(describe(r)));
    QVERIFY(!bad.contains("firmwareAfter"));
    // Waits for the failing device as well: later functions use all three, and at(0) must be back
    // with the new firmware for upgradeOnlyOlder().
    for (const QString &ip : ips)
        QVERIFY(waitOnline(ip));
}

// The update puts the settings back to their defaults; --keep-settings writes the snapshot back once
// the device answers again (under DHCP, elsewhere).
void lab_cli::upgradeKeepsSettings()
{
    const QString ip = m_mirel.at(3);
    // A value that the reset would not produce, so finding it again proves that it was written
    // back and did not just survive as a default.
    const QString kept = QStringLiteral("ntp.kept.example");
    QVERIFY(m_lab->ctl({ "set", ip, "eParam_NTPServer", kept }));
    QVERIFY(m_lab->ctl({ "fault", ip, "ota-reset" }));
    const Run r = cli({ "--json", "upgrade", makePackage("MIREL_2612160.dat"), ip, "--keep-settings", "--yes" });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.json.value("keepSettings").toBool(), true);
    const QJsonObject d = device(r, ip);
    QCOMPARE(d.value("outcome").toString(), QStringLiteral("succeeded"));
    QCOMPARE(d.value("restored").toBool(), true);
    // The reset takes the static address away too, so the device must have been found at another
    // address for the settings to be restored.
    QVERIFY2(!d.value("addressAfter").toString().isEmpty() && d.value("addressAfter").toString() != ip,
        qPrintable(describe(r)));
    QVERIFY2(r.err.contains((ip + ": settings restored at ").toUtf8()), qPrintable(describe(r)));
    // Rebooted onto its own static address, with the setting the update had reset.
    QVERIFY(QTest::qWaitFor([&] { return readBack(ip, "eParam_NTPServer") == kept; }, 60000));
    QCOMPARE(readBack(ip, "eParam_DHCP"), QStringLiteral("0"));
    QVERIFY(waitOnline(ip));
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
}

// --only-older sends nothing to a device that already runs the package; a second run changes nothing.
void lab_cli::upgradeOnlyOlder()
{
    // Depends on upgradeBatchWithOneFailing() having run; on its own this function would find the
    // old firmware here and see an upload. The device at index 4 has not been upgraded by any
    // function before this one.
    const QString current = m_mirel.at(0); // took MIREL_2612150 above
    const QString older = m_mirel.at(4);
    const QString package = makePackage("MIREL_2612150.dat");
    int from = m_lab->requests().size();
    const Run r = cli({ "upgrade", package, current, older, "--only-older", "--yes" });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(uploadsSince(from, current), 0);
    QCOMPARE(uploadsSince(from, older), 1);
    // The table: a header and an aligned row per device with its outcome.
    const QList<QByteArray> lines = r.out.split('\n');
    // value(0) gives an empty line when there is no output, so the check fails with a message
    // where at(0) would stop the program.
    QVERIFY2(lines.value(0).startsWith("ADDRESS ") && lines.value(0).contains(" OUTCOME "), r.out.constData());
    const int column = lines.value(0).indexOf("OUTCOME");
    for (const auto &[ip, outcome] : { std::pair { current, "current" }, std::pair { older, "succeeded" } }) {
        const auto row = std::find_if(lines.begin(), lines.end(), [&](const QByteArray &l) { return l.startsWith(ip.toUtf8() + ' '); });
        QVERIFY2(row != lines.end() && row->mid(column).startsWith(outcome), r.out.constData());
    }
    QVERIFY(waitOnline(older));

    from = m_lab->requests().size();
    const Run again = cli({ "--json", "upgrade", package, current, older, "--only-older", "--yes" });
    QVERIFY2(again.code == 0, qPrintable(describe(again)));
    for (const QString &ip : { current, older }) {
        QCOMPARE(device(again, ip).value("outcome").toString(), QStringLiteral("current"));
        QCOMPARE(device(again, ip).value("ok").toBool(), true);
        QCOMPARE(requestsSince(from, ip), QStringList());
    }
    // The default of -1 makes a missing summary fail; with the usual default of 0 it would look
    // like a run that upgraded nothing.
    QCOMPARE(again.json.value("summary").toObject().value("upgrading").toInt(-1), 0);
}

// --dry-run and a run without a terminal and without --yes send nothing.
void lab_cli::upgradeSendsNothingUnconfirmed()
{
    const QStringList ips { m_mirel.at(1), m_mirel.at(5) };
    const QString package = makePackage("MIREL_2612990.dat");
    // Taken once for both runs, so the check at the end covers the dry run and the refused one
    // together.
    const int from = m_lab->requests().size();
    const Run dry = cli(QStringList { "--json", "upgrade", package } + ips + QStringList { "--dry-run" });
    QVERIFY2(dry.code == 0, qPrintable(describe(dry)));
    QCOMPARE(dry.json.value("dryRun").toBool(), true);
    for (const QString &ip : ips) {
        QCOMPARE(device(dry, ip).value("outcome").toString(), QStringLiteral("would-upgrade"));
        QCOMPARE(device(dry, ip).value("ok").toBool(), true);
    }
    // Neither --yes nor --dry-run is given, and the child has no terminal to ask on. That counts
    // as refused input, hence exit status 2; the dry run above needs no confirmation.
    const Run refused = cli(QStringList { "upgrade", package } + ips);
    QCOMPARE(refused.code, 2);
    QVERIFY2(refused.err.contains("needs --yes when not run on a terminal"), qPrintable(describe(refused)));
    for (const QString &ip : ips)
        QCOMPARE(requestsSince(from, ip), QStringList());
}

// Each row uses a device of its own, since a row changes how its device is addressed and the next
// one could no longer count on reaching it at the address in m_mirel.
void lab_cli::restartRule_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<bool>("noRestart");
    QTest::addColumn<QString>("restart"); // the rule's outcome
    QTest::addColumn<QString>("sent"); // the control request sent after the writes
    // With --no-restart the rule's outcome is still reported as "restart"; only the request is
    // left out, and "restartSkipped" says so.
    QTest::newRow("static address, skipped") << 3 << QStringList { "eParam_IPAddress=10.77.0.63" } << true << "restart"
                                             << "";
    QTest::newRow("static address") << 4 << QStringList { "eParam_IPAddress=10.77.0.64" } << false << "restart"
                                    << "/control restart";
    QTest::newRow("DHCP on") << 5 << QStringList { "eParam_DHCP=1" } << false << "reboot"
                             << "/control reboot";
}

void lab_cli::restartRule()
{
    QFETCH(int, device);
    QFETCH(QStringList, settings);
    QFETCH(bool, noRestart);
    QFETCH(QString, restart);
    QFETCH(QString, sent);
    // `device` is a position in m_mirel: 3, 4 or 5 in the rows above.
    const QString ip = m_mirel.at(device);
    const int from = m_lab->requests().size();
    QStringList args = QStringList { "--json", "set", ip } + settings;
    if (noRestart)
        args << "--no-restart";
    const Run r = cli(args);
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // The class name is needed because the fetched column `device` hides the member function of
    // that name.
    QCOMPARE(lab_cli::device(r, ip).value("restart").toString(), restart);
    QCOMPARE(lab_cli::device(r, ip).value("restartSkipped").toBool(), noRestart);
    QStringList expected;
    // From "eParam_DHCP=1" section() keeps the part before the sign, giving "/config eParam_DHCP".
    // The control request is added after the writes, so the comparison also checks that the device
    // is restarted only once they are done.
    for (const QString &s : settings)
        expected << "/config " + s.section('=', 0, 0);
    if (!sent.isEmpty())
        expected << sent;
    QCOMPARE(requestsSince(from, ip), expected);
}

// The tests are written for this lab: six MIREL devices for the fixed positions, one ATELIER as a
// second model for discover(), two routed devices for discoverEntries(), and reboots short enough
// for the 20 seconds in waitOnline().
CORVANE_LAB_MAIN(lab_cli, "--mirel", "6", "--atelier", "1", "--routed", "2", "--reboot-seconds", "2")
#include "lab_cli.moc"
