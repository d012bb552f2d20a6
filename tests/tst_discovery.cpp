/*
 * Runs the real main window inside a private network namespace and checks how devices enter the
 * list, how status polls change their online value, which local addresses are shown, and which
 * devices survive a refresh. The program's entry point creates the namespace before any Qt object
 * exists; initTestCase then adds the link and its addresses and builds one window that all the
 * tests share. The tests run in declaration order and build on each other: the devices added by
 * addDeviceRules are the ones the two poll tests judge, and its two groups are still counted by
 * the upgrade rows at the end.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QTranslator>

#include <sched.h>

#include "corvane.h"
#include "item.h"
#include "magic_thread.h"
#include "treeitems.h"
#include "treeview.h"

// The window's discovery rules without a lab: devices at loopback addresses answer the real
// status poll (fping) of the test's private namespace, nothing else is reachable.
class TestDiscovery : public QObject
{
    Q_OBJECT

    QTemporaryDir appdata;
    // Created in initTestCase and deleted in cleanupTestCase. The list below is found inside the
    // window and goes with it, so it is never deleted here.
    Corvane *window = nullptr;
    TreeView *list = nullptr;

    Item *root() { return list->rootItem(); }
    // Without a group the addresses of the whole list are returned, which is how the refresh test
    // sees what is left.
    QStringList listed(const QString &group = QString()) { return TreeItems::listedAddresses(root(), group); }

    // Sends a close event; a refusal shows the message dialog, which is answered.
    bool closeAccepted()
    {
        // Sending the event blocks while the refusal's dialog is open, so the click has to come
        // from a timer that fires inside the dialog's own event loop. The timer repeats, so a
        // second dialog would be answered and counted too instead of hanging the test.
        QTimer answer;
        answer.setInterval(100);
        int dialogs = 0;
        connect(&answer, &QTimer::timeout, [&] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                ++dialogs;
                dialog->findChild<QAbstractButton *>("okpushButton")->click();
            }
        });
        answer.start();
        // A close event starts out accepted, so a refusal shows only if the window's handler
        // ignores it. Sending the event directly does not hide the window on acceptance, as
        // QWidget::close() would, and the window is needed by the rows that follow.
        QCloseEvent event;
        QApplication::sendEvent(window, &event);
        if (!event.isAccepted() && dialogs != 1)
            qWarning("the refusal showed %d dialogs", dialogs);
        return event.isAccepted();
    }

private slots:
    void initTestCase()
    {
        // Has to precede the window, so that standard paths looked up during its construction
        // already point to the test locations.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(appdata.isValid());
        // Local addresses of this test's own, no device behind them.
        for (const QStringList &args :
            QList<QStringList> { { "link", "add", "disc0", "type", "veth", "peer", "name", "disc1" },
                { "link", "set", "disc1", "up" }, { "addr", "add", "10.77.210.1/24", "dev", "disc0" },
                { "addr", "add", "10.77.211.5/24", "dev", "disc0" },
                { "-6", "addr", "add", "fd77::1/64", "dev", "disc0" }, { "link", "set", "disc0", "up" } })
            QVERIFY2(QProcess::execute("ip", args) == 0, qPrintable(args.join(' ')));
        // Set before the window is built, for the same reason as the test mode above. The
        // directory is removed with the test object, after the window is gone.
        qputenv("APPDATA", appdata.path().toUtf8());
        window = new Corvane;
        list = window->findChild<TreeView *>("listView");
        QVERIFY(list);
        // Stays attached to the model for the rest of the run, so an inconsistent model change in
        // any later test is reported as a failure of that test.
        new QAbstractItemModelTester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, this);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanupTestCase() { delete window; }

    void addDeviceRules()
    {
        // Must be set before the devices are added: the check on otaFile below expects the new
        // item to carry this value.
        window->setProperty("otaFile", "MIREL_FW_V2.1.0_20250101");
        window->addDevice("127.0.0.10", "MIREL");
        window->addDevice("127.0.0.9", "MIREL");
        window->addDevice("127.0.0.9", "ATELIER·2"); // the first positive reply wins
        window->addDevice("127.0.0.20", ""); // a negative reply adds nothing
        window->addDevice("127.0.0.21", "ATELIER·2");
        QCOMPARE(listed("MIREL"), (QStringList { "127.0.0.9", "127.0.0.10" }));
        QCOMPARE(listed("ATELIER·2"), QStringList { "127.0.0.21" });
        QCOMPARE(root()->childCount(), 2);
        // Groups are ordered too: MIREL was created first but comes second.
        QCOMPARE(root()->child(0)->value("title").toString(), QString("ATELIER·2"));
        Item *device = root()->find("127.0.0.9");
        QCOMPARE(device->value("otaFile").toString(), QString("MIREL_FW_V2.1.0_20250101"));
        QVERIFY(device->value("isDevice").toBool());
        QVERIFY(device->value("online").toBool());
        QCOMPARE(device->value("content").toString(), QString("127.0.0.9"));
        // The model's top-level rows are the groups, so three devices still give two rows.
        QCOMPARE(list->model()->rowCount(), 2);
    }

    // A poll judges only the addresses it pinged; the real poll brings an answering device back.
    void pollJudgesOnlyWhatItPinged()
    {
        Item *pinged = root()->find("127.0.0.9");
        Item *notPinged = root()->find("127.0.0.10");
        auto *poll = new Magic_Thread(nullptr); // never started: only its report is used
        poll->setProperty("ips", QStringList { "127.0.0.9", "127.0.0.21" });
        // Direct, so that no real poll's answer can slip in between the report and the checks.
        connect(poll, &Magic_Thread::S_refreshDeviceIP, window, &Corvane::R_refreshDeviceIP, Qt::DirectConnection);
        emit poll->S_refreshDeviceIP({ "127.0.0.21", "" });
        QVERIFY(!pinged->value("online").toBool());
        QVERIFY(notPinged->value("online").toBool());
        QVERIFY(root()->find("127.0.0.21")->value("online").toBool());
        delete poll;

        // Loopback addresses answer fping: the window's own poll sees the device again.
        QTRY_VERIFY_WITH_TIMEOUT(pinged->value("online").toBool(), 20000);
    }

    void pollWithoutSenderJudgesAll()
    {
        // A plain call has no sending poll and thus no list of pinged addresses, so absence from
        // the report is enough to go offline. No event loop runs before the three checks, so a
        // queued answer of a real poll cannot change the values in between.
        window->R_refreshDeviceIP({ "127.0.0.10" });
        QVERIFY(!root()->find("127.0.0.9")->value("online").toBool());
        QVERIFY(root()->find("127.0.0.10")->value("online").toBool());
        QVERIFY(!root()->find("127.0.0.21")->value("online").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(root()->find("127.0.0.21")->value("online").toBool(), 20000);
    }

    void localAddressesShown()
    {
        // The test's namespace has loopback and a link with two IPv4 and one IPv6 address.
        auto *label = window->findChild<QLabel *>("PCIP_V");
        QVERIFY(label);
        // One IPv4 address per line; the loopback address and fd77::1 must not appear.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QString("10.77.210.1\n10.77.211.5"), 12000);
    }

    void rebootQuestionInBothLanguages()
    {
        window->addDevice("127.0.0.40", "MIREL");
        Item *device = root()->find("127.0.0.40");
        auto question = [&] {
            QString text;
            // Armed before the action, because R_ActionClicked returns only once the dialog is
            // answered. The text is read before the click closes the dialog, and cancelling keeps
            // the restart from being confirmed. If no dialog appears, the text stays empty and the
            // comparison fails.
            QTimer::singleShot(300, [&text] {
                if (QWidget *dialog = QApplication::activeModalWidget()) {
                    text = dialog->findChild<QLabel *>("m_tipContent")->text();
                    dialog->findChild<QAbstractButton *>("cancelpushButton")->click();
                }
            });
            window->R_ActionClicked(Reboot, device);
            return text;
        };
        QCOMPARE(question(), QString("确认要重启MIREL设备吗? 127.0.0.40"));
        QTranslator english;
        QVERIFY(english.load(":/qm/qm/en_CN.qm"));
        QApplication::installTranslator(&english);
        QCOMPARE(question(), QString("Are you sure you want to restart the MIREL device? 127.0.0.40"));
        // Later tests share this application, so the translation is taken out again; the refresh
        // then drops the idle device added above.
        QApplication::removeTranslator(&english);
        window->on_refreshDevice_clicked();
    }

    void refreshKeepsRunningUpgrades_data()
    {
        QTest::addColumn<bool>("upgrading");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<bool>("stays");
        // A device stays only while it is upgrading and carries neither end mark. Either mark ends
        // the protection, and a mark without a running upgrade gives none.
        QTest::newRow("running") << true << false << false << true;
        QTest::newRow("timed out") << true << true << false << false;
        QTest::newRow("succeeded") << true << false << true << false;
        QTest::newRow("both marks") << true << true << true << false;
        QTest::newRow("idle") << false << false << false << false;
        QTest::newRow("mark without upgrade") << false << false << true << false;
    }
    void refreshKeepsRunningUpgrades()
    {
        QFETCH(bool, upgrading);
        QFETCH(bool, timedOut);
        QFETCH(bool, succeeded);
        QFETCH(bool, stays);
        window->addDevice("127.0.0.30", "MIREL");
        window->addDevice("127.0.0.31", "MIREL");
        Item *device = root()->find("127.0.0.30");
        device->setValue("upgrading", upgrading);
        device->setValue("upgradtimeout", timedOut);
        device->setValue("upgradsuccessful", succeeded);
        // Closing follows the same rule as the refresh: a device that would be kept also makes the
        // window refuse. This is asked first, while the device is still in the list.
        QCOMPARE(closeAccepted(), !stays);
        window->on_refreshDevice_clicked();
        QCOMPARE(listed(), stays ? QStringList { "127.0.0.30" } : QStringList {});
        QCOMPARE(root()->childCount(), 2); // groups stay, even empty
        device->setValue("upgrading", false);
        window->on_refreshDevice_clicked();
        QVERIFY(listed().isEmpty());
        QVERIFY(closeAccepted());
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists, so the window's scanner and its fping runs see this namespace only.
    if (unshare(CLONE_NEWNET) != 0) {
        perror("unshare(CLONE_NEWNET)");
        return 1;
    }
    // Loopback starts out down in a new namespace, and without it none of the 127.0.0.x devices
    // could answer a ping.
    if (QProcess::execute("ip", { "link", "set", "lo", "up" }) != 0)
        return 1;
    QApplication app(argc, argv);
    TestDiscovery test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_discovery.moc"
