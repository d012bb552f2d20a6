#include <QtTest>

#include <QAbstractButton>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTextDocument>
#include <QToolButton>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "caselog.h"
#include "corvane.h"
#include "inputui.h"
#include "item.h"
#include "lab.h"
#include "logcounter.h"
#include "testpaths.h"
#include "treeview.h"
#include "windowdriver.h"

namespace {

// Runs `act` once on the next modal dialog that comes up (one that was not already up).
class NextModal : public QObject
{
public:
    explicit NextModal(std::function<void(QWidget *)> act)
        : m_act(std::move(act))
    {
        m_skip = QApplication::activeModalWidget();
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == m_skip || done)
                return;
            done = true;
            m_timer.stop();
            m_act(modal);
        });
        m_timer.start(30);
    }
    bool done = false;

private:
    std::function<void(QWidget *)> m_act;
    QPointer<QWidget> m_skip;
    QTimer m_timer;
};

// The visible texts of a message box.
QString boxText(QWidget *box)
{
    QStringList labels;
    for (const QLabel *l : box->findChildren<QLabel *>()) {
        if (l->isVisible() && !l->text().isEmpty())
            labels << l->text();
    }
    return labels.join(QLatin1Char('|'));
}

void press(QWidget *box, const char *button)
{
    auto *b = box->findChild<QAbstractButton *>(QLatin1String(button));
    if (b)
        b->click();
    else
        qWarning("no button %s in the dialog", button);
}

// A file dialog: type `path` into its name field and accept, as a user does; a dialog that does not
// take it is cancelled (and the caller's check fails) instead of waiting for ever.
void chooseFile(QWidget *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    if (!dialog) {
        qWarning("expected a file dialog, got %s", modal->metaObject()->className());
        return;
    }
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name) {
        qWarning("the file dialog has no name field");
        dialog->reject();
        return;
    }
    name->setText(path);
    static_cast<QDialog *>(dialog)->accept(); // as the dialog's own button does
    if (dialog->isVisible()) {
        qWarning("the file dialog did not take %s", qPrintable(path));
        dialog->reject();
    }
}

// Answers the next file dialog with `path`, then the message that follows with its confirm button,
// keeping that message's text in *shown. The answerer of the message lives in `scope`.
NextModal *fileThenMessage(const QString &path, QString *shown, QObject *scope)
{
    auto *dialog = new NextModal([=](QWidget *m) {
        auto *message = new NextModal([shown](QWidget *b) {
            *shown = boxText(b);
            press(b, "okpushButton");
        });
        message->setParent(scope);
        chooseFile(m, path);
    });
    dialog->setParent(scope);
    return dialog;
}

// A name that looks like markup, with a formula's sign in front for the export.
const QString kMarkupName = QStringLiteral("-5 dB <b>Cam <1 & 2</b>, @front");

// True when the dialog shows `text` as it is, not as markup.
bool shownAsText(QWidget *box, const QString &text)
{
    for (const QLabel *l : box->findChildren<QLabel *>()) {
        if (l->isVisible() && l->text().contains(text))
            return l->textFormat() == Qt::PlainText || !Qt::mightBeRichText(l->text());
    }
    return false;
}

QString formField(const QJsonObject &request, const QString &key)
{
    const QJsonValue v = request.value("form");
    if (v.isObject())
        return v.toObject().value(key).toVariant().toString();
    QUrlQuery q(v.toString().replace(QLatin1Char('+'), QLatin1Char(' ')));
    return q.queryItemValue(key, QUrl::FullyDecoded);
}

// The routed devices' part of their network: an entry of the network kind, small enough that its
// probes (two per address, again every 30 s while some find nothing) stay a few lines of output.
const QString kRoutedEntry = QStringLiteral("10.78.0.0/28");

} // namespace

class lab_fleet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { m_caseLog->endCase(); }
    void routedDevicesFoundByAddressOnly();
    void badAddressNamedAndNothingProbed();
    void entriesKeptAcrossARestart();
    void refreshProbesTheEntriesAgain();
    void exportReadBack();
    void exportAsksBeforeReplacing();
    void configurationFileAppliedToThree();
    void configurationFileAppliedToAnother();
    void badConfigurationFileRefused_data();
    void badConfigurationFileRefused();
    void offlineNoticeAndBack();
    void rebootFromHereRaisesNone();
    void noticeInTheWindowWithoutTheService();
    void noticeLineIsOneLineAndGoes();
    void entryRemoved();
    void largestEntriesWithinTheOpenFileLimit();

private:
    Item *device(const QString &ip) const { return WindowDriver::deviceItem(m_window, ip); }
    QPushButton *button(const char *name) const
    {
        auto *b = m_window->findChild<QPushButton *>(QLatin1String(name));
        if (!b)
            qFatal("no button %s", name);
        return b;
    }
    void newWindow();
    bool allSweptListed() const;
    // Opens the address menu and picks its action (the first one of that name).
    bool pickAddressAction(const char *name);
    bool addAddresses(const QString &input, QString *shown, QString *prompted = nullptr);
    int requestsTo(const QString &prefix) const;
    QList<QJsonObject> posts(int from, const QString &ip) const;
    bool ctrlClick(const QString &ip, Qt::KeyboardModifiers modifiers);
    // Applies the settings file `file` to the selection, confirming its preview; the texts of the
    // preview and of the summary in *preview and *summary, the preview box also to `inspect`.
    bool applyFile(const QString &file, QString *preview, QString *summary,
        const std::function<void(QWidget *)> &inspect = nullptr);
    // The notices the service was given (about one device only, when ip is set): "summary|body".
    QStringList notices(const QString &ip = QString()) const;
    QList<QJsonObject> noticeRecords(const QString &ip) const;
    // Waits until `n` more status polls have started: each earlier one has reported by then.
    bool pollsRun(int n) { return m_polls->waitForMore(n, 20000 * n); }

    Lab *m_lab = nullptr;
    Corvane *m_window = nullptr;
    QTemporaryDir m_appData;
    QTemporaryDir m_config;
    QTemporaryDir m_files;
    QStringList m_swept;
    QStringList m_routed;
    QProcess m_notifyd;
    QString m_noticeFile;
    std::unique_ptr<CaseLog> m_caseLog; // the window's log lines, shown for a failed case only
    std::unique_ptr<LogCounter> m_polls; // made once the test runs, under Qt Test's own message handler
};

void lab_fleet::initTestCase()
{
    m_caseLog = std::make_unique<CaseLog>();
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    QVERIFY(m_config.isValid() && m_files.isValid());
    // The settings file of this run only.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    {
        QSettings s(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
        // Longer than one status poll (5 s), so that a single poll lost under load raises nothing.
        s.setValue("fleet/offlineSeconds", 8);
    }
    m_lab = Lab::current();
    QVERIFY(m_lab);
    m_routed = m_lab->routedAddresses();
    QCOMPARE(m_routed.size(), 2);
    for (const QString &a : m_lab->addresses()) {
        if (!m_routed.contains(a))
            m_swept << a;
    }
    QVERIFY(m_swept.size() >= 4);

    // A notification service that writes down what it is told, on the test's own session bus
    // (scripts/with-display), where no service installed on the machine can take its place.
    QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    m_polls = std::make_unique<LogCounter>(LogCounter::poll());
    m_noticeFile = m_files.filePath("notices.jsonl");
    m_notifyd.start(TestPaths::helper("fakenotifyd"), { m_noticeFile });
    QVERIFY(m_notifyd.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(m_notifyd.canReadLine(), 10000);
    QCOMPARE(m_notifyd.readLine().trimmed(), QByteArray("ready"));

    // Awkward names for the export (the probe's answer is the device's name).
    QVERIFY(m_lab->ctl({ "set", m_swept.at(0), "eParam_DeviceName", "Stage left, cam 1" }));
    QVERIFY(m_lab->ctl({ "set", m_swept.at(1), "eParam_DeviceName", "He said \"hi\"" }));
    QVERIFY(m_lab->ctl({ "set", m_swept.at(2), "eParam_DeviceName", "=HYPERLINK(\"http://x\")" }));
    QVERIFY(m_lab->ctl({ "set", m_swept.at(3), "eParam_DeviceName", kMarkupName }));

    newWindow();
}

void lab_fleet::cleanupTestCase()
{
    m_polls.reset();
    m_caseLog.reset();
    delete m_window;
    m_notifyd.kill();
    m_notifyd.waitForFinished(5000);
}

void lab_fleet::newWindow()
{
    delete m_window;
    m_window = new Corvane;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

bool lab_fleet::allSweptListed() const
{
    for (const QString &a : m_swept) {
        if (!device(a))
            return false;
    }
    return true;
}

int lab_fleet::requestsTo(const QString &prefix) const
{
    int n = 0;
    for (const QJsonObject &r : m_lab->requests()) {
        if (r.value("device").toString().startsWith(prefix))
            ++n;
    }
    return n;
}

QList<QJsonObject> lab_fleet::posts(int from, const QString &ip) const
{
    QList<QJsonObject> out;
    const QList<QJsonObject> all = m_lab->requests();
    for (int i = from; i < all.size(); ++i) {
        if (all.at(i).value("device").toString() == ip && all.at(i).value("method").toString() == "POST")
            out << all.at(i);
    }
    return out;
}

bool lab_fleet::pickAddressAction(const char *name)
{
    bool picked = false;
    QTimer::singleShot(300, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            qWarning("the address menu did not open");
            return;
        }
        for (QAction *a : menu->actions()) {
            if (a->objectName() == QLatin1String(name)) {
                picked = true;
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                return;
            }
        }
        qWarning("no action %s in the menu", name);
        menu->close();
    });
    QTest::mouseClick(button("fleetAddresses"), Qt::LeftButton);
    QTest::qWait(400);
    return picked;
}

bool lab_fleet::addAddresses(const QString &input, QString *shown, QString *prompted)
{
    QObject scope; // answerers made on the way end with the test step
    // The prompt takes the input; a message (if any) is read and confirmed.
    NextModal prompt([&](QWidget *box) {
        if (prompted)
            *prompted = boxText(box);
        auto *field = box->findChild<Inputui *>(QStringLiteral("input"));
        if (!field) {
            qWarning("the prompt has no input field");
            return;
        }
        field->setText(input);
        auto *message = new NextModal([shown](QWidget *b) {
            if (shown)
                *shown = boxText(b);
            press(b, "okpushButton");
        });
        message->setParent(&scope);
        press(box, "okpushButton");
    });
    if (!pickAddressAction("addAddressEntry"))
        return false;
    return QTest::qWaitFor([&] { return prompt.done; }, 5000);
}

void lab_fleet::routedDevicesFoundByAddressOnly()
{
    QTRY_VERIFY_WITH_TIMEOUT(allSweptListed(), 120000);
    // A whole sweep later the sweep has not found the routed devices, nor asked them anything ...
    LogCounter sweeps(LogCounter::sweepOf(QStringLiteral("10.77.0.0/24")));
    QVERIFY(sweeps.waitForMore(2, 60000));
    for (const QString &a : m_routed)
        QVERIFY2(!device(a), qPrintable(a));
    QCOMPARE(requestsTo("10.78.0."), 0);
    // ... though they answer (through the router).
    QProcess curl;
    curl.start("curl",
        { "-s", "-m", "5",
            QStringLiteral("http://%1:8081/config?action=get&param_name=eParam_DeviceName").arg(m_routed.first()) });
    QVERIFY(curl.waitForFinished(10000));
    QVERIFY2(curl.readAllStandardOutput().contains("eParam_DeviceName"), "a routed device does not answer");

    QString shown;
    QVERIFY(addAddresses(kRoutedEntry, &shown));
    for (const QString &a : m_routed) {
        QTRY_VERIFY_WITH_TIMEOUT(device(a), 20000);
        QCOMPARE(device(a)->parentItem()->text(), QStringLiteral("MIREL"));
        // Listed like any other device: its firmware and MAC address are read.
        QTRY_VERIFY_WITH_TIMEOUT(!device(a)->value("MACAddress").toString().isEmpty(), 20000);
    }
    // Probed as a swept address is: the configuration probe and the dashboard probe.
    bool configProbe = false, dashboardProbe = false;
    for (const QJsonObject &r : m_lab->requests(m_routed.first())) {
        configProbe = configProbe || r.value("path").toString() == "/config";
        dashboardProbe = dashboardProbe || r.value("path").toString() == "/cgi-bin/set-dashboard.cgi";
    }
    QVERIFY(configProbe);
    QVERIFY(dashboardProbe);
    QSettings s(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    QCOMPARE(s.value("fleet/addresses").toStringList(), QStringList { kRoutedEntry });
    QVERIFY(QFile::exists(m_config.filePath("Corvane/Corvane.conf")));
}

void lab_fleet::badAddressNamedAndNothingProbed()
{
    // Nothing answers in 10.79.0.0/16: a probe would end in a logged reply without a body.
    LogCounter probes(QStringLiteral("R_finished findDevice 10.79."));
    QString shown, prompted;
    QVERIFY(addAddresses(QStringLiteral("10.79.0.5, 10.79.0.0/16"), &shown, &prompted));
    QVERIFY2(shown.contains("10.79.0.0/16"), qPrintable(shown));
    // The prompt itself says what to type and how much.
    QVERIFY2(prompted.contains("10.1.2.10-10.1.2.40") && prompted.contains("/22"), qPrintable(prompted));
    // Two polls: longer than a probe's time-out.
    QVERIFY(pollsRun(2));
    QCOMPARE(probes.count(), 0);
    QSettings s(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    QCOMPARE(s.value("fleet/addresses").toStringList(), QStringList { kRoutedEntry });
}

void lab_fleet::entriesKeptAcrossARestart()
{
    newWindow();
    for (const QString &a : m_routed)
        QTRY_VERIFY_WITH_TIMEOUT(device(a), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(allSweptListed(), 120000);
}

void lab_fleet::refreshProbesTheEntriesAgain()
{
    QTest::mouseClick(button("refreshDevice"), Qt::LeftButton);
    QVERIFY(!device(m_routed.first()));
    // Back well before the periodic probe of the entries (30 s).
    QTRY_VERIFY_WITH_TIMEOUT(device(m_routed.first()) && device(m_routed.last()), 10000);
}

void lab_fleet::exportReadBack()
{
    QObject scope; // answerers made on the way end with the test step
    QTRY_VERIFY_WITH_TIMEOUT(allSweptListed(), 120000);
    // Each device's information comes in its own replies: wait for those of every device compared below.
    const QStringList compared = m_swept.mid(0, 4);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(compared.cbegin(), compared.cend(),
                                 [this](const QString &ip) {
                                     return !device(ip)->value("MACAddress").toString().isEmpty()
                                         && !device(ip)->value("FirmVersion").toString().isEmpty();
                                 }),
        20000);
    for (const QString &suffix : { QStringLiteral("csv"), QStringLiteral("json") }) {
        const QString path = m_files.filePath("fleet." + suffix);
        QString done;
        fileThenMessage(path, &done, &scope);
        QTest::mouseClick(button("fleetExport"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 10000);
        QVERIFY2(QFile::exists(path), qPrintable(done));
    }

    QProcess py;
    py.start("python3",
        { "-c",
            "import csv, json, sys\n"
            "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8-sig'), strict=True))\n"
            "js = json.load(open(sys.argv[2], encoding='utf-8'))['devices']\n"
            "print(json.dumps({'csv': rows, 'json': js}))\n",
            m_files.filePath("fleet.csv"), m_files.filePath("fleet.json") });
    QVERIFY(py.waitForFinished(30000));
    QCOMPARE(py.exitCode(), 0);
    const QJsonObject both = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    const QJsonArray csv = both.value("csv").toArray();
    const QJsonArray json = both.value("json").toArray();
    const int listed = m_window->findChild<TreeView *>("listView")->rootItem()->devices(QString()).size();
    QCOMPARE(csv.size(), listed);
    QCOMPARE(json.size(), listed);
    QMap<QString, QJsonObject> byAddress, jsonByAddress;
    for (const QJsonValue &v : csv)
        byAddress.insert(v.toObject().value("address").toString(), v.toObject());
    for (const QJsonValue &v : json)
        jsonByAddress.insert(v.toObject().value("address").toString(), v.toObject());
    const QStringList names = { "Stage left, cam 1", "He said \"hi\"", "=HYPERLINK(\"http://x\")", kMarkupName };
    for (int i = 0; i < names.size(); ++i) {
        const QJsonObject row = byAddress.value(m_swept.at(i));
        const QString guarded
            = names.at(i).startsWith('=') || names.at(i).startsWith('-') ? "'" + names.at(i) : names.at(i);
        QCOMPARE(row.value("name").toString(), guarded);
        QCOMPARE(row.value("group").toString(), QStringLiteral("MIREL"));
        QCOMPARE(row.value("online").toString(), QStringLiteral("online"));
        QCOMPARE(row.value("mac").toString(), device(m_swept.at(i))->value("MACAddress").toString());
        QCOMPARE(row.value("firmware").toString(), device(m_swept.at(i))->value("FirmVersion").toString());
        QVERIFY(QDateTime::fromString(row.value("last_seen").toString(), Qt::ISODate).isValid());
        QCOMPARE(jsonByAddress.value(m_swept.at(i)).value("name").toString(), names.at(i));
        QCOMPARE(jsonByAddress.value(m_swept.at(i)).value("online").toBool(), true);
    }
    QVERIFY(byAddress.contains(m_routed.first()));
}

void lab_fleet::exportAsksBeforeReplacing()
{
    QObject scope; // answerers made on the way end with the test step
    const QString kept = m_files.filePath("inventory.csv");
    for (const bool replace : { false, true }) {
        {
            QFile f(kept);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept\n");
        }
        // The name without its suffix: the dialog has nothing to ask about, the window must.
        QString asked;
        bool told = false;
        auto *dialog = new NextModal([&](QWidget *m) {
            auto *question = new NextModal([&](QWidget *b) {
                asked = boxText(b);
                if (replace) {
                    auto *done = new NextModal([&told](QWidget *d) {
                        told = true;
                        press(d, "okpushButton");
                    });
                    done->setParent(&scope);
                }
                press(b, replace ? "okpushButton" : "cancelpushButton");
            });
            question->setParent(&scope);
            chooseFile(m, m_files.filePath("inventory"));
        });
        dialog->setParent(&scope);
        QTest::mouseClick(button("fleetExport"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 10000);
        QVERIFY2(asked.contains(kept), qPrintable(asked));
        // The export has ended: with the message that says it is done, or at once when refused.
        QTRY_VERIFY_WITH_TIMEOUT(told == replace && !QApplication::activeModalWidget(), 10000);
        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().startsWith("kept"), !replace);
    }
}

bool lab_fleet::ctrlClick(const QString &ip, Qt::KeyboardModifiers modifiers)
{
    auto *view = m_window->findChild<TreeView *>("listView");
    Item *item = device(ip);
    if (!item)
        return false;
    const QModelIndex index = WindowDriver::deviceIndex(view, item);
    if (!index.isValid())
        return false;
    if (index.parent().isValid() && !view->isExpanded(index.parent())) {
        view->expand(index.parent());
        QTest::qWait(400);
    }
    view->scrollTo(index);
    QRect rect;
    if (!QTest::qWaitFor(
            [&] {
                rect = view->visualRect(index);
                return rect.isValid() && view->viewport()->rect().contains(rect.center());
            },
            3000))
        return false;
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, modifiers,
        view->viewport()->mapTo(m_window, WindowDriver::rowTextPoint(item, rect)));
    return true;
}

bool lab_fleet::applyFile(
    const QString &file, QString *preview, QString *summary, const std::function<void(QWidget *)> &inspect)
{
    QObject scope; // answerers made on the way end with the step
    NextModal open([&](QWidget *m) {
        auto *confirm = new NextModal([&](QWidget *b) {
            *preview = boxText(b);
            if (inspect)
                inspect(b);
            auto *last = new NextModal([summary](QWidget *s) {
                *summary = boxText(s);
                press(s, "okpushButton");
            });
            last->setParent(&scope);
            press(b, "okpushButton");
        });
        confirm->setParent(&scope);
        chooseFile(m, file);
    });
    QTest::mouseClick(button("fleetApplyConfig"), Qt::LeftButton);
    return QTest::qWaitFor([&] { return !summary->isEmpty(); }, 60000);
}

void lab_fleet::configurationFileAppliedToThree()
{
    QObject scope; // answerers made on the way end with the test step
    const QString source = m_swept.at(0);
    const QStringList targets = { m_swept.at(1), m_swept.at(2), m_swept.at(3) };
    // The source's settings, and a target that already has one of them.
    for (const auto &[param, value] :
        QList<QPair<QString, QString>> { { "eParam_NDIName", "Show A" }, { "eParam_NDIHXBitRate", "8000" },
            { "eParam_SDIVolume", "20" }, { "eParam_LineinDelay", "120" }, { "eParam_HXEncProfile", "high" } })
        QVERIFY(m_lab->ctl({ "set", source, param, value }));
    QVERIFY(m_lab->ctl({ "set", targets.at(1), "eParam_SDIVolume", "20" }));
    // One target refuses one write.
    QVERIFY(m_lab->ctl({ "fault", targets.at(2), "reject-set", "eParam_NDIName" }));

    QVERIFY(WindowDriver::selectDevice(m_window, source));
    const QString file = m_files.filePath("show.json");
    QString saved;
    fileThenMessage(file, &saved, &scope);
    QTest::mouseClick(button("fleetSaveConfig"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 15000);
    QVERIFY2(QFile::exists(file), qPrintable(saved));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    QCOMPARE(doc.value("device").toObject().value("mac").toString(), device(source)->value("MACAddress").toString());
    QCOMPARE(doc.value("values").toObject().value("eParam_NDIName").toString(), QStringLiteral("Show A"));
    QCOMPARE(doc.value("values").toObject().value("eParam_SDIVolume").toString(), QStringLiteral("20"));
    QCOMPARE(doc.value("values").toObject().value("eParam_IPAddress").toString(), source);

    // Select the three targets: a click, then two with Ctrl held.
    QVERIFY(ctrlClick(targets.at(0), Qt::NoModifier));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->property("deviceip").toString(), targets.at(0), 5000);
    QVERIFY(ctrlClick(targets.at(1), Qt::ControlModifier));
    QVERIFY(ctrlClick(targets.at(2), Qt::ControlModifier));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChild<TreeView *>("listView")->selectionOrder().size(), 3, 5000);

    const int before = m_lab->requests().size();
    QString preview, summary;
    QVERIFY(applyFile(file, &preview, &summary));

    // The preview named every target with what would change, and said the address settings stay.
    for (const QString &t : targets)
        QVERIFY2(preview.contains(t), qPrintable(preview));
    QVERIFY2(preview.contains("eParam_NDIName") && preview.contains("Show A"), qPrintable(preview));
    QVERIFY2(preview.contains("eParam_NDIHXBitRate: 20000 → 8000"), qPrintable(preview));
    QVERIFY2(!preview.contains("eParam_IPAddress:"), qPrintable(preview));
    QVERIFY2(preview.contains("DHCP"), qPrintable(preview));

    const QSet<QString> changed
        = { "eParam_NDIName", "eParam_NDIHXBitRate", "eParam_SDIVolume", "eParam_LineinDelay", "eParam_HXEncProfile" };
    for (int i = 0; i < targets.size(); ++i) {
        QSet<QString> written;
        for (const QJsonObject &r : posts(before, targets.at(i))) {
            QCOMPARE(r.value("path").toString(), QStringLiteral("/config"));
            written << formField(r, "param_name");
        }
        QSet<QString> expected = changed;
        if (i == 1)
            expected.remove("eParam_SDIVolume");
        QCOMPARE(written, expected);
    }
    QString out;
    QVERIFY(m_lab->ctl({ "get", targets.at(0), "eParam_LineinDelay" }, &out));
    QCOMPARE(out.trimmed(), QStringLiteral("ok 120"));
    QVERIFY(m_lab->ctl({ "get", targets.at(0), "eParam_IPAddress" }, &out));
    QCOMPARE(out.trimmed(), QStringLiteral("ok ") + targets.at(0));
    // The refusing device is reported, the others are not.
    const QStringList lines = summary.split('\n');
    for (int i = 0; i < targets.size(); ++i) {
        QString line;
        for (const QString &l : lines) {
            if (l.startsWith(targets.at(i)))
                line = l;
        }
        QVERIFY2(!line.isEmpty(), qPrintable(summary));
        QCOMPARE(line.contains("eParam_NDIName"), i == 2);
    }
    QVERIFY(m_lab->ctl({ "fault", targets.at(2), "none" }));
}

// A file saved from one device, applied to another: none of the source's address settings are
// written, the preview says so, and the source's name shows as it is.
void lab_fleet::configurationFileAppliedToAnother()
{
    const QString target = m_swept.at(1);
    QFile saved(m_files.filePath("show.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QJsonObject doc = QJsonDocument::fromJson(saved.readAll()).object();
    QJsonObject from = doc.value("device").toObject();
    const QString name = QStringLiteral("<b>Studio</b><!--");
    from.insert("name", name);
    doc.insert("device", from);
    QJsonObject values = doc.value("values").toObject();
    values.insert("eParam_NDIName", QStringLiteral("Show B"));
    doc.insert("values", values);
    const QString file = m_files.filePath("studio.json");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(doc).toJson());
    out.close();
    QVERIFY(values.value("eParam_IPAddress").toString() != target);

    QVERIFY(WindowDriver::selectDevice(m_window, target));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChild<TreeView *>("listView")->selectionOrder().size(), 1, 5000);
    const int before = m_lab->requests().size();
    QString preview, summary;
    bool previewAsText = false;
    QVERIFY(applyFile(file, &preview, &summary, [&](QWidget *box) { previewAsText = shownAsText(box, name); }));
    QVERIFY2(previewAsText, qPrintable(preview));
    QVERIFY2(preview.contains("MAC " + from.value("mac").toString()), qPrintable(preview));
    QVERIFY2(!preview.contains("eParam_IPAddress:"), qPrintable(preview));
    QSet<QString> written;
    for (const QJsonObject &r : posts(before, target))
        written << (r.value("path").toString() == "/config" ? formField(r, "param_name") : r.value("path").toString());
    QCOMPARE(written, QSet<QString> { "eParam_NDIName" });
    QString now;
    QVERIFY(m_lab->ctl({ "get", target, "eParam_IPAddress" }, &now));
    QCOMPARE(now.trimmed(), QStringLiteral("ok ") + target);
}

void lab_fleet::badConfigurationFileRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");
    QTest::newRow("not a configuration file") << QByteArray("{\"devices\": []}") << "Corvane";
    QTest::newRow("volume out of range") << QByteArray(
        "{\"format\":\"corvane-device-settings\",\"version\":1,\"device\":{\"model\":\"MIREL\"},"
        "\"values\":{\"eParam_NDIName\":\"x\",\"eParam_SDIVolume\":\"99\"}}")
                                         << "eParam_SDIVolume";
}

void lab_fleet::badConfigurationFileRefused()
{
    QObject scope; // answerers made on the way end with the test step
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    const QString file = m_files.filePath(QStringLiteral("bad-%1.json").arg(QTest::currentDataTag()).replace(' ', '_'));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QVERIFY(WindowDriver::selectDevice(m_window, m_swept.at(1)));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChild<TreeView *>("listView")->selectionOrder().size(), 1, 5000);
    const int before = m_lab->requests().size();
    QString shown;
    fileThenMessage(file, &shown, &scope);
    QTest::mouseClick(button("fleetApplyConfig"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 10000);
    QVERIFY2(shown.contains(named), qPrintable(shown));
    QTest::qWait(500);
    for (const QString &a : m_lab->addresses())
        QVERIFY(posts(before, a).isEmpty());
}

QList<QJsonObject> lab_fleet::noticeRecords(const QString &ip) const
{
    QList<QJsonObject> list;
    QFile f(m_noticeFile);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (!o.isEmpty() && (ip.isEmpty() || o.value("body").toString().contains(ip)))
            list << o;
    }
    return list;
}

QStringList lab_fleet::notices(const QString &ip) const
{
    QStringList list;
    for (const QJsonObject &o : noticeRecords(ip))
        list << o.value("summary").toString() + "|" + o.value("body").toString();
    return list;
}

void lab_fleet::offlineNoticeAndBack()
{
    const QString ip = m_swept.at(3);
    QTRY_VERIFY_WITH_TIMEOUT(device(ip) && device(ip)->value("online").toBool(), 20000);
    const int already = notices(ip).size();
    QVERIFY(m_lab->ctl({ "offline", ip }));
    QTRY_VERIFY_WITH_TIMEOUT(!device(ip)->value("online").toBool(), 20000);
    // Shown offline now; the notice waits for the set time (8 s in this run's settings).
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(notices(ip).size(), already + 1, 30000);
    QVERIFY2(clock.elapsed() >= 7800, qPrintable(QString::number(clock.elapsed())));
    QString offline = notices(ip).last();
    QVERIFY2(offline.startsWith(QStringLiteral("设备离线|")) && offline.contains(ip), qPrintable(offline));
    // Named by the installed icon and desktop entry; the service reads markup, so the device's name
    // comes escaped and reads back as it is.
    const QJsonObject record = noticeRecords(ip).last();
    QCOMPARE(record.value("icon").toString(), QStringLiteral("org.corvane.Corvane"));
    QCOMPARE(record.value("desktop-entry").toString(), QStringLiteral("org.corvane.Corvane"));
    QCOMPARE(record.value("urgency").toInt(), 2);
    const QString body = record.value("body").toString();
    QVERIFY2(!body.contains('<'), qPrintable(body));
    QTextDocument read;
    read.setHtml(body);
    QVERIFY2(read.toPlainText().contains(kMarkupName), qPrintable(body));
    // One notice only while it stays away, a whole poll and its ticks later.
    QVERIFY(pollsRun(2));
    QCOMPARE(notices(ip).size(), already + 1);

    QVERIFY(m_lab->ctl({ "online", ip }));
    QTRY_COMPARE_WITH_TIMEOUT(notices(ip).size(), already + 2, 30000);
    const QString back = notices(ip).last();
    QVERIFY2(back.startsWith(QStringLiteral("设备已恢复在线|")) && back.contains(ip), qPrintable(back));
    QCOMPARE(noticeRecords(ip).last().value("urgency").toInt(), 1);

    // Both are in the device's operation log.
    const QString log
        = Corvane::dataDir("log") + "/" + QDate::currentDate().toString("yyyy-MM-dd") + "---" + ip + "_corvane.txt";
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 5000);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.contains(QStringLiteral("设备离线")));
    QVERIFY(text.contains(QStringLiteral("设备已恢复在线")));
}

void lab_fleet::rebootFromHereRaisesNone()
{
    const QString ip = m_swept.at(1);
    QTRY_VERIFY_WITH_TIMEOUT(device(ip) && device(ip)->value("online").toBool(), 20000);
    const int already = notices(ip).size();
    auto *view = m_window->findChild<TreeView *>("listView");
    Item *row = device(ip);
    const QModelIndex index = WindowDriver::deviceIndex(view, row);
    QVERIFY(index.isValid());
    view->scrollTo(index);
    // The row's reboot button shows under the mouse; press it and confirm.
    QTest::mouseMove(view->viewport(), view->visualRect(index).center());
    QTRY_VERIFY_WITH_TIMEOUT(row->actionRects().contains(Reboot), 5000);
    NextModal confirm([](QWidget *box) { press(box, "okpushButton"); });
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row->actionRects().value(Reboot).center());
    QTRY_VERIFY_WITH_TIMEOUT(confirm.done, 5000);
    // Away longer than the set time (the lab's reboot takes 14 s), and back: no notice either way.
    QTRY_VERIFY_WITH_TIMEOUT(!device(ip)->value("online").toBool(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(device(ip)->value("online").toBool(), 30000);
    QVERIFY(pollsRun(1));
    QCOMPARE(notices(ip).size(), already);
}

void lab_fleet::noticeInTheWindowWithoutTheService()
{
    m_notifyd.kill();
    QVERIFY(m_notifyd.waitForFinished(5000));
    const QString ip = m_swept.at(2);
    auto *line = m_window->findChild<QLabel *>("fleetNotice");
    QVERIFY(line);
    QVERIFY(m_lab->ctl({ "offline", ip }));
    QTRY_VERIFY_WITH_TIMEOUT(line->isVisible() && line->text().contains(ip), 30000);
    QVERIFY2(line->text().contains(QStringLiteral("设备离线")), qPrintable(line->text()));
    QVERIFY(m_lab->ctl({ "online", ip }));
    QTRY_VERIFY_WITH_TIMEOUT(line->text().contains(QStringLiteral("设备已恢复在线")), 30000);
}

// The notice line: one line in the colours of the window, closed by its button, gone by itself.
void lab_fleet::noticeLineIsOneLineAndGoes()
{
    if (m_notifyd.state() != QProcess::NotRunning) {
        m_notifyd.kill();
        QVERIFY(m_notifyd.waitForFinished(5000));
    }
    auto *line = m_window->findChild<QLabel *>("fleetNotice");
    auto *bar = m_window->findChild<QWidget *>("fleetNoticeBar");
    auto *close = m_window->findChild<QToolButton *>("fleetNoticeClose");
    QVERIFY(line && bar && close);
    auto *list = m_window->findChild<TreeView *>("listView");
    const QString ip = m_swept.at(3);
    if (bar->isVisible())
        close->click();
    QVERIFY(!bar->isVisible());
    const int listHeight = list->height();
    QVERIFY(m_lab->ctl({ "offline", ip }));
    QTRY_VERIFY_WITH_TIMEOUT(line->isVisible() && line->text().contains(ip), 30000);
    QVERIFY2(line->text().contains(kMarkupName) && line->textFormat() == Qt::PlainText, qPrintable(line->text()));
    QVERIFY2(bar->height() <= 2 * line->fontMetrics().height() + 8, qPrintable(QString::number(bar->height())));
    QVERIFY2(list->height() >= listHeight - bar->height() - 10, qPrintable(QString::number(list->height())));
    // Light text on a dark ground.
    const QImage shot = bar->grab().toImage();
    int light = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            light += QColor(shot.pixel(x, y)).lightness() > 200;
    }
    QVERIFY(QColor(shot.pixel(1, 1)).lightness() < 100);
    QVERIFY2(light > 20, qPrintable(QString::number(light)));
    close->click();
    QVERIFY(!bar->isVisible());
    QVERIFY(m_lab->ctl({ "online", ip }));
    QTRY_VERIFY_WITH_TIMEOUT(line->isVisible() && line->text().contains(QStringLiteral("设备已恢复在线")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 40000);
}

void lab_fleet::entryRemoved()
{
    QString asked;
    NextModal confirm([&](QWidget *box) {
        asked = boxText(box);
        press(box, "okpushButton");
    });
    QVERIFY(pickAddressAction("removeAddressEntry"));
    QTRY_VERIFY_WITH_TIMEOUT(confirm.done, 5000);
    QVERIFY2(asked.contains(kRoutedEntry), qPrintable(asked));
    // The menu named its entries under a heading that shows (a styled menu's section does not).
    auto *menu = m_window->findChild<QMenu *>("fleetAddressMenu");
    QVERIFY(menu);
    QAction *heading = menu->findChild<QAction *>("addressEntriesHeading");
    QVERIFY(heading && !heading->isSeparator() && !heading->isEnabled() && !heading->text().isEmpty());
    QSettings s(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    QVERIFY(s.value("fleet/addresses").toStringList().isEmpty());
    // Gone from the list at the next refresh, and not probed again.
    LogCounter probes(QStringLiteral("R_finished findDevice %1 ").arg(m_routed.first()));
    QTest::mouseClick(button("refreshDevice"), Qt::LeftButton);
    QVERIFY(pollsRun(2));
    QCOMPARE(probes.count(), 0);
    QVERIFY(!device(m_routed.first()));
}

// The program itself at a desktop's usual limit of open files, with entries for the most addresses
// allowed (a /22 reached through the router, where nearly every address leaves a connection hanging
// until its time-out), through a start and a restart.
void lab_fleet::largestEntriesWithinTheOpenFileLimit()
{
    constexpr int kLimit = 1024;
    QTemporaryDir config, data;
    QVERIFY(config.isValid() && data.isValid());
    const QStringList entries = { "10.78.0.0/22", "10.78.4.1", "10.78.4.2" }; // 1022 + 2 addresses
    {
        QSettings s(config.filePath("Corvane/Corvane.conf"), QSettings::IniFormat);
        s.setValue("fleet/addresses", entries);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("APPDATA", data.path());
    for (const char *round : { "start", "restart" }) {
        QDir(data.filePath("Corvane/log")).removeRecursively();
        // The program's log (a few thousand lines a round, a probe's end each) is kept here; only its
        // last lines are shown, and only when the round fails. Made before the process, which may still
        // deliver output as it ends.
        QStringList output;
        int lines = 0;
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        connect(&program, &QProcess::readyReadStandardOutput, &program, [&] {
            while (program.canReadLine()) {
                output << QString::fromUtf8(program.readLine()).trimmed();
                ++lines;
                if (output.size() > 60)
                    output.removeFirst();
            }
        });
        struct ShowOnFailure
        {
            const QStringList &output;
            const char *round;
            ~ShowOnFailure()
            {
                if (QTest::currentTestFailed())
                    qWarning("%s: the program's last lines:\n%s", round, qPrintable(output.join('\n')));
            }
        } show { output, round };
        program.start("prlimit", { QStringLiteral("--nofile=%1:%1").arg(kLimit), "--",
                                     TestPaths::binaryDir() + "/corvane" });
        QVERIFY2(program.waitForStarted(10000), round);
        const QString proc = QStringLiteral("/proc/%1/").arg(program.processId());
        int most = 0;
        QElapsedTimer clock;
        clock.start();
        bool limitSeen = false;
        // Past the first probes of every address and the periodic second round (30 s).
        while (clock.elapsed() < 40000 && program.state() == QProcess::Running) {
            QFile limits(proc + "limits");
            if (!limitSeen && limits.open(QIODevice::ReadOnly))
                limitSeen = QString::fromUtf8(limits.readAll())
                                .contains(QRegularExpression(QStringLiteral("Max open files +%1 ").arg(kLimit)));
            most = qMax(most, int(QDir(proc + "fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()));
            QTest::qWait(100);
        }
        QVERIFY2(program.state() == QProcess::Running, round);
        QVERIFY(limitSeen);
        qInfo("%s: at most %d open files of %d; %d lines of output", round, most, kLimit, lines);
        QVERIFY2(most <= kLimit - 64, qPrintable(QString::number(most)));
        program.terminate();
        QVERIFY(program.waitForFinished(15000));
        QVERIFY2(QDir(data.filePath("Corvane/Dump")).isEmpty(), round);
        // The devices behind the router were found: their reads are in the log.
        for (const QString &a : m_routed) {
            QVERIFY2(!QDir(data.filePath("Corvane/log")).entryList({ "*---http-" + a + "_corvane.txt" }).isEmpty(),
                qPrintable(a));
        }
    }
}

CORVANE_LAB_MAIN(lab_fleet, "--mirel", "5", "--atelier", "0", "--rivulet", "0", "--lumo", "0", "--routed", "2",
    "--reboot-seconds", "14")
#include "lab_fleet.moc"
