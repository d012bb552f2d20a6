#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMenu>

#include <memory>

#include "corvane.h"
#include "item.h"
#include "listdelegate.h"
#include "listwidget.h"
#include "testpaths.h"

// The web view in the form needs the shared OpenGL context before the application exists; the
// window starts in Chinese whatever the machine runs.
static const bool s_beforeApplication = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("LC_ALL", "zh_CN.UTF-8");
    qunsetenv("LANGUAGE");
    return true;
}();

Q_DECLARE_METATYPE(QListWidgetItem *)

namespace {

QVariantMap recordList(const QString &body, const QString &ip = QStringLiteral("10.77.0.9"))
{
    return { { "type", "getDeviceRecordList" }, { "id", "0" }, { "deviceip", ip }, { "body", body } };
}

QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

// The recordings list in the real window: the record-list replies, the tiles' clicks and menu.
class tst_StorageList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordListReplies();
    void clicksOnATile();
    void downloadBadgeOnlyWhenShown();
    void menuOnlyOnATile();
    void menuFollowsTheLanguage();

private:
    ListWidget *list() const
    {
        return m_list ? m_list.get() : m_window->findChild<ListWidget *>(QStringLiteral("storageWidget"));
    }
    // A list of its own, as the form sets it up, with one tile per name.
    void fill(const QStringList &names);
    QPoint tileAt(int row, QPoint offset = QPoint(20, 20)) const
    {
        return list()->visualItemRect(list()->item(row)).topLeft() + offset;
    }
    // As a user's double click arrives: a click, then the second press (as a double click) and release.
    void doubleClick(QPoint at)
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    QTemporaryDir m_appData;
    std::unique_ptr<Corvane> m_window;
    std::unique_ptr<ListWidget> m_list;
    QList<Item *> m_items;
};

void tst_StorageList::initTestCase()
{
    qRegisterMetaType<Action>();
    qRegisterMetaType<QListWidgetItem *>();
    qRegisterMetaType<Item *>();
    qRegisterMetaType<QList<QListWidgetItem *>>();
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
}

void tst_StorageList::init()
{
    m_window = std::make_unique<Corvane>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(m_window->findChild<QWidget *>("monitor_bottom")->isHidden()); // the deferred start-up has run
    m_window->findChild<QWidget *>("monitor_bottom")->show();
}

void tst_StorageList::cleanup()
{
    m_list.reset();
    qDeleteAll(m_items);
    m_items.clear();
    m_window.reset();
}

void tst_StorageList::fill(const QStringList &names)
{
    m_list = std::make_unique<ListWidget>();
    m_list->setIconSize(QSize(74, 74));
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->resize(400, 200);
    for (const QString &name : names) {
        auto *item = new Item;
        item->setValue("title", name);
        item->setValue("filepath", name);
        m_items << item;
        auto *entry = new QListWidgetItem(name);
        ListWidget::attach(entry, item);
        m_list->addItem(entry);
    }
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
}

void tst_StorageList::recordListReplies()
{
    QAbstractItemModelTester tester(list()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Only the selected device's list is shown.
    m_window->R_finished(recordList(R"({"value":["other.mp4"]})"));
    QCOMPARE(list()->count(), 0);
    m_window->setProperty("deviceip", "10.77.0.9");
    m_window->R_finished(recordList(R"({"param_name":"eParam_RecordList","value":["a.MP4","b.txt","c.mov"]})"));
    QCOMPARE(texts(list()), (QStringList { "a.MP4", "c.mov" }));
    QCOMPARE(list()->item(1)->toolTip(), QString("c.mov"));
    Item *a = ListWidget::itemOf(list()->item(0));
    QVERIFY(a);
    QCOMPARE(a->value("deviceip").toString(), QString("10.77.0.9"));
    QCOMPARE(a->value("filename").toString(), QString("a.MP4"));
    QCOMPARE(a->value("ispaly").toBool(), false);

    // An empty body (a failed read) keeps the list.
    m_window->R_finished(recordList(QString()));
    QCOMPARE(texts(list()), (QStringList { "a.MP4", "c.mov" }));
    QCOMPARE(ListWidget::itemOf(list()->item(0)), a);

    // A late list of a device no longer selected leaves it as it is.
    m_window->R_finished(recordList(R"({"value":["other.mp4"]})", "10.77.0.8"));
    QCOMPARE(texts(list()), (QStringList { "a.MP4", "c.mov" }));
    QCOMPARE(ListWidget::itemOf(list()->item(0)), a);

    // A new list replaces it; the Items it no longer shows are freed.
    QPointer<Item> old = a;
    m_window->R_finished(recordList(R"({"value":["x.avi","../y.mp4",".."]})"));
    QCOMPARE(texts(list()), (QStringList { "x.avi", "../y.mp4" }));
    QTRY_VERIFY(!old);

    // A reply without "value" empties it.
    m_window->R_finished(recordList(R"({"param_name":"eParam_RecordList"})"));
    QCOMPARE(list()->count(), 0);
}

void tst_StorageList::clicksOnATile()
{
    fill({ "a.mp4", "b.mp4" });
    QSignalSpy delegateSpy(list()->listDelegate(), &ListDelegate::S_ActionClicked);
    QSignalSpy listSpy(list(), &ListWidget::S_ActionClicked);

    // A single click is known as one only after the double-click time, and the list ignores it.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, tileAt(0, QPoint(5, 5)));
    QCOMPARE(delegateSpy.size(), 0);
    QTRY_COMPARE(delegateSpy.size(), 1);
    QCOMPARE(delegateSpy.at(0).at(0).value<Action>(), Clicked);
    QCOMPARE(delegateSpy.at(0).at(1).value<QListWidgetItem *>(), list()->item(0));
    QCOMPARE(listSpy.size(), 0);

    // A double click goes on to the window with the tile's Item.
    delegateSpy.clear();
    doubleClick(tileAt(1, QPoint(5, 5)));
    QCOMPARE(listSpy.size(), 1);
    QCOMPARE(listSpy.at(0).at(0).value<Action>(), DoubleClicked);
    QCOMPARE(listSpy.at(0).at(1).value<Item *>(), ListWidget::itemOf(list()->item(1)));
    QCOMPARE(delegateSpy.first().at(0).value<Action>(), DoubleClicked);
}

void tst_StorageList::downloadBadgeOnlyWhenShown()
{
    fill({ "a.mp4", "b.mp4" });
    QSignalSpy downloads(list(), &ListWidget::S_download);
    QSignalSpy delegateSpy(list()->listDelegate(), &ListDelegate::S_ActionClicked);
    // The badge's button: icon rectangle (74 x 74 centred in the 80 x 80 tile) + (42, 56) + (15, 5).
    const QPoint badge(3 + 42 + 15 + 7, 3 + 56 + 5 + 7);

    // b was never painted hovered or selected: a click there is a click on the tile.
    list()->clearSelection();
    list()->viewport()->repaint();
    QCOMPARE(ListWidget::itemOf(list()->item(1))->actionAt(tileAt(1, badge)), -1);

    // Selected and painted, a's badge downloads the selection.
    list()->item(0)->setSelected(true);
    list()->viewport()->repaint();
    QCOMPARE(ListWidget::itemOf(list()->item(0))->actionAt(tileAt(0, badge)), int(Download));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, tileAt(0, badge));
    QCOMPARE(downloads.size(), 1);
    const auto items = downloads.at(0).at(0).value<QList<QListWidgetItem *>>();
    QCOMPARE(items, QList<QListWidgetItem *> { list()->item(0) });
    QCOMPARE(delegateSpy.size(), 1);
    QCOMPARE(delegateSpy.at(0).at(0).value<Action>(), Download);
}

void tst_StorageList::menuOnlyOnATile()
{
    fill({ "a.mp4" });
    bool shown = false;
    auto watch = [&shown] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            shown = true;
            menu->close();
        }
    };
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, watch);
    poll.start(20);
    // Empty space, right of the only tile.
    const QPoint empty(list()->viewport()->width() - 10, 10);
    QVERIFY(!list()->itemAt(empty));
    QContextMenuEvent onEmpty(QContextMenuEvent::Mouse, empty, list()->viewport()->mapToGlobal(empty));
    QApplication::sendEvent(list()->viewport(), &onEmpty);
    QTest::qWait(300);
    QVERIFY(!shown);
    const QPoint onTile = tileAt(0);
    QContextMenuEvent onItem(QContextMenuEvent::Mouse, onTile, list()->viewport()->mapToGlobal(onTile));
    QApplication::sendEvent(list()->viewport(), &onItem);
    QTRY_VERIFY(shown);
}

void tst_StorageList::menuFollowsTheLanguage()
{
    auto menuTexts = [this] {
        QStringList out;
        for (QAction *a : list()->contextMenu()->actions())
            out << a->text();
        return out;
    };
    QCOMPARE(menuTexts(), (QStringList { "下载", "删除" }));
    QTimer::singleShot(200, this, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->data().toInt() == 2) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        }
    });
    QTest::mouseClick(m_window->findChild<QAbstractButton *>("language"), Qt::LeftButton);
    QTRY_COMPARE(menuTexts(), (QStringList { "Download", "Delect" }));
    QCOMPARE(list()->contextMenu()->actions().at(0)->data().toInt(), int(Download));
    QCOMPARE(list()->contextMenu()->actions().at(1)->data().toInt(), int(Delete));
    // Back to Chinese for the windows that follow.
    QTimer::singleShot(200, this, [] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    QTest::mouseClick(m_window->findChild<QAbstractButton *>("language"), Qt::LeftButton);
    QTRY_COMPARE(menuTexts(), (QStringList { "下载", "删除" }));
}

QTEST_MAIN(tst_StorageList)
#include "tst_storagelist.moc"
