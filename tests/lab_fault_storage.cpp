#include <QtTest>

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>

#include <sched.h>
#include <sys/mount.h>

#include "faultlabwindow.h"
#include "listwidget.h"
#include "modalanswerer.h"
#include "modalsteps.h"

// The recordings storage area against devices that fail it: one that drops off while its list is
// read, one that lists 10,000 recordings, a download into a folder whose disk is full, and a slow
// device whose list comes in while a dialog of the storage area is open or after another device
// has been selected.
class lab_fault_storage : public FaultLabWindow
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { begin(); }
    void cleanup();
    void dropDuringRecordListRead();
    void tenThousandNames();
    void fullDiskDownload();
    void listDuringADialog_data();
    void listDuringADialog();
    void lateListOfAnotherDevice();

private:
    ListWidget *list() const { return child<ListWidget>("storageWidget"); }
    bool setRecords(const QString &ip, const QStringList &names) const;
    QStringList tiles() const;
    QStringList records(const QString &ip) const;
    // The names the devices were asked for since request `from`: downloads ("GET ip name") and
    // deletes ("DEL ip name").
    QStringList actedOn(int from) const;
    bool waitForRecordListRead(const QString &ip, int from) const;

    QTemporaryDir m_full; // a tiny tmpfs is mounted here
    bool m_mounted = false;
};

namespace {

constexpr int kFullDiskBytes = 4096;

// Picks `folder` in the folder dialog as a user does: typed into its name field, then accepted.
ModalSteps::Step pickFolder(const QString &folder)
{
    return [folder](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name)
            qFatal("no folder dialog");
        name->setText(folder);
        static_cast<QDialog *>(dialog)->accept(); // as the accept button does
    };
}

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

void lab_fault_storage::initTestCase()
{
    // The mount is seen by this thread, the threads it starts from now on (the one that starts curl
    // among them) and their children only, and goes with them: made before the window exists.
    QVERIFY2(unshare(CLONE_NEWNS) == 0, strerror(errno));
    QVERIFY2(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, strerror(errno));
    QVERIFY(m_full.isValid());
    const QByteArray options = "size=" + QByteArray::number(kFullDiskBytes);
    QVERIFY2(mount("tmpfs", QFile::encodeName(m_full.path()).constData(), "tmpfs", 0, options.constData()) == 0,
        strerror(errno));
    m_mounted = true;
    setUp();
    QVERIFY(m_mirel.size() >= 3);
}

void lab_fault_storage::cleanupTestCase()
{
    tearDown();
    if (m_mounted)
        umount2(QFile::encodeName(m_full.path()).constData(), MNT_DETACH);
}

void lab_fault_storage::cleanup()
{
    end();
}

bool lab_fault_storage::setRecords(const QString &ip, const QStringList &names) const
{
    return m_lab->ctl({ "set", ip, "eParam_RecordList",
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact)) });
}

QStringList lab_fault_storage::tiles() const
{
    // The list is looked up once: a widget search per entry would stall the GUI thread itself.
    const ListWidget *shown = list();
    QStringList out;
    for (int i = 0; i < shown->count(); ++i)
        out << shown->item(i)->text();
    return out;
}

void lab_fault_storage::dropDuringRecordListRead()
{
    const QString ip = m_mirel.at(0);
    const QStringList shown { "A.mp4", "B.mov" };
    QVERIFY(setRecords(ip, shown));
    QVERIFY(selectAndRead(ip));
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), shown, 10000);

    // The device holds each reply back for a while and goes before it answers the list read; the
    // list it would have sent is another.
    QVERIFY(setRecords(ip, { "C.mp4" }));
    QVERIFY(m_lab->ctl({ "fault", ip, "slow", "1500" }));
    const int from = m_lab->requests().size();
    m_meter.start();
    QVERIFY(WindowDriver::clickDevice(m_window, ip));
    const QJsonObject read = m_lab->waitForRequest(
        [&](const QJsonObject &r) {
            return r.value("device") == ip
                && r.value("query").toObject().value("param_name").toString() == "eParam_RecordList";
        },
        10000, from);
    QVERIFY(!read.isEmpty());
    QVERIFY(m_lab->ctl({ "offline", ip }));
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
    // Past the read's time-out: the list keeps what it showed.
    QTest::qWait(4000);
    QCOMPARE(tiles(), shown);
    for (int i = 0; i < list()->count(); ++i)
        QVERIFY(ListWidget::itemOf(list()->item(i)));
    checkStall("record-list read");

    // Back on the network, the list is read again and follows the device.
    QTRY_VERIFY_WITH_TIMEOUT(!device(ip)->value("online").toBool(), 30000);
    QVERIFY(m_lab->ctl({ "online", ip }));
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), QStringList { "C.mp4" }, 30000);
}

void lab_fault_storage::tenThousandNames()
{
    const QString ip = m_mirel.at(1);
    QStringList names;
    for (int i = 0; i < 10000; ++i)
        names << QStringLiteral("%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(i % 2 ? "mp4" : "mov");
    names.insert(5000, QStringLiteral("notes.txt")); // never shown
    QVERIFY(setRecords(ip, names));
    names.removeAt(5000);

    PaintCounter painted(list()->viewport());
    m_meter.start();
    QVERIFY(WindowDriver::selectDevice(m_window, ip));
    QTRY_COMPARE_WITH_TIMEOUT(list()->count(), 10000, 30000);
    QCOMPARE(tiles(), names);
    // Laid out in rows: the first tile at the top, the last far below it.
    const QRect first = list()->visualItemRect(list()->item(0));
    const QRect last = list()->visualItemRect(list()->item(9999));
    QVERIFY(!first.isEmpty() && !last.isEmpty());
    QVERIFY2(last.top() > first.top() + 100 * first.height(), qPrintable(QStringLiteral("%1").arg(last.top())));
    // Scrolled to the end, the last one is in view and painted.
    const int paintsAtFill = painted.paints;
    list()->scrollToBottom();
    QTRY_VERIFY(list()->viewport()->rect().intersects(list()->visualItemRect(list()->item(9999))));
    QTRY_VERIFY(painted.paints > paintsAtFill);
    QTest::qWait(500);
    checkStall("record list of 10,000 names");

    // Another device's list replaces it.
    QVERIFY(setRecords(m_mirel.at(2), { "other.mp4" }));
    m_meter.start();
    QVERIFY(WindowDriver::selectDevice(m_window, m_mirel.at(2)));
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), QStringList { "other.mp4" }, 30000);
    QTest::qWait(500);
    checkStall("replacing the list of 10,000 names");
}

void lab_fault_storage::fullDiskDownload()
{
    const QString ip = m_mirel.at(2);
    const QString name = QStringLiteral("clip.mp4");
    const qint64 size = QFileInfo(TestPaths::binaryDir() + "/mirel-sim-sample.mp4").size();
    QVERIFY2(size > 3 * kFullDiskBytes, qPrintable(QString::number(size)));
    QVERIFY(setRecords(ip, { name }));
    QVERIFY(selectAndRead(ip));
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), QStringList { name }, 10000);

    // Selected, the tile shows its download button; a click on it downloads the selection.
    QListWidgetItem *entry = list()->item(0);
    const QRect rect = list()->visualItemRect(entry);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.topLeft() + QPoint(20, 20));
    QTRY_VERIFY(entry->isSelected());
    QTest::qWait(500); // past the click time, and painted selected
    const QPoint button
        = rect.topLeft() + QPoint((rect.width() - 74) / 2 + 42 + 15 + 7, (rect.height() - 74) / 2 + 56 + 5 + 7);
    const auto download = [&](const QString &folder, const ModalSteps::Step &answer) {
        auto *dialogs = new ModalSteps;
        dialogs->add(pickFolder(folder));
        dialogs->add(answer);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
        const bool done = QTest::qWaitFor([&] { return dialogs->done(); }, 30000);
        const QStringList messages = dialogs->messages;
        delete dialogs;
        return done ? messages : QStringList { "(not answered)" } + messages;
    };

    m_meter.start();
    QCOMPARE(download(m_full.path(), ModalSteps::press("okpushButton")),
        QStringList { Item::tr("下载失败,请重试: %1").arg(m_full.path() + "/" + name) });
    checkStall("download to a full disk");
    // The folder dialog saved its state in this test's own settings, for which nothing else waits.
    QVERIFY(QFileInfo::exists(m_appData.filePath(".config/QtProject.conf")));
    // Nothing is left behind, not even the partial file: the disk has its room back.
    QCOMPARE(QDir(m_full.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    // The program goes on: the same download into a folder with room completes.
    QTemporaryDir roomy;
    QVERIFY(roomy.isValid());
    QCOMPARE(download(roomy.path(), ModalSteps::press("cancelpushButton")),
        QStringList { Item::tr("下载完成,是否前往文件所在文件夹?") });
    QCOMPARE(QDir(roomy.path()).entryList(QDir::Files | QDir::Hidden), QStringList { name });
    QCOMPARE(QFileInfo(roomy.filePath(name)).size(), size);
}

QStringList lab_fault_storage::records(const QString &ip) const
{
    QString out;
    m_lab->ctl({ "get", ip, "eParam_RecordList" }, &out);
    QStringList names;
    for (const QJsonValue &v : QJsonDocument::fromJson(out.mid(3).toUtf8()).array())
        names << v.toString();
    return names;
}

QStringList lab_fault_storage::actedOn(int from) const
{
    QStringList out;
    const QList<QJsonObject> all = m_lab->requests();
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject r = all.at(i);
        const QString path = r.value("path").toString();
        if (path.startsWith("/media/"))
            out << QStringLiteral("GET %1 %2").arg(r.value("device").toString(), path.mid(7));
        else if (r.value("form").toObject().value("action").toString() == "record_del")
            out << QStringLiteral("DEL %1 %2")
                       .arg(r.value("device").toString(), r.value("form").toObject().value("file_name").toString());
    }
    return out;
}

bool lab_fault_storage::waitForRecordListRead(const QString &ip, int from) const
{
    return !m_lab
                ->waitForRequest(
                    [&](const QJsonObject &r) {
                        return r.value("device") == ip
                            && r.value("query").toObject().value("param_name").toString() == "eParam_RecordList";
                    },
                    20000, from)
                .isEmpty();
}

void lab_fault_storage::listDuringADialog_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("sameDevice");
    QTest::addColumn<QStringList>("acted");
    QTest::addColumn<QStringList>("left");
    // The slow device's list read again: the chosen recording is shown again and acted on.
    QTest::newRow("download, read again")
        << true << true << QStringList { "GET slow b1.mp4" } << QStringList { "b1.mp4", "b2.mp4" };
    QTest::newRow("delete, read again") << false << true << QStringList { "DEL slow b1.mp4" }
                                        << QStringList { "b2.mp4" };
    // The tiles of the device selected before, replaced by the slow device's list: the chosen
    // recording is no longer shown, and nothing of either device is acted on.
    QTest::newRow("download, another device's tiles")
        << true << false << QStringList() << QStringList { "b1.mp4", "b2.mp4" };
    QTest::newRow("delete, another device's tiles")
        << false << false << QStringList() << QStringList { "b1.mp4", "b2.mp4" };
}

void lab_fault_storage::listDuringADialog()
{
    QFETCH(bool, download);
    QFETCH(bool, sameDevice);
    QFETCH(QStringList, acted);
    QFETCH(QStringList, left);
    const QString fast = m_mirel.at(0);
    const QString slow = m_mirel.at(1);
    const QStringList fastNames { "a1.mp4", "b1.mp4" };
    const QStringList slowNames { "b1.mp4", "b2.mp4" };
    QVERIFY(setRecords(fast, fastNames));
    QVERIFY(setRecords(slow, slowNames));
    QVERIFY(m_lab->ctl({ "fault", slow, "none" }));
    // The slow device holds every reply 1.8 s, within the engine's time-out.
    const QString before = sameDevice ? slow : fast;
    QVERIFY(selectAndRead(before));
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), sameDevice ? slowNames : fastNames, 10000);
    QVERIFY(m_lab->ctl({ "fault", slow, "slow", "1800" }));
    const int from = m_lab->requests().size();
    // A click on the slow device's row selects it (again): its list is read, and comes late.
    QVERIFY(WindowDriver::clickDevice(m_window, slow));
    QTRY_COMPARE(m_window->property("deviceip").toString(), slow);
    QVERIFY(waitForRecordListRead(slow, from));

    // The user picks "b1.mp4" among the tiles still shown and downloads or deletes it.
    QListWidgetItem *entry = list()->findItems("b1.mp4", Qt::MatchExactly).value(0);
    QVERIFY(entry);
    QPointer<Item> chosen = ListWidget::itemOf(entry);
    QCOMPARE(chosen->value("deviceip").toString(), before);
    const QRect rect = list()->visualItemRect(entry);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.topLeft() + QPoint(20, 20));
    QTRY_VERIFY(entry->isSelected());
    QTest::qWait(500); // past the click time, and painted selected

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    bool replacedWhileOpen = false;
    auto *dialogs = new ModalSteps;
    // Answered once the slow device's list has replaced the tiles behind the dialog.
    const auto afterTheList = [&](const ModalSteps::Step &answer) {
        return [&, answer](QWidget *w) {
            replacedWhileOpen = QTest::qWaitFor([&] { return chosen.isNull(); }, 20000) && w->isVisible();
            answer(w);
        };
    };
    const int acting = m_lab->requests().size();
    if (download) {
        dialogs->add(afterTheList(pickFolder(folder.path())));
        if (!acted.isEmpty())
            dialogs->add(ModalSteps::press("cancelpushButton")); // the download is complete: not to the folder
        const QPoint button
            = rect.topLeft() + QPoint((rect.width() - 74) / 2 + 42 + 15 + 7, (rect.height() - 74) / 2 + 56 + 5 + 7);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    } else {
        dialogs->add(afterTheList(ModalSteps::press("okpushButton")));
        QTimer::singleShot(200, this, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *a : menu->actions()) {
                if (a->data().toInt() == int(Delete)) {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                }
            }
        });
        const QPoint at = rect.topLeft() + QPoint(20, 20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &event);
    }
    const bool answered = QTest::qWaitFor([&] { return dialogs->done(); }, 30000);
    const QStringList messages = dialogs->messages;
    delete dialogs;
    QVERIFY2(answered, qPrintable(messages.join('|')));
    // Any further dialog is one too many (a download of a recording nobody chose asks about its end).
    ModalAnswerer stray;
    QVERIFY(replacedWhileOpen);
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), left, 20000);
    // Only the recording the user chose, of the device that listed it.
    QStringList expected;
    for (const QString &a : acted)
        expected << QString(a).replace(QLatin1String("slow"), slow);
    if (expected.isEmpty())
        QTest::qWait(2500); // anything started on the answer would have reached a device by now
    QTRY_COMPARE_WITH_TIMEOUT(actedOn(acting), expected, 10000);
    // The slow device answers, and deletes, 1.8 s after a request came in.
    QTRY_COMPARE_WITH_TIMEOUT(records(slow), left, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), left, 20000);
    QCOMPARE(records(fast), fastNames);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
        acted.isEmpty() || !download ? QStringList() : QStringList { "b1.mp4" });
    QCOMPARE(stray.shown, QStringList());
    QVERIFY(m_lab->ctl({ "fault", slow, "none" }));
}

void lab_fault_storage::lateListOfAnotherDevice()
{
    // The slow device is selected first, the other one right after: the slow device's replies
    // come last, and must not fill the panes of the device selected now.
    const QString fast = m_mirel.at(0);
    const QString slow = m_mirel.at(1);
    QVERIFY(setRecords(fast, { "fast.mp4" }));
    QVERIFY(setRecords(slow, { "slow.mp4" }));
    QVERIFY(m_lab->ctl({ "set", slow, "eParam_NDIName", "SlowOne" }));
    QVERIFY(m_lab->ctl({ "fault", slow, "slow", "1800" }));
    const int from = m_lab->requests().size();
    QVERIFY(WindowDriver::selectDevice(m_window, slow));
    QVERIFY(waitForRecordListRead(slow, from));
    QVERIFY(selectAndRead(fast));
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), QStringList { "fast.mp4" }, 10000);
    // Past the slow device's last reply (its list read is answered 1.8 s after it arrived).
    QTest::qWait(3000);
    QCOMPARE(tiles(), QStringList { "fast.mp4" });
    QCOMPARE(ListWidget::itemOf(list()->item(0))->value("deviceip").toString(), fast);
    QCOMPARE(child<Inputui>("eParam_NDIName")->text(), readBack(fast, "eParam_NDIName"));
    const Item *info = child<TreeView>("infoView")->rootItem();
    QVERIFY(info->childCount() > 0);
    for (int i = 0; i < info->childCount(); ++i)
        QCOMPARE(info->child(i)->value("deviceip").toString(), fast);
    QVERIFY(m_lab->ctl({ "fault", slow, "none" }));
}

CORVANE_LAB_MAIN(lab_fault_storage, "--mirel", "3")
#include "lab_fault_storage.moc"
