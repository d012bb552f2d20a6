/*
 * Drives the storage area and the player of the real window with mouse, menu and drop events,
 * against a simulated device. One window and one device serve all tests, which run in the order
 * their slots are declared; the record list that initTestCase puts on the device lasts until a
 * later test sets its own. A typical test writes the device's list, has the window read it again,
 * waits for the tiles, queues answers for the dialogs to come and then acts. Results are read from
 * four sides: the tiles with their play mark, the player's status signal, the dialog texts and the
 * device's request log. Cleanup stops the player and clears the selection, so each test starts
 * with nothing playing and nothing selected.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>

#include "corvane.h"
#include "deviceapi.h"
#include "ffmpegwidget.h"
#include "item.h"
#include "lab.h"
#include "listwidget.h"
#include "modalsteps.h"
#include "testpaths.h"
#include "urlcatcher.h"
#include "windowdriver.h"

namespace {

// Answers queued with m_dialogs->add(): one step is used up by one dialog, in the order added.
// Queue them before the action that opens the dialog.
const ModalSteps::Step confirm = ModalSteps::press("okpushButton");
const ModalSteps::Step dismiss = ModalSteps::press("cancelpushButton");

} // namespace

// The storage area and the player in the real window, against simulated devices.
class lab_storage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void tilesOfTheDevice();
    void doubleClickPlaysAndStops();
    void singleClickDoesNothing();
    void stepWithNothingPlaying();
    void stepThroughTheList();
    void playButton();
    void unreachableStreamReported();
    void deleteKeepsThePlayingOne();
    void refusedDeleteReported();
    void downloadThreeIntoOneFolder();
    void failedDownloadLeavesNoFile();
    void recordingCompletedPlaysIt();
    void droppedFilePlays();
    void playMarkByWholeName();
    void unreachableDeviceDelete();

private:
    // Looks a widget up by its object name, at any depth in the window. A missing name or a wrong
    // type aborts the whole run, so callers use the result without a null check.
    template <typename T> T *child(const char *name) const
    {
        T *c = m_window->findChild<T *>(QLatin1String(name));
        if (!c)
            qFatal("no widget %s", name);
        return c;
    }
    ListWidget *list() const { return child<ListWidget>("storageWidget"); }
    FFmpegWidget *player() const { return child<FFmpegWidget>("video_widget"); }
    bool setRecords(const QStringList &names);
    QStringList deviceRecords() const;
    QStringList tiles() const;
    QListWidgetItem *tile(const QString &name) const;
    QPoint tileCenter(const QString &name) const;
    void doubleClick(const QString &name);
    void selectTiles(const QStringList &names);
    void chooseFromMenu(int action);
    QStringList mediaRequestsSince(int from) const;
    // The length of the request log so far. Taken before an action and passed on as "from", it
    // limits a search to what the action caused: with 12 requests logged, entries 12 and up are
    // the new ones.
    int mark() const { return m_lab->requests().size(); }
    int recordListReadsSince(int from) const;
    QString playing() const;

    Lab *m_lab = nullptr;
    Corvane *m_window = nullptr;
    QTemporaryDir m_appData;
    QString m_ip;
    // Made anew for each test, so "messages" holds only the dialog texts of the current one.
    ModalSteps *m_dialogs = nullptr;
    UrlCatcher m_urls;
    // Records the player's playstatus signal. Argument 0 is 1 once a stream plays and 2 once it is
    // stopped; argument 1 is the address or local path.
    QSignalSpy *m_status = nullptr;
};

// The order matters: the device gets its records before the window exists, and the status spy is
// in place before the device is selected.
void lab_storage::initTestCase()
{
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    // File URLs that the program asks the desktop to open go to m_urls instead, where a test can
    // count them and no file manager starts.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
    m_lab = Lab::current();
    QVERIFY(m_lab);
    m_ip = m_lab->addresses(QStringLiteral("MIREL")).value(0);
    QVERIFY(!m_ip.isEmpty());
    // "notes.txt" is there to be left out of the tiles. The name with a space, "#" and "%" holds
    // characters that must be escaped in a URL.
    QVERIFY(setRecords({ "A clip.mp4", "notes.txt", "B #2 100%.mp4", "C.mov" }));
    m_window = new Corvane;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The device is not given to the window; it has to be discovered first, which may take up to
    // two minutes here.
    QTRY_VERIFY_WITH_TIMEOUT(WindowDriver::deviceItem(m_window, m_ip), 120000);
    m_status = new QSignalSpy(player(), &FFmpegWidget::playstatus);
    QVERIFY(WindowDriver::selectDevice(m_window, m_ip));
}

// Runs even when initTestCase stopped early; the pointers are then still null and deleting them
// does nothing. The URL handler is unset because m_urls goes away with this object.
void lab_storage::cleanupTestCase()
{
    delete m_status;
    delete m_window;
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void lab_storage::init()
{
    m_dialogs = new ModalSteps;
    // Without this, m_status->last() could still be the "playing" of the test before, and a wait
    // for status 1 would end at once.
    m_status->clear();
}

// Also runs after a failed test, which may have left dialogs open. Up to ten are rejected, one a
// round, before the step queue that answers them is deleted.
void lab_storage::cleanup()
{
    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
        // Lets the event loop finish the rejected dialog, so that the next round sees the one
        // beneath it or none.
        QTest::qWait(50);
    }
    delete m_dialogs;
    m_dialogs = nullptr;
    player()->close();
    // Closing may not drop the decoder at once; the next test relies on there being none.
    QTRY_VERIFY(!player()->decoder());
    QTest::qWait(50);
    list()->clearSelection();
}

// Changes the list on the device only. The window keeps its old tiles until requestRecordList() is
// called, and some tests use that gap to act on a tile whose file is already gone.
bool lab_storage::setRecords(const QStringList &names)
{
    return m_lab->ctl({ "set", m_ip, "eParam_RecordList",
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact)) });
}

QStringList lab_storage::deviceRecords() const
{
    QString out;
    m_lab->ctl({ "get", m_ip, "eParam_RecordList" }, &out);
    QStringList names;
    // The first three characters of the reply come before the JSON and are cut off. A reply
    // without a JSON array gives an empty list.
    for (const QJsonValue &v : QJsonDocument::fromJson(out.mid(3).toUtf8()).array())
        names << v.toString();
    return names;
}

QStringList lab_storage::tiles() const
{
    QStringList out;
    for (int i = 0; i < list()->count(); ++i)
        out << list()->item(i)->text();
    return out;
}

// Compares the whole text, so "a.mp4" does not find "aa.mp4". Returns null if no tile has the
// name, and the first one if several do.
QListWidgetItem *lab_storage::tile(const QString &name) const
{
    const QList<QListWidgetItem *> found = list()->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// A point 20 pixels right of and below the tile's top left corner, in viewport coordinates, rather
// than its exact middle. (-1, -1) means there is no such tile.
QPoint lab_storage::tileCenter(const QString &name) const
{
    QListWidgetItem *entry = tile(name);
    return entry ? list()->visualItemRect(entry).topLeft() + QPoint(20, 20) : QPoint(-1, -1);
}

// A failed check in here ends only this helper; the calling test goes on to its next line.
void lab_storage::doubleClick(const QString &name)
{
    const QPoint at = tileCenter(name);
    QVERIFY2(at.x() >= 0, qPrintable(name));
    // As a user's double click arrives: a click, then the second press (as a double click) and release.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The first click is plain and starts a new selection; the later ones hold Ctrl and add to it. A
// click that missed its tile shows up in the final count.
void lab_storage::selectTiles(const QStringList &names)
{
    list()->clearSelection();
    for (int i = 0; i < names.size(); ++i) {
        QTest::mouseClick(
            list()->viewport(), Qt::LeftButton, i ? Qt::ControlModifier : Qt::NoModifier, tileCenter(names.at(i)));
    }
    QCOMPARE(list()->selectedItems().size(), names.size());
}

void lab_storage::chooseFromMenu(int action)
{
    // The context menu of the first selected tile, answered once it is up.
    QListWidgetItem *entry = list()->selectedItems().value(0);
    QVERIFY(entry);
    bool chosen = false;
    // Set up before the event is sent, because the menu may run its own event loop inside
    // sendEvent() and no line after that would run until it closes.
    QTimer::singleShot(200, this, [&chosen, action] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // With no menu open, "chosen" stays false and the wait at the end fails the test.
        if (!menu)
            return;
        for (QAction *a : menu->actions()) {
            // Entries are told apart by the number in their data, not by their text, so a
            // translation does not matter.
            if (a->data().toInt() == action) {
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                chosen = true;
            }
        }
    });
    const QPoint at = list()->visualItemRect(entry).topLeft() + QPoint(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list()->viewport(), &event);
    QTRY_VERIFY(chosen);
}

// "/media/" is seven characters long, so "/media/C.mov" gives "C.mov". The log holds the path
// already unescaped, which is why callers compare it with plain file names.
QStringList lab_storage::mediaRequestsSince(int from) const
{
    QStringList out;
    const QList<QJsonObject> all = m_lab->requests();
    for (int i = from; i < all.size(); ++i) {
        const QString path = all.at(i).value("path").toString();
        if (path.startsWith("/media/"))
            out << path.mid(7);
    }
    return out;
}

int lab_storage::recordListReadsSince(int from) const
{
    int n = 0;
    const QList<QJsonObject> all = m_lab->requests();
    // The comparison counts as 1 or 0, so n is the number of requests that name the record list in
    // their query.
    for (int i = from; i < all.size(); ++i)
        n += all.at(i).value("query").toObject().value("param_name").toString() == "eParam_RecordList";
    return n;
}

// Joins the names of all tiles marked as playing. Two marks at once give "a.mp4,b.mp4", which
// equals no single name, so comparing with one name also proves that no other tile is marked.
// Nothing playing gives an empty string.
QString lab_storage::playing() const
{
    QStringList names;
    for (const QString &name : tiles()) {
        if (ListWidget::itemOf(tile(name))->value("ispaly").toBool())
            names << name;
    }
    return names.join(',');
}

// Uses the list from initTestCase: four records on the device, three tiles, since "notes.txt" gets
// none.
void lab_storage::tilesOfTheDevice()
{
    // Only the video files, in the device's order.
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), (QStringList { "A clip.mp4", "B #2 100%.mp4", "C.mov" }), 10000);
    QCOMPARE(tile("C.mov")->toolTip(), QString("C.mov"));
    Item *b = ListWidget::itemOf(tile("B #2 100%.mp4"));
    QVERIFY(b);
    QCOMPARE(b->value("deviceip").toString(), m_ip);
    QCOMPARE(b->value("ispaly").toBool(), false);
}

void lab_storage::doubleClickPlaysAndStops()
{
    const QString name = "B #2 100%.mp4";
    const int from = mark();
    doubleClick(name);
    QTRY_VERIFY_WITH_TIMEOUT(!m_status->isEmpty() && m_status->last().at(0).toInt() == 1, 10000);
    const QString url = DeviceApi::mediaUrl(m_ip, name);
    QCOMPARE(m_status->last().at(1).toString(), url);
    // The space becomes %20, "#" becomes %23 and "%" becomes %25. A bare "#" would start the URL's
    // fragment and cut the name short.
    QVERIFY2(url.contains("B%20%232%20100%25.mp4"), qPrintable(url));
    // The name arrives at the device intact.
    QTRY_VERIFY(mediaRequestsSince(from).contains(name));
    QTRY_VERIFY_WITH_TIMEOUT(!player()->currentImage().isNull(), 10000);
    QCOMPARE(player()->currentImage().size(), QSize(320, 180));
    QVERIFY(child<QAbstractButton>("video_play")->isChecked());
    QCOMPARE(child<QLabel>("decodeaddress")->text(), url);
    QCOMPARE(playing(), name);

    // The same tile a second time stops the play. Only the button is waited for; the status, the
    // mark, the address and the decoder are then checked without a retry, so they must have
    // changed by that time.
    doubleClick(name);
    QTRY_VERIFY(!child<QAbstractButton>("video_play")->isChecked());
    QCOMPARE(m_status->last().at(0).toInt(), 2);
    QCOMPARE(playing(), QString());
    QCOMPARE(child<QLabel>("decodeaddress")->text(), QString());
    QVERIFY(!player()->decoder());
}

void lab_storage::singleClickDoesNothing()
{
    const int from = mark();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, tileCenter("A clip.mp4"));
    // The checks below prove that something did not happen, so they mean nothing until a late
    // reaction to the click has had time to show.
    QTest::qWait(1000);
    QVERIFY(mediaRequestsSince(from).isEmpty());
    QVERIFY(!player()->decoder());
    QVERIFY(m_status->isEmpty());
    QVERIFY(m_dialogs->messages.isEmpty());
}

// The messages about the first and the last recording belong to stepping from a playing one. With
// none playing, both buttons do nothing and open no dialog.
void lab_storage::stepWithNothingPlaying()
{
    const int from = mark();
    child<QAbstractButton>("video_after")->click();
    child<QAbstractButton>("video_front")->click();
    QTest::qWait(300);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!player()->decoder());
    QVERIFY(mediaRequestsSince(from).isEmpty());
}

void lab_storage::stepThroughTheList()
{
    // Both conditions are needed: right after a step the last status may still be the 1 of the
    // clip before, and the mark alone does not tell that the new stream has started.
    auto playsNow = [&](const QString &name) {
        return !m_status->isEmpty() && m_status->last().at(0).toInt() == 1 && playing() == name;
    };
    // Starts in the middle of three: forward to "C.mov", once more for the message at the end,
    // then back twice to "A clip.mp4" and once more for the message at the start.
    doubleClick("B #2 100%.mp4");
    QTRY_VERIFY_WITH_TIMEOUT(playsNow("B #2 100%.mp4"), 10000);
    child<QAbstractButton>("video_after")->click();
    QTRY_VERIFY_WITH_TIMEOUT(playsNow("C.mov"), 10000);
    m_dialogs->add(confirm);
    child<QAbstractButton>("video_after")->click();
    QTRY_VERIFY(m_dialogs->done());
    QCOMPARE(m_dialogs->messages, QStringList { Corvane::tr("已经是最后一个了") });
    // At the end the list does not wrap round, and the last clip stays marked.
    QCOMPARE(playing(), QString("C.mov"));
    child<QAbstractButton>("video_front")->click();
    QTRY_VERIFY_WITH_TIMEOUT(playsNow("B #2 100%.mp4"), 10000);
    child<QAbstractButton>("video_front")->click();
    QTRY_VERIFY_WITH_TIMEOUT(playsNow("A clip.mp4"), 10000);
    m_dialogs->add(confirm);
    child<QAbstractButton>("video_front")->click();
    QTRY_VERIFY(m_dialogs->done());
    QCOMPARE(m_dialogs->messages.last(), Corvane::tr("已经第一个了"));
    QCOMPARE(playing(), QString("A clip.mp4"));
}

void lab_storage::playButton()
{
    auto *play = child<QAbstractButton>("video_play");
    // Cleanup has cleared the selection, so the button has nothing to play and the window asks for
    // a choice.
    m_dialogs->add(confirm);
    play->click();
    QTRY_VERIFY(m_dialogs->done());
    QCOMPARE(m_dialogs->messages, QStringList { Corvane::tr("请您在存储区域中选择要播放的内容!") });
    // A click checks a checkable button by itself, so the window has to take that back when
    // nothing starts.
    QVERIFY(!play->isChecked());

    selectTiles({ "C.mov" });
    QTest::qWait(500); // past the click time: the single click is over
    play->click();
    QTRY_VERIFY_WITH_TIMEOUT(playing() == "C.mov" && play->isChecked(), 10000);
    play->click();
    QTRY_VERIFY(playing().isEmpty());
    QVERIFY(!play->isChecked());
    QVERIFY(!player()->decoder());
}

void lab_storage::unreachableStreamReported()
{
    // Nothing listens for RTSP on the device.
    const QString url = QStringLiteral("rtsp://%1:554/live").arg(m_ip);
    m_dialogs->add(confirm);
    player()->close();
    // The address goes straight to the player, not through a tile. The window must still report it
    // and return to its stopped look, with the button up and the address blank.
    player()->open(url);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogs->done(), 15000);
    QCOMPARE(m_dialogs->messages, QStringList { Corvane::tr("播放地址%1异常!").arg(url) });
    QVERIFY(!child<QAbstractButton>("video_play")->isChecked());
    QCOMPARE(child<QLabel>("decodeaddress")->text(), QString());
}

void lab_storage::deleteKeepsThePlayingOne()
{
    QVERIFY(setRecords({ "A clip.mp4", "B #2 100%.mp4", "C.mov", "D.mp4" }));
    m_window->requestRecordList();
    // The tests before this one had three tiles, so four means that the new list has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(tiles().size(), 4, 10000);
    doubleClick("B #2 100%.mp4");
    QTRY_VERIFY_WITH_TIMEOUT(playing() == "B #2 100%.mp4", 10000);
    selectTiles({ "A clip.mp4", "B #2 100%.mp4" });
    // Taken after the reading above has ended, so only the one that follows the delete is counted.
    const int from = mark();
    m_dialogs->add(confirm);
    chooseFromMenu(Delete);
    QTRY_VERIFY(m_dialogs->done());
    QCOMPARE(m_dialogs->messages, QStringList { Corvane::tr("确认要删除这些录制文件吗?") });
    // Both "A clip.mp4" and "B #2 100%.mp4" were selected, but the second is playing and is passed
    // over, so one of four goes. The tiles are compared without a retry, while the device's own
    // list is polled.
    QCOMPARE(tiles(), (QStringList { "B #2 100%.mp4", "C.mov", "D.mp4" }));
    QTRY_COMPARE_WITH_TIMEOUT(deviceRecords(), (QStringList { "B #2 100%.mp4", "C.mov", "D.mp4" }), 10000);
    // The list is read again once the delete has ended; the playing one still plays.
    QTRY_COMPARE_WITH_TIMEOUT(recordListReadsSince(from), 1, 10000);
    QCOMPARE(playing(), QString("B #2 100%.mp4"));
    QVERIFY(player()->decoder());
    // Still only the question: neither the skipped file nor the delete itself brought up a
    // message.
    QCOMPARE(m_dialogs->messages.size(), 1);
}

void lab_storage::refusedDeleteReported()
{
    QVERIFY(setRecords({ "C.mov", "D.mp4" }));
    m_window->requestRecordList();
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), (QStringList { "C.mov", "D.mp4" }), 10000);
    QVERIFY(setRecords({ "C.mov" })); // D is gone from the device: it refuses the delete
    selectTiles({ "D.mp4" });
    const int from = mark();
    m_dialogs->add(confirm);
    // The first step answers the question, this one the error message, which is therefore
    // messages.value(1). If it never came, value() gives an empty string and the comparison fails
    // without a crash.
    m_dialogs->add(confirm);
    chooseFromMenu(Delete);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogs->done(), 10000);
    QCOMPARE(m_dialogs->messages.value(1), Item::tr("文件[%1]删除错误,请重试").arg("D.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(recordListReadsSince(from), 1, 10000);
    // The reading after the refused delete brings the tiles back in line with the device, so the
    // stale one goes.
    QTRY_COMPARE(tiles(), QStringList { "C.mov" });
}

void lab_storage::downloadThreeIntoOneFolder()
{
    QVERIFY(setRecords({ "A clip.mp4", "B #2 100%.mp4", "C.mov" }));
    m_window->requestRecordList();
    QTRY_COMPARE_WITH_TIMEOUT(tiles().size(), 3, 10000);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A file of the same name is already in the folder. The download must leave it alone and take
    // "A clip (1).mp4" instead.
    QFile existing(folder.filePath("A clip.mp4"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();

    selectTiles({ "A clip.mp4", "B #2 100%.mp4", "C.mov" });
    QString folderTitle;
    m_dialogs->add([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        folderTitle = dialog->windowTitle();
        // Typed into the name field, as a user picks a folder.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(folder.path());
        // accept() is protected in QFileDialog but public in QDialog, hence the cast. It is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept(); // as the accept button does
    });
    m_dialogs->add(confirm); // "proceed to the folder" for the first one
    // The folder is asked for once, but each of the three files ends with its own question. Only
    // the first is confirmed, so exactly one folder may be opened.
    m_dialogs->add(dismiss);
    m_dialogs->add(dismiss);
    chooseFromMenu(Download);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogs->done(), 20000);
    QCOMPARE(folderTitle, Corvane::tr("请您选择保存的位置"));
    const QString question = Item::tr("下载完成,是否前往文件所在文件夹?");
    QCOMPARE(m_dialogs->messages, (QStringList { question, question, question }));

    QFile sample(TestPaths::binaryDir() + "/mirel-sim-sample.mp4");
    const qint64 size = sample.size();
    // A missing sample file has size 0; this keeps the size comparisons below from passing on
    // empty downloads.
    QVERIFY(size > 1000);
    QDir dir(folder.path());
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name),
        (QStringList { "A clip (1).mp4", "A clip.mp4", "B #2 100%.mp4", "C.mov" }));
    QCOMPARE(QFileInfo(dir.filePath("A clip (1).mp4")).size(), size);
    QCOMPARE(QFileInfo(dir.filePath("B #2 100%.mp4")).size(), size);
    // Only a lower bound, as this file's size is not compared with the mp4 sample.
    QVERIFY(QFileInfo(dir.filePath("C.mov")).size() > 1000);
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep"));
    // Without a file manager on a session bus the folder is opened.
    QTRY_COMPARE(m_urls.opened.size(), 1);
    QCOMPARE(m_urls.opened.first(), QUrl::fromLocalFile(folder.path()));
}

void lab_storage::failedDownloadLeavesNoFile()
{
    QVERIFY(setRecords({ "C.mov", "gone.mp4" }));
    m_window->requestRecordList();
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), (QStringList { "C.mov", "gone.mp4" }), 10000);
    QVERIFY(setRecords({ "C.mov" })); // the device answers 404 for it now
    QTemporaryDir folder;
    selectTiles({ "gone.mp4" });
    m_dialogs->add([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(folder.path());
        static_cast<QDialog *>(dialog)->accept(); // as the accept button does
    });
    m_dialogs->add(confirm);
    chooseFromMenu(Download);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogs->done(), 20000);
    QCOMPARE(m_dialogs->messages, QStringList { Item::tr("下载失败,请重试: %1").arg(folder.filePath("gone.mp4")) });
    // Hidden files are listed too, so a partial download left under a dot name would also be
    // found.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void lab_storage::recordingCompletedPlaysIt()
{
    auto *recode = child<QCheckBox>("recode");
    const int from = mark();
    recode->click();
    // The device's answer puts the recording's name on the device's row.
    QVERIFY(!m_lab->waitForRequest([](const QJsonObject &r) { return r.value("path") == "/control"; }, 10000, from)
                 .isEmpty());
    QString name;
    // The macro evaluates its expression again on each try, so the assignment inside it reads the
    // name afresh until it is no longer empty.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(name = WindowDriver::deviceItem(m_window, m_ip)->value("recodefilename").toString()).isEmpty(), 10000);
    QVERIFY(recode->isChecked());
    QTest::qWait(500);
    // Confirmed once the new list (asked for with the question) shows the recording.
    m_dialogs->add([&](QWidget *w) {
        // Waiting here keeps events running while the question is open, so the new list can
        // arrive. The answer comes only after that, when there is a tile to play.
        QTRY_VERIFY_WITH_TIMEOUT(tile(name), 10000);
        ModalSteps::click(w, "okpushButton");
    });
    // The second click unchecks the box and ends the recording, which brings up the question.
    recode->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogs->done(), 15000);
    QCOMPARE(m_dialogs->messages, QStringList { Corvane::tr("录制完成,是否现在查看 [%1]").arg(name) });
    QTRY_VERIFY_WITH_TIMEOUT(playing() == name, 10000);
    QCOMPARE(m_status->last().at(1).toString(), DeviceApi::mediaUrl(m_ip, name));
    QTRY_VERIFY_WITH_TIMEOUT(!player()->currentImage().isNull(), 10000);
}

void lab_storage::droppedFilePlays()
{
    const QString clip = m_appData.filePath("dropped.mp4");
    QProcess ffmpeg;
    // Makes a clip of one second at 96x64. That differs from the 320x180 of the device's media, so
    // the size of the shown image proves that it comes from this file.
    ffmpeg.start("ffmpeg",
        { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=96x64:r=25:d=1", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", clip });
    QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);

    QWidget *page = child<QWidget>("page_video");
    QMimeData mime;
    // Two files are dropped, and "second.mp4" is never created: the first one is the one that has
    // to play.
    mime.setUrls({ QUrl::fromLocalFile(clip), QUrl::fromLocalFile(m_appData.filePath("second.mp4")) });
    const QPoint at = page->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &enter);
    QVERIFY(enter.isAccepted());
    // The dashed style is there only while something is dragged over the page, and must be gone
    // after the drop.
    QVERIFY(page->styleSheet().contains("dashed"));
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &drop);
    QTRY_VERIFY_WITH_TIMEOUT(!m_status->isEmpty() && m_status->last().at(0).toInt() == 1, 10000);
    // A dropped file is reported by its plain local path, not as a file URL.
    QCOMPARE(m_status->last().at(1).toString(), clip);
    QTRY_VERIFY_WITH_TIMEOUT(!player()->currentImage().isNull(), 10000);
    QCOMPARE(player()->currentImage().size(), QSize(96, 64));
    QVERIFY(!page->styleSheet().contains("dashed"));
}

void lab_storage::playMarkByWholeName()
{
    // "a.mp4" is also the end of "aa.mp4", so any comparison by the end of a name or path would
    // mark, step from or protect the wrong tile.
    QVERIFY(setRecords({ "a.mp4", "aa.mp4", "b.mp4" }));
    m_window->requestRecordList();
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), (QStringList { "a.mp4", "aa.mp4", "b.mp4" }), 10000);
    // "aa.mp4" playing is no play of "a.mp4", whose name it ends with.
    doubleClick("aa.mp4");
    QTRY_VERIFY_WITH_TIMEOUT(!m_status->isEmpty() && m_status->last().at(0).toInt() == 1, 10000);
    QCOMPARE(playing(), QString("aa.mp4"));
    // The next one is the one after it.
    child<QAbstractButton>("video_after")->click();
    QTRY_VERIFY_WITH_TIMEOUT(playing() == "b.mp4", 10000);
    child<QAbstractButton>("video_front")->click();
    QTRY_VERIFY_WITH_TIMEOUT(playing() == "aa.mp4", 10000);
    // A confirmed delete of "a.mp4" is not skipped as playing.
    selectTiles({ "a.mp4" });
    m_dialogs->add(confirm);
    chooseFromMenu(Delete);
    QTRY_VERIFY(m_dialogs->done());
    QTRY_COMPARE_WITH_TIMEOUT(deviceRecords(), (QStringList { "aa.mp4", "b.mp4" }), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), (QStringList { "aa.mp4", "b.mp4" }), 10000);
    QCOMPARE(playing(), QString("aa.mp4"));

    // A recording whose name is not known (none was started here): the question plays nothing.
    player()->close();
    QTRY_VERIFY(!player()->decoder());
    m_dialogs->add(confirm);
    // Called directly, with no recording behind it, so the name is empty and the question ends in
    // "[]". Confirming it must not start the player.
    m_window->recordStopped(m_ip, true);
    QTRY_VERIFY(m_dialogs->done());
    QCOMPARE(m_dialogs->messages.last(), Corvane::tr("录制完成,是否现在查看 [%1]").arg(QString()));
    // The answer is handled before recordStopped returns.
    QVERIFY(!player()->decoder());
    QCOMPARE(playing(), QString());
}

void lab_storage::unreachableDeviceDelete()
{
    QVERIFY(setRecords({ "C.mov", "E.mp4" }));
    m_window->requestRecordList();
    QTRY_COMPARE_WITH_TIMEOUT(tiles(), (QStringList { "C.mov", "E.mp4" }), 10000);
    selectTiles({ "E.mp4" });
    QVERIFY(m_lab->ctl({ "offline", m_ip, "0" }));
    // Forget the device's link address, so that the connection fails as for a device that is gone
    // (rather than after the kernel's two minutes of connection retries).
    QVERIFY(m_lab->exec({ "ip", "neigh", "flush", "all" }));
    m_dialogs->add(confirm);
    // One step for the question and one for the error once the connection has failed.
    m_dialogs->add(confirm);
    chooseFromMenu(Delete);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogs->done(), 60000);
    QCOMPARE(m_dialogs->messages.value(1), Item::tr("文件[%1]删除错误,请重试").arg("E.mp4"));
    // The device has to be reachable again before its list can show that "E.mp4" was kept.
    QVERIFY(m_lab->ctl({ "online", m_ip }));
    QCOMPARE(deviceRecords(), (QStringList { "C.mov", "E.mp4" }));
}

// Asks for one MIREL device, the one whose address initTestCase stores in m_ip.
CORVANE_LAB_MAIN(lab_storage, "--mirel", "1")
#include "lab_storage.moc"
