#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include "lab.h"
#include "testpaths.h"
#include "waitevery.h"

namespace {
// The sample playbook's tasks.
const QString kConfigTask = QStringLiteral("Give every MIREL device the house settings");
const QString kFirmwareTask = QStringLiteral("Upgrade the MIREL devices with older firmware");
const QStringList kModules { "corvane.mirel.mirel_facts", "corvane.mirel.mirel_info", "corvane.mirel.mirel_config",
    "corvane.mirel.mirel_firmware" };
} // namespace

// The Ansible collection corvane.mirel with Debian's ansible-core: the sample playbook for two venues
// (house settings, then firmware) run on two labs, one managed host inside each lab's program
// namespace (ansible_connection=local, its Python started in that namespace, so corvane-cli sees only
// its venue).
class lab_ansible : public QObject
{
    Q_OBJECT

    Lab m_venueA;
    Lab m_venueB;
    QTemporaryDir m_work;
    QString m_inventory;
    // The package the inventory names; the devices' firmware is older (their build codes are 25...).
    QString m_package;
    QMap<QString, QStringList> m_firmwareBefore; // lab name -> its MIREL devices' firmware at the start
    QMap<QString, QString> m_docs; // module, upper case -> its page from ansible-doc
    bool m_docsRead = false;

    const QMap<QString, QString> m_house { { "eParam_HXControlRate", "CBR" }, { "eParam_HXEncProfile", "high" },
        { "eParam_NDIHXBitRate", "20000" }, { "eParam_NDIHXGopLength", "60" } };

    // A run as ansible-playbook -v prints it with its default output: a result line of JSON per
    // task and host ("changed: [host] => {...}", "fatal: [host]: FAILED! => {...}"), the recap.
    struct Run
    {
        int code = -1;
        QByteArray out;
        QMap<QString, QMap<QString, QJsonObject>> results; // task -> host -> result
        QMap<QString, QMap<QString, int>> stats; // host -> ok, changed, failed, ...
    };

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_work.filePath("home"));
        env.insert("XDG_CONFIG_HOME", m_work.filePath("home/config"));
        env.insert("APPDATA", m_work.filePath("home/appdata"));
        env.insert("ANSIBLE_COLLECTIONS_PATH", m_work.filePath("collections"));
        env.insert("ANSIBLE_LOCAL_TEMP", m_work.filePath("home/ansible-tmp"));
        env.insert("ANSIBLE_CALLBACK_FORMAT_PRETTY", "0");
        env.insert("ANSIBLE_NOCOLOR", "1");
        env.insert("ANSIBLE_RETRY_FILES_ENABLED", "0");
        env.insert("ANSIBLE_DEPRECATION_WARNINGS", "0");
        env.insert("ANSIBLE_CONFIG", m_work.filePath("ansible.cfg"));
        env.remove("DISPLAY");
        return env;
    }
    Run playbook(const QStringList &extra,
        const QString &book = TestPaths::sourceDir() + "/dist/ansible/playbooks/two-venues.yml") const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start("ansible-playbook", QStringList { "-v", "-i", m_inventory, book } + extra);
        Run r;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (!p.waitForFinished(280000)) {
            // Within the test function's own limit, so that what it printed so far is shown.
            p.kill();
            p.waitForFinished(5000);
            qWarning().noquote() << "ansible-playbook did not end; its output:" << QString::fromUtf8(p.readAll()).right(6000);
            return r;
        }
        r.code = p.exitCode();
        r.out = p.readAll();
        static const QRegularExpression task(R"(^TASK \[(.*)\] \*+$)");
        static const QRegularExpression result(R"(^(ok|changed|fatal|failed): \[([^\]]+)\](: FAILED!)? => (\{.*\})$)");
        static const QRegularExpression recap(R"(^(\S+)\s*:((\s+\w+=\d+)+)\s*$)");
        QString current;
        for (const QString &line : QString::fromUtf8(r.out).split('\n')) {
            QRegularExpressionMatch m;
            if ((m = task.match(line)).hasMatch()) {
                current = m.captured(1);
            } else if ((m = result.match(line)).hasMatch()) {
                QJsonObject object = QJsonDocument::fromJson(m.captured(4).toUtf8()).object();
                object.insert("status", m.captured(1)); // the callback leaves "failed" out of what it prints
                r.results[current][m.captured(2)] = object;
            } else if ((m = recap.match(line)).hasMatch()) {
                for (const QString &pair : m.captured(2).split(' ', Qt::SkipEmptyParts))
                    r.stats[m.captured(1)][pair.section('=', 0, 0)] = pair.section('=', 1).toInt();
            }
        }
        return r;
    }
    static int stat(const Run &r, const QString &host, const char *key)
    {
        return r.stats.value(host).value(QLatin1String(key), -1);
    }
    // The result of the named task on a host.
    static QJsonObject taskResult(const Run &r, const QString &task, const QString &host)
    {
        return r.results.value(task).value(host);
    }
    static QString readBack(const Lab &lab, const QString &ip, const QString &param)
    {
        QString out;
        if (!lab.ctl({ "get", ip, param }, &out))
            return QStringLiteral("<unreadable>");
        out = out.trimmed();
        return out.startsWith(QLatin1String("ok ")) ? out.mid(3) : QString();
    }
    static int writes(const Lab &lab, int from)
    {
        int n = 0;
        const QList<QJsonObject> all = lab.requests();
        for (int i = from; i < all.size(); ++i)
            n += all.at(i).value("method").toString() == "POST";
        return n;
    }
    bool atHouseSettings(const Lab &lab, const QString &venue) const
    {
        for (const QString &ip : lab.addresses("MIREL")) {
            for (auto it = m_house.constBegin(); it != m_house.constEnd(); ++it) {
                if (readBack(lab, ip, it.key()) != it.value())
                    return false;
            }
            if (readBack(lab, ip, "eParam_NDIName") != "MIREL " + venue)
                return false;
        }
        return true;
    }
    static QString describe(const Run &r)
    {
        return QString::fromUtf8(r.out.right(6000));
    }
    // A firmware package whose version is in its name (the simulator flashes what the name says).
    QString writePackage(const QString &name) const
    {
        QFile f(m_work.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(4096, char(name.size()))) != 4096)
            return QString();
        return f.fileName();
    }
    // Every MIREL device answers at its own address again: the restore of the settings kept over an
    // upgrade ends with a reboot that the task does not wait for.
    static bool allBack(const Lab &lab)
    {
        QString list;
        if (!lab.ctl({ "list" }, &list))
            return false;
        const QStringList lines = list.split('\n');
        for (const QString &ip : lab.addresses("MIREL")) {
            if (!lines.contains(ip + " MIREL online"))
                return false;
        }
        return true;
    }
    static QStringList firmwareOf(const Lab &lab)
    {
        QStringList versions;
        for (const QString &ip : lab.addresses("MIREL"))
            versions << readBack(lab, ip, "eParam_FirmVersion");
        return versions;
    }

private slots:
    void initTestCase();
    void documentation_data();
    void documentation();
    void checkModeChangesNothing();
    void firstRunConverges();
    void secondRunChangesNothing();
    void firmwareOfEveryDeviceFound();
    void failingDeviceIsNamed_data();
    void failingDeviceIsNamed();
    void cleanupTestCase();
};

void lab_ansible::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir().mkpath(m_work.filePath("collections/ansible_collections/corvane")));
    QVERIFY(QFile::link(TestPaths::sourceDir() + "/dist/ansible", m_work.filePath("collections/ansible_collections/corvane/mirel")));
    // ansible-playbook looks for its workers' results every millisecond by default: most of its CPU
    // while a task waits for the devices. Every 50 ms serves a test as well.
    QFile config(m_work.filePath("ansible.cfg"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    QVERIFY(config.write("[defaults]\ninternal_poll_interval = 0.05\n") > 0);
    config.close();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QVERIFY2(m_venueA.up("va" + pid, { "--mirel", "3", "--reboot-seconds", "2" }), qPrintable(m_venueA.errorString()));
    QVERIFY2(m_venueB.up("vb" + pid, { "--mirel", "2", "--reboot-seconds", "2" }), qPrintable(m_venueB.errorString()));
    m_package = writePackage("MIREL_2612010.dat");
    QVERIFY(!m_package.isEmpty());
    for (const Lab *lab : { &m_venueA, &m_venueB }) {
        m_firmwareBefore[lab->name()] = firmwareOf(*lab);
        for (const QString &version : m_firmwareBefore[lab->name()])
            QVERIFY2(version.size() > 7 && !version.endsWith("_2612010"), qPrintable(version));
    }
    // This device's update puts its settings back to the defaults: only keep_settings brings them back.
    QVERIFY(m_venueA.ctl({ "fault", m_venueA.addresses("MIREL").last(), "ota-reset" }));

    // One device of venue B has the house settings already: it must not be written to.
    const QString settled = m_venueB.addresses("MIREL").first();
    for (auto it = m_house.constBegin(); it != m_house.constEnd(); ++it)
        QVERIFY(m_venueB.ctl({ "set", settled, it.key(), it.value() }));
    QVERIFY(m_venueB.ctl({ "set", settled, "eParam_NDIName", "MIREL B" }));

    QFile inventory(m_work.filePath("inventory.ini"));
    QVERIFY(inventory.open(QIODevice::WriteOnly));
    for (const auto &[host, venue, lab] : { std::tuple { "venue-a", "A", &m_venueA }, std::tuple { "venue-b", "B", &m_venueB } }) {
        inventory.write(QStringLiteral("[venues]\n%1 ansible_connection=local venue_name=%2 mirel_cli=%3 "
                                       "mirel_firmware_package=%6 "
                                       "ansible_python_interpreter=\"%4 exec --name %5 -- /usr/bin/python3\"\n")
                            .arg(host, venue, TestPaths::binaryDir() + "/corvane-cli", TestPaths::labScript(),
                                lab->name(), m_package)
                            .toUtf8());
    }
    m_inventory = inventory.fileName();
}

void lab_ansible::documentation_data()
{
    QTest::addColumn<QString>("module");
    for (const QString &module : kModules)
        QTest::newRow(qPrintable(module.section('_', -1))) << module;
}

void lab_ansible::documentation()
{
    QFETCH(QString, module);
    // One ansible-doc for all modules (each start costs a second of CPU); it prints each module's
    // page after a line "> NAME    (path)".
    if (!m_docsRead) {
        m_docsRead = true;
        QProcess doc;
        doc.setProcessEnvironment(environment());
        doc.start("ansible-doc", kModules);
        QVERIFY(doc.waitForFinished(60000));
        const QByteArray out = doc.readAllStandardOutput();
        QVERIFY2(doc.exitCode() == 0, doc.readAllStandardError().constData());
        static const QRegularExpression heading(R"(^> (\S+)\s)", QRegularExpression::MultilineOption);
        const QString text = QString::fromUtf8(out);
        QList<QRegularExpressionMatch> headings;
        for (QRegularExpressionMatchIterator it = heading.globalMatch(text); it.hasNext();)
            headings << it.next();
        for (int i = 0; i < headings.size(); ++i) {
            const int start = headings.at(i).capturedStart();
            const int end = i + 1 < headings.size() ? headings.at(i + 1).capturedStart() : text.size();
            m_docs.insert(headings.at(i).captured(1), text.mid(start, end - start));
        }
    }
    QVERIFY2(m_docs.contains(module.toUpper()), qPrintable(QStringList(m_docs.keys()).join(' ')));
    const QString page = m_docs.value(module.toUpper());
    for (const char *part : { "OPTIONS", "EXAMPLES:", "RETURN VALUES:", "cli_path" })
        QVERIFY2(page.contains(part), part);
}

void lab_ansible::checkModeChangesNothing()
{
    const int fromA = m_venueA.requests().size(), fromB = m_venueB.requests().size();
    const Run r = playbook({ "--check", "--diff" });
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    const QJsonObject a = taskResult(r, kConfigTask, "venue-a");
    QCOMPARE(a.value("changed").toBool(), true);
    QCOMPARE(a.value("changed_devices").toArray().size(), 3);
    // --diff: before and after of every setting that would change.
    QVERIFY2(r.out.contains("+++ after"), qPrintable(describe(r)));
    QVERIFY2(r.out.contains("\"eParam_NDIHXGopLength\": \"60\""), qPrintable(describe(r)));
    const QJsonObject b = taskResult(r, kConfigTask, "venue-b");
    QCOMPARE(b.value("changed_devices").toArray(), QJsonArray { m_venueB.addresses("MIREL").at(1) });
    // The firmware task names the devices it would upgrade, from what to what.
    const QJsonObject upgrade = taskResult(r, kFirmwareTask, "venue-a");
    QCOMPARE(upgrade.value("changed").toBool(), true);
    QCOMPARE(upgrade.value("changed_devices").toArray().size(), 3);
    const QString first = m_venueA.addresses("MIREL").first();
    const QString before = m_firmwareBefore[m_venueA.name()].first();
    QVERIFY2(r.out.contains(QStringLiteral("\"%1\": \"%2\"").arg(first, before).toUtf8())
            && r.out.contains(QStringLiteral("\"%1\": \"MIREL_2612010.dat\"").arg(first).toUtf8()),
        qPrintable(describe(r)));
    QCOMPARE(writes(m_venueA, fromA), 0); // no upload, no update, no settings
    QCOMPARE(writes(m_venueB, fromB), 0);
    QVERIFY(!atHouseSettings(m_venueA, "A"));
    QCOMPARE(firmwareOf(m_venueA), m_firmwareBefore[m_venueA.name()]);
    QCOMPARE(firmwareOf(m_venueB), m_firmwareBefore[m_venueB.name()]);
}

void lab_ansible::firstRunConverges()
{
    const int fromB = m_venueB.requests().size();
    const Run r = playbook({});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(stat(r, "venue-a", "failed"), 0);
    QVERIFY(stat(r, "venue-a", "changed") >= 1);
    QVERIFY(stat(r, "venue-b", "changed") >= 1);
    // Each look starts processes: looking every 10 ms (QTest::qWaitFor) kept a core busy while the
    // devices rebooted.
    QVERIFY(waitEvery([&] { return allBack(m_venueA) && allBack(m_venueB); }, 30000));
    // Upgraded, with the settings kept (one device of venue A lost them in its update).
    for (const Lab *lab : { &m_venueA, &m_venueB }) {
        for (const QString &version : firmwareOf(*lab))
            QVERIFY2(version.endsWith("_2612010"), qPrintable(version + "\n" + describe(r)));
    }
    QCOMPARE(taskResult(r, kFirmwareTask, "venue-b").value("changed_devices").toArray(),
        QJsonArray::fromStringList(m_venueB.addresses("MIREL")));
    QVERIFY(atHouseSettings(m_venueA, "A"));
    QVERIFY(atHouseSettings(m_venueB, "B"));
    // The device that had the settings got none of them written before its upload (after it, the
    // kept settings are written back).
    const QString settled = m_venueB.addresses("MIREL").first();
    for (const QJsonObject &request : m_venueB.requests().mid(fromB)) {
        if (request.value("device").toString() != settled)
            continue;
        if (request.value("path").toString() == "/upload")
            break;
        const QString param = request.value("form").toObject().value("param_name").toString();
        const bool houseWrite
            = request.value("method").toString() == "POST" && (m_house.contains(param) || param == "eParam_NDIName");
        QVERIFY2(!houseWrite, qPrintable(QJsonDocument(request).toJson()));
    }
}

void lab_ansible::secondRunChangesNothing()
{
    const int fromA = m_venueA.requests().size(), fromB = m_venueB.requests().size();
    const Run r = playbook({});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(stat(r, "venue-a", "changed"), 0);
    QCOMPARE(stat(r, "venue-b", "changed"), 0);
    QCOMPARE(writes(m_venueA, fromA), 0);
    QCOMPARE(writes(m_venueB, fromB), 0);
}

void lab_ansible::firmwareOfEveryDeviceFound()
{
    QFile book(m_work.filePath("all.yml"));
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.write("- hosts: venues\n"
               "  gather_facts: false\n"
               "  tasks:\n"
               "    - name: Every device found\n"
               "      corvane.mirel.mirel_firmware:\n"
               "        all: true\n"
               "        package: \"{{ mirel_firmware_package }}\"\n"
               "        cli_path: \"{{ mirel_cli }}\"\n");
    book.close();
    const int fromA = m_venueA.requests().size();
    const Run r = playbook({ "--check" }, book.fileName());
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    for (const auto &[host, lab] : { std::pair { "venue-a", &m_venueA }, std::pair { "venue-b", &m_venueB } }) {
        const QJsonObject result = taskResult(r, "Every device found", host);
        QCOMPARE(result.value("changed").toBool(), false);
        QStringList current;
        for (const QJsonValue &d : result.value("devices").toArray()) {
            if (d.toObject().value("outcome").toString() == "current")
                current << d.toObject().value("address").toString();
        }
        QStringList all = lab->addresses("MIREL");
        current.sort();
        all.sort();
        QCOMPARE(current, all);
    }
    QCOMPARE(writes(m_venueA, fromA), 0);
}

void lab_ansible::failingDeviceIsNamed_data()
{
    // A device of venue B made to fail one task; `package`, when given, is a newer one than the
    // devices run since the first run, so that they are older again.
    const QString bad = m_venueB.addresses("MIREL").at(1);
    QTest::addColumn<QList<QStringList>>("faults");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("cause");
    QTest::newRow("setting refused")
        << QList<QStringList> { { "set", bad, "eParam_NDIHXGopLength", "7" },
               { "fault", bad, "reject-set", "eParam_NDIHXGopLength" } }
        << QString() << kConfigTask << "not set: eParam_NDIHXGopLength";
    QTest::newRow("upload refused") << QList<QStringList> { { "fault", bad, "reject-upload" } } << "MIREL_2612200.dat"
                                    << kFirmwareTask << "the upload was not confirmed";
}

void lab_ansible::failingDeviceIsNamed()
{
    QFETCH(QList<QStringList>, faults);
    QFETCH(QString, package);
    QFETCH(QString, task);
    QFETCH(QString, cause);
    const QString bad = m_venueB.addresses("MIREL").at(1);
    for (const QStringList &fault : faults)
        QVERIFY(m_venueB.ctl(fault));
    QStringList extra;
    if (!package.isEmpty()) {
        const QString path = writePackage(package);
        QVERIFY(!path.isEmpty());
        extra = QStringList { "-e", "mirel_firmware_package=" + path };
    }
    const Run r = playbook(extra);
    QVERIFY(m_venueB.ctl({ "fault", bad, "none" }));
    QVERIFY(r.code != 0);
    QCOMPARE(stat(r, "venue-a", "failed"), 0);
    QCOMPARE(stat(r, "venue-b", "failed"), 1);
    const QJsonObject b = taskResult(r, task, "venue-b");
    QCOMPARE(b.value("status").toString(), QStringLiteral("fatal"));
    QVERIFY2(b.value("msg").toString().contains(bad + ": " + cause), qPrintable(describe(r)));
    QCOMPARE(b.value("failed_devices").toArray(), QJsonArray { bad });
}

void lab_ansible::cleanupTestCase()
{
    m_venueA.down();
    m_venueB.down();
}

QTEST_GUILESS_MAIN(lab_ansible)
#include "lab_ansible.moc"
