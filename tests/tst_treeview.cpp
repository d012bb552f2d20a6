/*
 * Drives a real tree view in a shown window with simulated mouse input and checks what it emits,
 * selects, paints and stores in its items. init() builds two open groups afresh for every test
 * function and cleanup() tears them down. The position of a button or icon is mostly read from the
 * item's actionRects(), which painting fills, so a test first hovers the row, waits for the
 * rectangle and then clicks it. The outcome is read from the signal spy through lastItemAction(),
 * or from the items' numbers through orders().
 */
#include <QMenu>
#include <QVBoxLayout>
#include <QtTest>

#include "action.h"
#include "corvaneresources.h"
#include "item.h"
#include "testpaths.h"
#include "treedelegate.h"
#include "treeitems.h"
#include "treemodel.h"
#include "treeview.h"

using TreeItems::makeDevice;
using TreeItems::makeGroup;

// The real view, with its state readable so a test can wait for an animation to end.
class ProbeView : public TreeView
{
public:
    using TreeView::TreeView;
    // state() is protected in QAbstractItemView, hence the subclass. NoState also rules out
    // dragging, drag selection and editing, so idle means more than a finished animation.
    bool idle() const { return state() == NoState; }
};

// The device list shown under X: clicks at the painted rectangles, numbered
// multi-selection, groups, context menu, tool tips, the upgrade tick.
class TestTreeView : public QObject
{
    Q_OBJECT

    QWidget *host = nullptr; // the view sits in a window, as in the program
    ProbeView *view = nullptr;
    Item *mirel = nullptr;
    Item *other = nullptr;
    // Filled from the group's own child list, so an index here is the position of the row below
    // MIREL.
    QVector<Item *> devices; // 10.77.0.1 .. 10.77.0.4 in MIREL
    Item *otherDevice = nullptr;
    // Records S_ActionClicked: argument 0 is the action, argument 1 the item, which may be null.
    QSignalSpy *spy = nullptr;
    QTemporaryDir appdata;

    // Looked up anew on each call, because a stored index may no longer fit after rows are
    // inserted or removed.
    QModelIndex indexOf(Item *item) const { return view->treeModel()->indexOfItem(item); }
    // In viewport coordinates. A row inside a collapsed group has an invalid rectangle, so its
    // group must be open before the row can be clicked.
    QRect rowRect(Item *item) const { return view->visualRect(indexOf(item)); }
    QPoint textPoint(Item *item) const { return rowRect(item).center(); }
    // Input sent to the window handle is relative to the host window, while item rectangles are
    // relative to the viewport.
    QPoint toWindow(const QPoint &viewportPos) const { return view->viewport()->mapTo(host, viewportPos); }

    // Sends the click through the window rather than straight to the view, so Qt picks the
    // receiving widget as it does for real input. If the view does not become idle in time, the
    // macro records a failure and returns before clicking.
    void click(const QPoint &pos, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        // A group opening or closing animates; the view takes no clicks meanwhile.
        QTRY_VERIFY(view->idle());
        QTest::mouseClick(host->windowHandle(), button, mods, toWindow(pos));
        QCoreApplication::processEvents();
    }
    // Moves the simulated pointer only. The repaint that adds the hover buttons may come later, so
    // callers wait for the rectangle they need.
    void hover(const QPoint &pos)
    {
        QTest::mouseMove(host->windowHandle(), toWindow(pos));
        QCoreApplication::processEvents();
    }
    // The last action that came with an item (deselection emits Clicked without one).
    QPair<int, Item *> lastItemAction() const
    {
        // Searches from the newest signal backwards and skips those with a null item. The result
        // is -1 with a null item when no signal carried one, which rightClickOpensNothing() uses
        // to show that no action was sent.
        for (int i = spy->size() - 1; i >= 0; --i) {
            Item *item = spy->at(i).at(1).value<Item *>();
            if (item)
                return { spy->at(i).at(0).toInt(), item };
        }
        return { -1, nullptr };
    }
    // The selection numbers in row order, not in click order; 0 stands for a row without a number.
    QVector<int> orders() const
    {
        QVector<int> out;
        for (Item *d : devices)
            out << d->value("selectorder").toInt();
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestPaths::useTemporaryAppData(appdata));
        initCorvaneResources();
        // QSignalSpy can record arguments of custom types only if they are known to the meta-type
        // system, so both are registered before the first spy is made.
        qRegisterMetaType<Action>("Action");
        qRegisterMetaType<Item *>("Item*");
    }

    void init()
    {
        host = new QWidget;
        host->resize(420, 400);
        auto *layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ProbeView(host);
        layout->addWidget(view);
        view->setObjectName("listView");
        mirel = makeGroup("MIREL");
        other = makeGroup("ATELIER·2");
        view->rootItem()->insertChild(mirel, 1);
        view->rootItem()->insertChild(other, 1);
        devices.clear();
        // The addresses go in out of order on purpose. Reading childItems() back afterwards gives
        // the order the group keeps, and toolTips() relies on index 1 being 10.77.0.2.
        for (const char *ip : { "10.77.0.4", "10.77.0.2", "10.77.0.3", "10.77.0.1" })
            mirel->insertChild(makeDevice(ip), 0);
        devices = mirel->childItems();
        otherDevice = makeDevice("10.77.0.9");
        other->insertChild(otherDevice, 0);
        view->refresh();
        view->expand(indexOf(mirel));
        view->expand(indexOf(other));
        // Created after the tree is filled and expanded, so signals from the setup are not
        // recorded.
        spy = new QSignalSpy(view, &TreeView::S_ActionClicked);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
        // Start with the mouse off the rows.
        hover(QPoint(view->viewport()->width() - 5, view->viewport()->height() - 5));
    }

    void cleanup()
    {
        delete spy;
        delete host; // the view destroys the items still in its tree
        // The item pointers are not reset here. They refer to destroyed items until the next
        // init() assigns them again.
        host = nullptr;
        view = nullptr;
    }

    void layout()
    {
        QCOMPARE(view->rootItem()->value("level").toInt(), 0);
        QVERIFY(view->rootItem()->value("isdir").toBool());
        QCOMPARE(view->model(), view->treeModel());
        QCOMPARE(view->itemDelegate(), view->treeDelegate());
        QCOMPARE(view->upgradeTimer->interval(), 1000);
        // Nothing is upgrading in a new view, so the timer rests; upgradeTick() starts it by hand.
        QVERIFY(!view->upgradeTimer->isActive());
        QVERIFY(view->isHeaderHidden());
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        // Only the resting state: correlationWhileButtonHeld() sees this mode change to DragDrop
        // during a held move.
        QCOMPARE(view->dragDropMode(), QAbstractItemView::NoDragDrop);
        // With this policy a right click merely emits customContextMenuRequested, the signal
        // rightClickOpensNothing() waits for.
        QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(rowRect(other).height(), 28);
        // With rows of 28 pixels the tops are 0 for ATELIER·2, 28 for its device, 56 for MIREL and
        // 84 for the first MIREL device.
        QCOMPARE(rowRect(devices.at(0)).top(), 3 * 28); // ATELIER·2, its device, MIREL, then its devices
        QCOMPARE(rowRect(mirel).top(), 2 * 28);
        // A nested row still starts at the left edge, so its rectangle spans the indentation too.
        QCOMPARE(rowRect(devices.at(0)).left(), 0);
        // A fresh view: groups start collapsed.
        TreeView fresh;
        Item *group = makeGroup("MIREL");
        fresh.rootItem()->insertChild(group, 1);
        fresh.refresh();
        QVERIFY(!fresh.isExpanded(fresh.treeModel()->indexOfItem(group)));
    }

    void buttonsEmitTheirAction()
    {
        Item *device = devices.at(1);
        hover(textPoint(device));
        QTRY_VERIFY(device->actionRects().contains(Reboot)); // painted once the row is under the mouse
        // Kept as a copy, because the item drops this rectangle once the pointer leaves the row,
        // and the position is needed again further down for the other group's device.
        const QRect reboot = device->actionRects().value(Reboot);
        // QRect::right() is the last pixel inside the rectangle, so exactly 10 pixels of the row
        // remain to the right of the button.
        QCOMPARE(reboot.right(), rowRect(device).right() - 10);

        click(reboot.center());
        QCOMPARE(lastItemAction(), qMakePair(int(Reboot), device));
        click(reboot.topLeft()); // the edge belongs to the button
        QCOMPARE(lastItemAction(), qMakePair(int(Reboot), device));

        // Cleared before each of the following clicks, since they expect the same pair and an
        // earlier signal would otherwise satisfy the check.
        spy->clear();
        click(device->actionRects().value(Content).center());
        QCOMPARE(lastItemAction(), qMakePair(int(Clicked), device));
        spy->clear();
        click(device->actionRects().value(Online).center()); // the status icon selects like the text
        QCOMPARE(lastItemAction(), qMakePair(int(Clicked), device));
        spy->clear();
        // Two pixels left of the button's first column is already outside it, so the click has to
        // count as one on the row.
        click(QPoint(reboot.left() - 2, reboot.center().y())); // between text and button
        QCOMPARE(lastItemAction(), qMakePair(int(Clicked), device));

        // The upgrade offer.
        device->setValue("FirmVersion", QStringLiteral("MIREL_2312010"));
        device->setValue("otaFile", QStringLiteral("MIREL_2401150"));
        // The values are set on the item directly, so the view is told to refresh before the
        // NeedUp rectangle can be expected.
        view->refresh();
        QTRY_VERIFY(device->actionRects().contains(NeedUp));
        click(device->actionRects().value(NeedUp).center());
        QCOMPARE(lastItemAction(), qMakePair(int(NeedUp), device));

        // Another model's device: no buttons, its row just selects.
        hover(textPoint(otherDevice));
        QTRY_VERIFY(!device->actionRects().contains(Reboot));
        QVERIFY(!otherDevice->actionRects().contains(Reboot));
        spy->clear();
        // Uses the column where the other row had its reboot button. A button that was merely
        // invisible here would answer with Reboot instead of Clicked.
        click(QPoint(reboot.center().x(), textPoint(otherDevice).y()));
        QCOMPARE(lastItemAction(), qMakePair(int(Clicked), otherDevice));
        QVERIFY(view->selectionModel()->isSelected(indexOf(otherDevice)));

        // The group triangle sends its own value and the group still toggles.
        spy->clear();
        // TriangleOpen names the state shown, not what the click will do: init() expanded this
        // group, and the click collapses it.
        const QRect triangle = other->actionRects().value(TriangleOpen);
        QVERIFY(triangle.isValid());
        click(triangle.center());
        QCOMPARE(lastItemAction(), qMakePair(int(TriangleOpen), other));
        QVERIFY(!view->isExpanded(indexOf(other)));
    }

    void cursorOverButtons()
    {
        Item *device = devices.at(0);
        hover(textPoint(device));
        QTRY_VERIFY(device->actionRects().contains(Reboot));
        const QRect reboot = device->actionRects().value(Reboot);
        // The painter follows moves only while a button is held (no mouse tracking); no drag
        // may start here, it would wait for a real drop.
        const int dragDistance = QApplication::startDragDistance();
        // The setting holds for the whole application, so the old value is saved and put back at
        // the end.
        QApplication::setStartDragDistance(10000);
        QTest::mousePress(host->windowHandle(), Qt::LeftButton, Qt::NoModifier,
            toWindow(device->actionRects().value(Content).center()));
        // Sent straight to the viewport, so the position is in viewport coordinates and needs no
        // toWindow(). For a move the button argument is NoButton; the held button belongs in the
        // buttons argument.
        QMouseEvent onButton(QEvent::MouseMove, reboot.center(), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &onButton);
        QCOMPARE(view->cursor().shape(), Qt::PointingHandCursor);
        // Thirty pixels left of the button's centre is expected to be off the button again, which
        // must bring the arrow back. sendEvent() returns after the event is handled, so the cursor
        // can be read at once.
        QMouseEvent offButton(
            QEvent::MouseMove, reboot.center() - QPoint(30, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &offButton);
        QCOMPARE(view->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseRelease(
            host->windowHandle(), Qt::LeftButton, Qt::NoModifier, toWindow(reboot.center() - QPoint(30, 0)));
        QApplication::setStartDragDistance(dragDistance);
    }

    // Follows the numbers through a series of Ctrl clicks. They count in click order, start only
    // with the second selected row, and close up without a gap when a row leaves the selection.
    void ctrlClickNumbering()
    {
        Item *a = devices.at(0), *b = devices.at(1), *c = devices.at(2), *d = devices.at(3);
        click(textPoint(a), Qt::ControlModifier);
        QCOMPARE(orders(), QVector<int>({ 0, 0, 0, 0 })); // a single selected row has no number
        // values() lists the items in click order, so it can differ from the row order: after
        // clicks on a, c and b it gives a, c, b.
        QCOMPARE(view->selectionOrder().values(), QList<Item *>({ a }));
        click(textPoint(c), Qt::ControlModifier);
        QCOMPARE(orders(), QVector<int>({ 1, 0, 2, 0 }));
        click(textPoint(b), Qt::ControlModifier);
        QCOMPARE(orders(), QVector<int>({ 1, 3, 2, 0 }));
        QCOMPARE(view->selectionOrder().values(), QList<Item *>({ a, c, b }));
        QTRY_VERIFY(b->actionRects().contains(SelectOrder)); // the badge is painted

        spy->clear();
        click(textPoint(c), Qt::ControlModifier); // deselect the second: the others close up
        // The expected list is put together from { 1 } and { 2, 0, 0 }, giving 1, 2, 0, 0: b moves
        // up from 3 to 2 when c leaves.
        QCOMPARE(orders(), QVector<int>({ 1, 0, 0, 2 }).mid(0, 1) + QVector<int>({ 2, 0, 0 }));
        QCOMPARE(view->selectionOrder().values(), QList<Item *>({ a, b }));
        QVERIFY(spy->contains(QVariantList({ QVariant::fromValue(Clicked), QVariant::fromValue<Item *>(nullptr) })));

        click(textPoint(d), Qt::ControlModifier);
        QCOMPARE(orders(), QVector<int>({ 1, 2, 0, 3 }));
        // Removing the first one shifts all that follow: b goes from 2 to 1 and d from 3 to 2.
        click(textPoint(a), Qt::ControlModifier);
        QCOMPARE(orders(), QVector<int>({ 0, 1, 0, 2 }));

        // A plain click leaves one selected row, without number.
        click(textPoint(c));
        QCOMPARE(orders(), QVector<int>({ 0, 0, 0, 0 }));
        QCOMPARE(view->selectionOrder().values(), QList<Item *>({ c }));
        QVERIFY(!c->actionRects().contains(SelectOrder));
    }

    // Ctrl-clicking a group while devices are selected must leave selection and numbers untouched,
    // although the click still opens or closes the group.
    void groupNeverInMultiSelection()
    {
        Item *a = devices.at(0), *b = devices.at(1);
        click(textPoint(a), Qt::ControlModifier);
        click(textPoint(b), Qt::ControlModifier);
        QCOMPARE(orders().mid(0, 2), QVector<int>({ 1, 2 }));

        click(textPoint(other), Qt::ControlModifier);
        QVERIFY(!view->selectionModel()->isSelected(indexOf(other)));
        QCOMPARE(view->selectionModel()->selectedIndexes().size(), 2);
        QCOMPARE(orders().mid(0, 2), QVector<int>({ 1, 2 }));
        QCOMPARE(view->selectionOrder().values(), QList<Item *>({ a, b }));
        QVERIFY(!view->isExpanded(indexOf(other))); // the click still toggled the group

        // Alone, a group can be selected.
        click(textPoint(mirel));
        // A plain click replaces the selection, so the two devices are gone from it and the group
        // is a single selection without a number.
        QVERIFY(view->selectionModel()->isSelected(indexOf(mirel)));
        QCOMPARE(view->selectionOrder().values(), QList<Item *>({ mirel }));
        QCOMPARE(mirel->value("selectorder").toInt(), 0);
    }

    void rightClickOpensNothing()
    {
        QSignalSpy menuSpy(view, &QWidget::customContextMenuRequested);
        // Counted before the click, so a menu created without the view as its parent would show up
        // as an extra top-level widget.
        const int widgetsBefore = QApplication::topLevelWidgets().size();
        click(textPoint(devices.at(2)), Qt::NoModifier, Qt::RightButton);
        QTRY_COMPARE(menuSpy.count(), 1); // the request came...
        // Gives a menu that opens slightly after the request time to appear before the checks
        // below.
        QTest::qWait(50);
        QCOMPARE(QApplication::activePopupWidget(), nullptr); // ...and nothing opened
        QVERIFY(view->findChildren<QMenu *>().isEmpty());
        QCOMPARE(QApplication::topLevelWidgets().size(), widgetsBefore);
        QCOMPARE(lastItemAction().first, -1); // no action either
    }

    void groupRowsToggle()
    {
        // One index can serve the whole test because opening and closing a group adds or removes
        // no rows in the model.
        const QModelIndex group = indexOf(mirel);
        QVERIFY(view->isExpanded(group));
        click(textPoint(mirel));
        QVERIFY(!view->isExpanded(group));
        QVERIFY(!rowRect(devices.at(0)).isValid());
        QTRY_VERIFY(mirel->actionRects().contains(TriangleClose));
        click(textPoint(mirel));
        QVERIFY(view->isExpanded(group));
        QVERIFY(rowRect(devices.at(0)).isValid());
        QTRY_VERIFY(mirel->actionRects().contains(TriangleOpen));
        // Device rows and double clicks do not toggle anything.
        click(textPoint(devices.at(0)));
        // Sent directly, since click() produces single clicks only. The group was open before and
        // must be open afterwards.
        QTest::mouseDClick(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, toWindow(textPoint(mirel)));
        QCoreApplication::processEvents();
        QVERIFY(view->isExpanded(group));
    }

    // With two devices selected and the button held, a move over one of them marks both as
    // correlated and enables drag and drop; a move over an unselected device clears the marks.
    void correlationWhileButtonHeld()
    {
        Item *a = devices.at(0), *b = devices.at(1), *d = devices.at(3);
        click(textPoint(a), Qt::ControlModifier);
        click(textPoint(b), Qt::ControlModifier);
        // No drag may start in this test: it would wait for a real drop.
        const int dragDistance = QApplication::startDragDistance();
        QApplication::setStartDragDistance(10000);
        QTest::mousePress(host->windowHandle(), Qt::LeftButton, Qt::ControlModifier, toWindow(textPoint(d)));
        // Delivers a move with the left button reported as held, which QTest::mouseMove() is not
        // used for here. Positions are viewport coordinates.
        auto moveHeld = [&](const QPoint &pos) {
            QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
        };
        moveHeld(textPoint(b));
        QVERIFY(a->value("correlation").toBool());
        QVERIFY(b->value("correlation").toBool());
        QCOMPARE(view->dragDropMode(), QAbstractItemView::DragDrop);
        QTRY_VERIFY(a->actionRects().contains(Correlation));
        // The third device was never clicked, so it is not part of the selection the marks belong
        // to.
        moveHeld(textPoint(devices.at(2)));
        QVERIFY(!a->value("correlation").toBool());
        QVERIFY(!b->value("correlation").toBool());
        QTest::mouseRelease(
            host->windowHandle(), Qt::LeftButton, Qt::ControlModifier, toWindow(textPoint(devices.at(2))));
        QApplication::setStartDragDistance(dragDistance);
    }

    // The tool tip depends on where the real pointer is, not only on the index passed to data().
    // The test therefore moves the system cursor with QCursor::setPos() instead of using hover().
    void toolTips()
    {
        Item *device = devices.at(1);
        // The expected place of the status icon: 16 pixels high in a row of 28 leaves 6 above and
        // 6 below.
        const QPoint online = view->viewport()->mapToGlobal(QRect(31, rowRect(device).top() + 6, 16, 16).center());
        QCursor::setPos(online);
        // The window system may move the pointer with a delay, so the position is awaited before
        // the tool tip is read.
        QTRY_COMPARE(QCursor::pos(), online);
        QTRY_VERIFY(device->actionRects().contains(Reboot)); // the real pointer hovers the row
        const QModelIndex index = indexOf(device);
        QCOMPARE(view->model()->data(index, Qt::ToolTipRole).toString(), QStringLiteral("在线"));
        // The pointer stays on the icon while the state changes, so the text must switch from
        // online (在线) to offline (离线) at the same spot.
        device->setValue("online", false);
        view->refresh();
        QTRY_VERIFY(device->actionRects().contains(Offline));
        QCOMPARE(view->model()->data(index, Qt::ToolTipRole).toString(), QStringLiteral("离线"));

        const QPoint reboot = view->viewport()->mapToGlobal(device->actionRects().value(Reboot).center());
        QCursor::setPos(reboot);
        QTRY_COMPARE(QCursor::pos(), reboot);
        QCOMPARE(view->model()->data(index, Qt::ToolTipRole).toString(), QStringLiteral("重启设备"));

        const QPoint text = view->viewport()->mapToGlobal(device->actionRects().value(Content).center());
        QCursor::setPos(text);
        QTRY_COMPARE(QCursor::pos(), text);
        QCOMPARE(view->model()->data(index, Qt::ToolTipRole).toString(), QStringLiteral("10.77.0.2"));

        // Off all the rows and their buttons the answer falls back to the device's address.
        QCursor::setPos(view->viewport()->mapToGlobal(QPoint(5, view->viewport()->height() - 5)));
        QTRY_VERIFY(!device->actionRects().contains(Reboot));
        QCOMPARE(view->model()->data(index, Qt::ToolTipRole).toString(), QStringLiteral("10.77.0.2"));
    }

    // Three devices cover the cases: a runs out of time, b has already succeeded, and c is not
    // upgrading. Only a may count down, from 2 to 0, and receive the timeout mark.
    void upgradeTick()
    {
        Item *a = devices.at(0), *b = devices.at(1), *c = devices.at(2);
        a->setValue("upgrading", true);
        a->setValue("rtime", 2);
        b->setValue("upgrading", true);
        b->setValue("upgradsuccessful", true);
        b->setValue("rtime", 300);
        c->setValue("rtime", 100); // not upgrading
        // Ticks every 10 milliseconds instead of every second, so the countdown ends well within
        // the waiting time of QTRY_VERIFY.
        view->upgradeTimer->setInterval(10);
        view->upgradeTimer->start();
        QTRY_VERIFY(a->value("upgradtimeout").toBool());
        view->upgradeTimer->stop();
        QCOMPARE(a->value("rtime").toInt(), 0);
        QCOMPARE(b->value("rtime").toInt(), 300);
        QVERIFY(!b->value("upgradtimeout").toBool());
        QCOMPARE(c->value("rtime").toInt(), 100);
        int ticks = 0;
        for (const QVariantList &args : qAsConst(*spy)) {
            if (args.at(0).toInt() == UpgradeTick && !args.at(1).value<Item *>())
                ++ticks;
        }
        // Each counted tick is a signal without an item. A countdown from 2 to 0 has two steps,
        // and the test expects at least one tick more by the time the timeout is set.
        QVERIFY(ticks >= 3);
    }

    // The view hands selection and hover to the painter; the style adds no highlight of its own.
    void coloursInTheView()
    {
        QPalette palette = view->palette();
        // A black base makes blended colours easy to work out: white with alpha 0x32 over black
        // gives 0x32 in every channel.
        palette.setColor(QPalette::Base, Qt::black);
        view->setPalette(palette);
        click(textPoint(devices.at(1)));
        hover(textPoint(devices.at(3)));
        auto colourAt = [&](Item *item) {
            const QImage image = view->viewport()->grab().toImage();
            // Samples two pixels below the top of the row, above the 16 pixel icons, to get the
            // row's background.
            return image.pixelColor(300, rowRect(item).top() + 2).name();
        };
        // Waits, because the hover repaint may come after the move; the checks below can then
        // compare directly.
        QTRY_COMPARE(colourAt(devices.at(3)), QStringLiteral("#656565"));
        QCOMPARE(colourAt(devices.at(1)), QStringLiteral("#323232")); // #32ffffff over black
        QCOMPARE(colourAt(devices.at(2)), QStringLiteral("#303030"));
    }

    // The selection must follow the item, not the row number, when rows above it come and go, and
    // must end when the selected item itself is removed.
    void removedRowLeavesSelection()
    {
        Item *a = devices.at(0), *b = devices.at(2);
        click(textPoint(b));
        QVERIFY(view->selectionModel()->isSelected(indexOf(b)));
        // Rows inserted above keep the selection on its device.
        mirel->insertChild(makeDevice("10.77.0.0"), 0);
        view->refresh();
        QVERIFY(view->selectionModel()->isSelected(indexOf(b)));
        QCOMPARE(view->selectionModel()->selectedIndexes().size(), 1);
        a->removeFromParent();
        view->refresh();
        QVERIFY(view->selectionModel()->isSelected(indexOf(b)));
        b->removeFromParent();
        view->refresh();
        QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
        // A removed item no longer belongs to the tree, so the view will not destroy it. It is
        // deleted only after refresh() has taken the change over.
        delete a;
        delete b;
    }
};

// Creates the QApplication that widgets need; the moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTreeView)
#include "tst_treeview.moc"
