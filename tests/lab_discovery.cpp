#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>

#include <memory>

#include "treeitems.h"
#include "caselog.h"
#include "corvane.h"
#include "item.h"
#include "lab.h"
#include "logcounter.h"
#include "treemodel.h"
#include "treeview.h"

// Discovery and the device list in the real window, in a lab of simulated devices on two
// subnets: devices appear by themselves under their model's group, follow the network, and the
// list's buttons act on them.
class TestLabDiscovery : public QObject
{
    Q_OBJECT

    QTemporaryDir appdata;
    Corvane *window = nullptr;
    TreeView *list = nullptr;
    QAbstractItemModelTester *tester = nullptr;
    std::unique_ptr<CaseLog> caseLog; // the window's log lines, shown for a failed case only

    Lab &lab() { return *Lab::current(); }
    Item *root() { return list->rootItem(); }

    QStringList listedAddresses(const QString &group = QString()) { return TreeItems::listedAddresses(root(), group); }

    static QStringList sorted(QStringList list)
    {
        std::sort(list.begin(), list.end(), Item::addressLess);
        return list;
    }

    // Every device of the lab is listed under its group, each address once.
    bool allListed() { return listedAddresses().size() == lab().devices().size(); }

    QModelIndex indexOf(Item *item) { return list->treeModel()->indexOfItem(item); }

    void clickRow(Item *item)
    {
        const QModelIndex index = indexOf(item);
        QVERIFY(index.isValid());
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left() + 40, rect.center().y()));
    }

    void expandGroup(const QString &name)
    {
        Item *group = root()->find(name);
        QVERIFY(group);
        if (!list->isExpanded(indexOf(group)))
            clickRow(group);
        QTRY_VERIFY(list->isExpanded(indexOf(group)));
    }

    // Answers the next modal dialog (within 10 s) with the named button; *answered is set once it is
    // pressed.
    static void answerNextDialog(const char *button, const std::shared_ptr<bool> &answered, int tries = 50)
    {
        QTimer::singleShot(200, [button, answered, tries] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog) {
                if (tries > 1)
                    answerNextDialog(button, answered, tries - 1);
                return;
            }
            if (auto *b = dialog->findChild<QAbstractButton *>(button))
                b->click();
            *answered = true;
        });
    }

    int rebootRequests(const QString &address)
    {
        int n = 0;
        for (const QJsonObject &r : lab().requests(address, "/control"))
            n += r.value("form").toObject().value("action").toString() == QLatin1String("reboot");
        return n;
    }

    // Sends a close event; a refusal shows the message dialog, which is answered.
    bool closeAccepted()
    {
        QTimer answer;
        answer.setInterval(100);
        connect(&answer, &QTimer::timeout, [] {
            if (QWidget *dialog = QApplication::activeModalWidget())
                dialog->findChild<QAbstractButton *>("okpushButton")->click();
        });
        answer.start();
        QCloseEvent event;
        QApplication::sendEvent(window, &event);
        return event.isAccepted();
    }

private slots:
    void initTestCase()
    {
        caseLog = std::make_unique<CaseLog>();
        QVERIFY(Lab::current());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(appdata.isValid());
        qputenv("APPDATA", appdata.path().toUtf8());

        window = new Corvane;
        list = window->findChild<TreeView *>("listView");
        QVERIFY(list);
        // The view swallows a press while it animates an expansion; the test clicks at once.
        list->setAnimated(false);
        tester
            = new QAbstractItemModelTester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, this);
        window->resize(1600, 1000);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanup() { caseLog->endCase(); }

    void cleanupTestCase()
    {
        // No upgrade was left running, so the window closes.
        QVERIFY(window->close());
        delete window;
    }

    void devicesAppearUnderTheirGroups()
    {
        QTRY_VERIFY_WITH_TIMEOUT(allListed(), 60000);
        QCOMPARE(sorted(listedAddresses()), sorted(lab().addresses()));
        const QMap<QString, QString> groups { { "MIREL", "MIREL" }, { "ATELIER", "ATELIER·2" },
            { "RIVULET", "RIVULET·2" }, { "LUMO", "NDI® Lumo" } };
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            Item *group = root()->find(it.value());
            QVERIFY2(group, qPrintable(it.value()));
            QVERIFY(group->value("isdir").toBool());
            QCOMPARE(group->parentItem(), root());
            QCOMPARE(sorted(listedAddresses(it.value())), sorted(lab().addresses(it.key())));
        }
        QCOMPARE(root()->childCount(), 4);
        // Groups in title order, devices in address order.
        QCOMPARE(root()->child(0)->value("title").toString(), QString("ATELIER·2"));
        QCOMPARE(root()->child(1)->value("title").toString(), QString("MIREL"));
        QCOMPARE(listedAddresses("MIREL"), sorted(lab().addresses("MIREL")));
        for (Item *device : root()->devices(QString())) {
            QVERIFY(device->value("isDevice").toBool());
            QVERIFY(device->value("online").toBool());
            QCOMPARE(device->value("title").toString(), device->value("deviceip").toString());
        }
        // Listed addresses are not probed again by later sweeps.
        const QString first = lab().addresses("MIREL").first();
        auto probes = [&] {
            int n = 0;
            for (const QJsonObject &r : lab().requests(first, "/config"))
                n += r.value("query").toObject().value("param_name").toString() == QLatin1String("eParam_DeviceName");
            return n;
        };
        const int before = probes();
        QVERIFY(before >= 1);
        // A whole sweep of its network later (each sweep has reported before the next one starts).
        LogCounter sweeps(LogCounter::sweepOf(first.section('.', 0, 2) + QStringLiteral(".0/24")));
        QVERIFY(sweeps.waitForMore(2, 60000));
        QCOMPARE(probes(), before);
    }

    void localAddressesShown()
    {
        auto *label = window->findChild<QLabel *>("PCIP_V");
        QVERIFY(label);
        QTRY_COMPARE(label->text(), QString("10.77.0.1\n10.77.1.1"));
    }

    void selectingAMirelDeviceSetsTheWindowUp()
    {
        QVERIFY(allListed());
        expandGroup("MIREL");
        Item *device = root()->find(lab().addresses("MIREL").at(1));
        QVERIFY(device);
        clickRow(device);
        QTRY_COMPARE(window->property("deviceip").toString(), device->value("deviceip").toString());
        QVERIFY(window->findChild<QWidget *>("right_widget")->isVisible());
        QVERIFY(window->findChild<QWidget *>("middle_widget")->isVisible());
        QVERIFY(!window->findChild<QWidget *>("web_widget")->isVisible());
        QCOMPARE(window->findChild<QLabel *>("monitor_title_value")->text(), device->displayText());
    }

    void selectingAnotherModelShowsItsPage()
    {
        expandGroup("RIVULET·2");
        const QString address = lab().addresses("RIVULET").first();
        clickRow(root()->find(address));
        QTRY_COMPARE(window->property("deviceip").toString(), address);
        QTRY_VERIFY(window->findChild<QWidget *>("web_widget")->isVisible());
        QVERIFY(!window->findChild<QWidget *>("right_widget")->isVisible());
    }

    // A device that leaves the network is offline at the next poll and online again when it is
    // back; the selected one is then read again.
    void onlineStateFollowsTheNetwork()
    {
        const QString address = lab().addresses("MIREL").at(2);
        Item *device = root()->find(address);
        clickRow(device);
        QTRY_COMPARE(window->property("deviceip").toString(), address);
        Item *other = root()->find(lab().addresses("MIREL").at(0));

        QVERIFY(lab().ctl({ "offline", address }));
        QTRY_VERIFY_WITH_TIMEOUT(!device->value("online").toBool(), 20000);
        QVERIFY(other->value("online").toBool());
        const int mark = lab().requests().size();
        // Back as soon as it was seen away.
        QVERIFY(lab().ctl({ "online", address }));
        QTRY_VERIFY_WITH_TIMEOUT(device->value("online").toBool(), 30000);
        const QJsonObject reread = lab().waitForRequest(
            [&](const QJsonObject &r) {
                return r.value("device").toString() == address && r.value("path").toString() == "/config"
                    && r.value("query").toObject().value("action").toString() == "get";
            },
            15000, mark);
        QVERIFY2(!reread.isEmpty(), "the selected device is read again when it is back");
        QCOMPARE(root()->find(address), device); // still the same row
    }

    // A returning device of another model that is shown gets its page loaded again.
    void returningWebDeviceIsShownAgain()
    {
        const QString address = lab().addresses("LUMO").first();
        Item *device = root()->find(address);
        QVERIFY(device);
        expandGroup("NDI® Lumo");
        clickRow(device);
        QTRY_VERIFY(window->findChild<QWidget *>("web_widget")->isVisible());
        QVERIFY(!lab()
                     .waitForRequest(
                         [&](const QJsonObject &r) {
                             return r.value("device").toString() == address
                                 && r.value("path").toString() == "/cgi-bin/set-dashboard.cgi";
                         },
                         20000)
                     .isEmpty());

        QVERIFY(lab().ctl({ "offline", address }));
        QTRY_VERIFY_WITH_TIMEOUT(!device->value("online").toBool(), 20000);
        const int mark = lab().requests().size();
        QVERIFY(lab().ctl({ "online", address }));
        QTRY_VERIFY_WITH_TIMEOUT(device->value("online").toBool(), 30000);
        const QJsonObject reload = lab().waitForRequest(
            [&](const QJsonObject &r) {
                return r.value("device").toString() == address
                    && r.value("path").toString() == "/cgi-bin/set-dashboard.cgi";
            },
            20000, mark);
        QVERIFY2(!reload.isEmpty(), "the page of the shown device is loaded again when it is back");
    }

    void refreshButtonKeepsUpgradingDevices()
    {
        QVERIFY(allListed());
        const QStringList mirel = lab().addresses("MIREL");
        Item *upgrading = root()->find(mirel.at(0));
        Item *finished = root()->find(mirel.at(1));
        Item *plain = root()->find(mirel.at(3));
        upgrading->setValue("upgrading", true);
        finished->setValue("upgrading", true);
        finished->setValue("upgradsuccessful", true);
        QVERIFY(!closeAccepted());

        auto *button = window->findChild<QAbstractButton *>("refreshDevice");
        QVERIFY(button);
        button->click();
        QCOMPARE(listedAddresses(), QStringList { mirel.at(0) });
        QCOMPARE(root()->childCount(), 4); // groups stay
        QVERIFY(!root()->find(mirel.at(1)));

        // The sweep brings the others back as new rows.
        QTRY_VERIFY_WITH_TIMEOUT(allListed(), 60000);
        QCOMPARE(root()->find(mirel.at(0)), upgrading);
        QVERIFY(root()->find(mirel.at(3)) != plain);
        QVERIFY(!root()->find(mirel.at(1))->value("upgradsuccessful").toBool());

        upgrading->setValue("upgradtimeout", true); // ended: the window may close again
        QVERIFY(closeAccepted());
        upgrading->setValue("upgrading", false);
        list->refresh();
    }

    void rebootAsksFirst()
    {
        QVERIFY(allListed());
        expandGroup("MIREL");
        const QString address = lab().addresses("MIREL").at(4);
        Item *device = root()->find(address);
        QVERIFY(device);

        // The button shows on the row under the mouse; press it, refuse, press again, confirm.
        auto answered = std::make_shared<bool>(false);
        auto pressReboot = [&](const char *answer) {
            const QModelIndex index = indexOf(device);
            list->scrollTo(index);
            const QRect row = list->visualRect(index);
            QTest::mouseMove(list->viewport(), row.center());
            QTRY_VERIFY_WITH_TIMEOUT(device->actionRects().contains(Reboot), 5000);
            *answered = false;
            answerNextDialog(answer, answered);
            QTest::mouseClick(
                list->viewport(), Qt::LeftButton, Qt::NoModifier, device->actionRects().value(Reboot).center());
            QTRY_VERIFY_WITH_TIMEOUT(*answered && !QApplication::activeModalWidget(), 10000);
        };
        // The window logs every command as it starts it, and starts it as the dialog is answered.
        LogCounter commands(QStringLiteral("action=reboot"));
        pressReboot("cancelpushButton");
        QCOMPARE(commands.count(), 0);
        QVERIFY(rebootRequests(address) == 0);
        pressReboot("okpushButton");
        QCOMPARE(commands.count(), 1); // the refused press sent nothing
        QTRY_COMPARE_WITH_TIMEOUT(rebootRequests(address), 1, 15000);
        const QJsonObject r = lab().requests(address, "/control").last();
        QCOMPARE(r.value("method").toString(), QString("POST"));
        QCOMPARE(r.value("form").toObject().value("action").toString(), QString("reboot"));
    }

    // A device that answers later than the read time-out (as many do right after an update) is
    // listed all the same; one that never answers is not, and holds no more than one slow probe at a
    // time. Both are taken off the list with the refresh button first.
    void slowDevicesAreListed_data()
    {
        QTest::addColumn<int>("mirel"); // which of the lab's MIREL devices
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<bool>("listed");
        QTest::newRow("answers after 2.7 s") << 5 << QStringList { "slow", "2700" } << true;
        QTest::newRow("never answers") << 6 << QStringList { "silent" } << false;
    }

    void slowDevicesAreListed()
    {
        QFETCH(int, mirel);
        QFETCH(QStringList, fault);
        QFETCH(bool, listed);
        const QString address = lab().addresses("MIREL").at(mirel);
        QVERIFY(root()->find(address));
        QVERIFY(lab().ctl(QStringList { "fault", address } + fault));
        auto *button = window->findChild<QAbstractButton *>("refreshDevice");
        button->click();
        QVERIFY(!root()->find(address));
        auto probes = [&](int from) {
            int n = 0;
            const QList<QJsonObject> all = lab().requests();
            for (int i = from; i < all.size(); ++i) {
                const QJsonObject &r = all.at(i);
                if (r.value("device").toString() != address)
                    continue;
                n += r.value("path").toString() == "/cgi-bin/set-dashboard.cgi"
                    || r.value("query").toObject().value("param_name").toString() == "eParam_DeviceName";
            }
            return n;
        };

        if (listed) {
            QTRY_VERIFY_WITH_TIMEOUT(root()->find(address), 60000);
            Item *device = root()->find(address);
            QCOMPARE(listedAddresses().count(address), 1);
            QCOMPARE(device->parentItem()->value("title").toString(), QString("MIREL"));
            QVERIFY(device->value("online").toBool());
            // Its firmware and MAC address are read with the slow probe's patience too.
            QTRY_VERIFY_WITH_TIMEOUT(!device->value("MACAddress").toString().isEmpty(), 30000);
            QVERIFY(!device->value("FirmVersion").toString().isEmpty());
            // Listed, it is probed no more.
            const int mark = lab().requests().size();
            LogCounter sweeps(LogCounter::sweepOf(address.section('.', 0, 2) + QStringLiteral(".0/24")));
            QVERIFY(sweeps.waitForMore(2, 60000));
            QCOMPARE(probes(mark), 0);
            QCOMPARE(root()->find(address), device);
            QCOMPARE(listedAddresses().count(address), 1);
        } else {
            // Counted from the start of a sweep over whole sweeps: each report sends the two
            // probes, and at most one of them is tried again slowly.
            LogCounter sweeps(LogCounter::sweepOf(address.section('.', 0, 2) + QStringLiteral(".0/24")));
            QVERIFY(sweeps.waitForMore(1, 60000));
            const int mark = lab().requests().size();
            const int counted = 4;
            QVERIFY(sweeps.waitForMore(counted, 120000));
            const int n = probes(mark);
            QVERIFY2(n >= 2 * (counted - 1), qPrintable(QString::number(n)));
            QVERIFY2(n <= 3 * counted, qPrintable(QString::number(n)));
            QVERIFY(!root()->find(address));
        }
        QVERIFY(lab().ctl({ "fault", address, "none" }));
        QTRY_VERIFY_WITH_TIMEOUT(allListed(), 60000);
    }
};

CORVANE_LAB_MAIN(TestLabDiscovery, "--mirel", "7", "--atelier", "1", "--rivulet", "1", "--lumo", "1", "--second-subnet",
    "--reboot-seconds", "3")
#include "lab_discovery.moc"
