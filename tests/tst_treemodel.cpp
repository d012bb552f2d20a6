/*
 * Tests the Item tree and the TreeModel that presents it to Qt views. Each test that needs a tree
 * builds its own from items held in a Pool, inserting children with mode 0 for address order or
 * mode 1 for title order, and then checks child order, levels, lookups or rows. The later tests
 * put a TreeModel on top: it is given the root once through setRootItem(), and after the tree is
 * changed directly a call to refresh() has to bring the model in line. Lookups are checked both by
 * fixed cases and by comparing find() with the plain walkFind() on randomly changed trees.
 */
#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTextDocument>
#include <QtTest>
#include <memory>

#include "action.h"
#include "item.h"
#include "treeitems.h"
#include "treemodel.h"

using TreeItems::makeDevice;
using TreeItems::makeGroup;
using TreeItems::walkFind;

namespace {

// Keeps the order of the items, so comparing the result with a list of strings checks the order of
// children.
QStringList values(const QVector<Item *> &items, const char *key)
{
    QStringList out;
    for (const Item *item : items)
        out << item->value(key).toString();
    return out;
}

// Owns the items a test makes (trees do not own their items).
struct Pool
{
    // Each pointer may be listed only once, and a test that deletes an item itself must take it
    // out first, or ~Pool() deletes it again. Deletion runs in the order of adding, so a root
    // added first is destroyed while its children still exist.
    QVector<Item *> items;
    ~Pool() { qDeleteAll(items); }
    Item *add(Item *item)
    {
        items << item;
        return item;
    }
    // The top of a tree.
    Item *root()
    {
        Item *top = add(new Item);
        top->setValue("isdir", true);
        return top;
    }
    // A group inserted under `parent` by title.
    Item *group(Item *parent, const QString &name)
    {
        Item *g = add(makeGroup(name));
        // Mode 1 sorts by title; devices are inserted with mode 0, which sorts by address.
        parent->insertChild(g, 1);
        return g;
    }
};

} // namespace

class TestTreeModel : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order declared here. A slot ending in _data is not a
    // test: it fills the table for the slot of the same name, which then runs once for each row.
    void defaultsAndValues();
    void insertByAddress_data();
    void insertByAddress();
    void equalAddressesGoInFront();
    void insertByTitle();
    void levels();
    void addressLess_data();
    void addressLess();
    void findAndDevices();
    void findFollowsChanges();
    void findMatchesPlainWalk();
    void rowAndRemoval();
    void actionRects();
    void modelIndexes();
    void toolTipsArePlainText_data();
    void toolTipsArePlainText();
    void dragPayload();
    void modelTester();
    void selectionFollowsItemOverRefresh();
};

void TestTreeModel::defaultsAndValues()
{
    Item item;
    // These values are read before anything has been set, so they come from defaults in Item. A
    // key with no default, such as "title", gives an invalid QVariant.
    QCOMPARE(item.value("isdir"), QVariant(false));
    QCOMPARE(item.value("online"), QVariant(true));
    QCOMPARE(item.value("upgrading"), QVariant(false));
    QCOMPARE(item.value("upgradtimeout"), QVariant(false));
    QCOMPARE(item.value("upgradsuccessful"), QVariant(false));
    QCOMPARE(item.value("rtime"), QVariant(600));
    QVERIFY(!item.value("title").isValid());
    QCOMPARE(item.value("selectorder").toInt(), 0);

    QVERIFY(item.setValue("title", QStringLiteral("MIREL")));
    // The result tells whether the stored value changed, so writing the same title again returns
    // false.
    QVERIFY(!item.setValue("title", QStringLiteral("MIREL")));
    QCOMPARE(item.text(), QStringLiteral("MIREL")); // no content: the title
    QVERIFY(item.setValue("content", QStringLiteral("10.0.0.1")));
    QCOMPARE(item.text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(item.displayText(), QStringLiteral("MIREL(10.0.0.1)"));

    // Tips are collected in a list in the order of the calls; the second does not replace the
    // first.
    item.appendUpgradeTip(QStringLiteral("a"));
    item.appendUpgradeTip(QStringLiteral("b"));
    QCOMPARE(item.value("upgradtip").toStringList(), QStringList({ "a", "b" }));
}

void TestTreeModel::insertByAddress_data()
{
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("numeric octets") << QStringList { "192.168.1.10", "192.168.1.9", "10.0.0.1" }
                                    << QStringList { "10.0.0.1", "192.168.1.9", "192.168.1.10" };
    QTest::newRow("already sorted") << QStringList { "10.77.0.2", "10.77.0.3", "10.77.1.1" }
                                    << QStringList { "10.77.0.2", "10.77.0.3", "10.77.1.1" };
    QTest::newRow("reverse") << QStringList { "10.77.0.200", "10.77.0.100", "10.77.0.20", "10.77.0.3" }
                             << QStringList { "10.77.0.3", "10.77.0.20", "10.77.0.100", "10.77.0.200" };
}

void TestTreeModel::insertByAddress()
{
    // QFETCH finds a column by the variable's name and checks its type, so both must match the
    // addColumn() calls in the _data slot.
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, expected);
    Pool pool;
    Item *group = pool.add(makeGroup("MIREL"));
    for (const QString &ip : inserted)
        group->insertChild(pool.add(makeDevice(ip)), 0);
    QCOMPARE(values(group->childItems(), "deviceip"), expected);
}

void TestTreeModel::equalAddressesGoInFront()
{
    Pool pool;
    Item *root = pool.add(new Item);
    Item *first = pool.add(makeDevice("10.0.0.5"));
    Item *second = pool.add(makeDevice("10.0.0.5"));
    Item *low = pool.add(makeDevice("10.0.0.1"));
    root->insertChild(low, 0);
    root->insertChild(first, 0);
    root->insertChild(second, 0);
    QCOMPARE(root->childItems(), QVector<Item *>({ low, second, first }));
}

void TestTreeModel::insertByTitle()
{
    Pool pool;
    Item *root = pool.add(new Item);
    for (const QString &title :
        { QStringLiteral("MIREL"), QStringLiteral("ATELIER·2"), QStringLiteral("mirel"), QStringLiteral("Bravo") })
        pool.group(root, title);
    // Case-sensitive, by UTF-16 code units: upper case before lower case.
    QCOMPARE(values(root->childItems(), "title"), QStringList({ "ATELIER·2", "Bravo", "MIREL", "mirel" }));
}

void TestTreeModel::levels()
{
    Pool pool;
    Item *root = pool.add(new Item);
    root->setValue("level", 0);
    Item *group = pool.add(makeGroup("MIREL"));
    Item *device = pool.add(makeDevice("10.0.0.1"));
    // A group filled before it joins the tree takes the right levels all the way down.
    group->insertChild(device, 0);
    // Inserting sets the child's level to the parent's plus one, even while the group itself is in
    // no tree.
    QCOMPARE(device->value("level").toInt(), 1);
    root->insertChild(group, 1);
    QCOMPARE(group->value("level").toInt(), 1);
    QCOMPARE(device->value("level").toInt(), 2);
    // Changing the level of the top renumbers everything below it: the root is 3, the group 4 and
    // the device 5.
    root->setLevel(3);
    QCOMPARE(device->value("level").toInt(), 5);
    QCOMPARE(group->parentItem(), root);
}

void TestTreeModel::addressLess_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");
    QTest::newRow("9 < 10") << "192.168.1.9"
                            << "192.168.1.10" << true;
    QTest::newRow("10 > 9") << "192.168.1.10"
                            << "192.168.1.9" << false;
    QTest::newRow("equal") << "10.77.0.1"
                           << "10.77.0.1" << false;
    // The first octet that differs settles the order: 9 is below 10, so the larger octets after it
    // do not count.
    QTest::newRow("first octet decides") << "9.255.255.255"
                                         << "10.0.0.0" << true;
    QTest::newRow("second octet") << "10.2.0.0"
                                  << "10.10.0.0" << true;
    // 010 and 10 are the same number, so neither address is less than the other. This row and the
    // next check both directions, as a consistent sort order needs.
    QTest::newRow("leading zeros") << "10.0.0.010"
                                   << "10.0.0.10" << false;
    QTest::newRow("leading zeros reverse") << "10.0.0.10"
                                           << "10.0.0.010" << false;
    // 00 equals 0 in the second octet, so the third decides with 0 against 1, and the last octets
    // are not reached.
    QTest::newRow("zero runs") << "10.0.0.1"
                               << "10.00.1.0" << true;
    QTest::newRow("zero equals zeros") << "0.0.0.0"
                                       << "000.00.0.0" << false;
    QTest::newRow("fifth run ignored") << "1.2.3.4.9"
                                       << "1.2.3.4.1" << false;
    // Both last numbers are too large for a 64-bit integer, so converting them would overflow.
    // Comparing them as text would fail too, since "9" sorts after "1"; the shorter run of digits
    // has to count as the smaller number.
    QTest::newRow("long runs") << "1.2.3.99999999999999999999"
                               << "1.2.3.100000000000000000000" << true;
}

void TestTreeModel::addressLess()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    QCOMPARE(Item::addressLess(a, b), less);
}

void TestTreeModel::findAndDevices()
{
    Pool pool;
    Item *root = pool.root();
    Item *mirel = pool.group(root, "MIREL");
    Item *other = pool.group(root, "ATELIER·2");
    Item *a = pool.add(makeDevice("10.77.0.3"));
    Item *b = pool.add(makeDevice("10.77.0.2"));
    Item *c = pool.add(makeDevice("10.77.0.9"));
    a->setValue("MACAddress", QStringLiteral("AA:BB:CC:00:00:03"));
    mirel->insertChild(a, 0);
    mirel->insertChild(b, 0);
    other->insertChild(c, 0);

    // find() takes one string and matches it against several keys: here the MAC address, then an
    // address, then a group title.
    QCOMPARE(root->find("AA:BB:CC:00:00:03"), a);
    QCOMPARE(root->find("10.77.0.9"), c);
    QCOMPARE(root->find("MIREL"), mirel);
    QCOMPARE(root->find(QString()), nullptr);
    QCOMPARE(root->find("10.77.0.99"), nullptr);
    QCOMPARE(other->find("10.77.0.3"), nullptr); // only below the item asked

    QCOMPARE(root->devices(QString()), QVector<Item *>({ c, b, a }));
    QCOMPARE(root->devices("MIREL"), QVector<Item *>({ b, a }));
    QCOMPARE(root->devices("nothing"), QVector<Item *>());

    // Items below a row that is not a group are not searched.
    Item *hidden = pool.add(makeDevice("10.77.0.50"));
    a->insertChild(hidden, 0);
    QCOMPARE(root->find("10.77.0.50"), nullptr);
    // Being a group matters only for rows met on the way down. The item asked is searched below
    // even if it is not a group itself.
    QCOMPARE(a->find("10.77.0.50"), hidden);

    // Of two items with the same key, the first in the walk wins, whatever their depth.
    Item *dup = pool.add(makeDevice("10.77.0.9"));
    dup->setValue("isDevice", QVariant());
    root->insertChild(dup, 0); // address order puts it after the groups (no digits in their "deviceip")
    // The walk goes depth first. It enters ATELIER·2 and meets c there before it reaches dup,
    // although dup is a direct child of the root.
    QCOMPARE(root->find("10.77.0.9"), c);
    // The digit 1 sorts before the letter A, so this group becomes the first child and is met
    // before c.
    Item *early = pool.group(root, "10.77.0.9");
    QCOMPARE(root->childItems().first(), early);
    QCOMPARE(root->find("10.77.0.9"), early);
}

void TestTreeModel::findFollowsChanges()
{
    Pool pool;
    Item *root = pool.add(new Item);
    Item *group = pool.group(root, "MIREL");
    Item *device = pool.add(makeDevice("10.77.0.2"));
    group->insertChild(device, 0);

    QVERIFY(device->setValue("MACAddress", QStringLiteral("00:11:22:33:44:55")));
    QCOMPARE(root->find("00:11:22:33:44:55"), device);
    // find() has to notice this write as well. An index brought up to date only inside setValue()
    // would still return the device for the old address and miss the new one.
    device->setProperty("MACAddress", QStringLiteral("66:77:88:99:AA:BB")); // written without setValue
    QCOMPARE(root->find("00:11:22:33:44:55"), nullptr);
    QCOMPARE(root->find("66:77:88:99:AA:BB"), device);

    // The address is kept in three keys: the item stays found while any of them holds it.
    device->setValue("deviceip", QStringLiteral("10.77.0.7"));
    QCOMPARE(root->find("10.77.0.2"), device);
    device->setValue("title", QStringLiteral("10.77.0.7"));
    device->setValue("content", QStringLiteral("10.77.0.7"));
    QCOMPARE(root->find("10.77.0.2"), nullptr);
    QCOMPARE(root->find("10.77.0.7"), device);

    QVERIFY(device->removeFromParent());
    QCOMPARE(root->find("10.77.0.7"), nullptr);
    // An item already taken out has nothing to leave, so the second call reports false.
    QVERIFY(!device->removeFromParent());
    group->insertChild(device, 0);
    QCOMPARE(root->find("10.77.0.7"), device);

    QVERIFY(group->clearChildren());
    QCOMPARE(group->childCount(), 0);
    QCOMPARE(root->find("10.77.0.7"), nullptr);
    QCOMPARE(device->value("deviceip").toString(), QStringLiteral("10.77.0.7")); // not destroyed

    // A destroyed item leaves the tree.
    group->insertChild(device, 0);
    // Must happen before the delete, because the pool would otherwise destroy the same item a
    // second time at the end of the test.
    pool.items.removeOne(device);
    delete device;
    QCOMPARE(group->childCount(), 0);
    QCOMPARE(root->find("10.77.0.7"), nullptr);

    // Moving an item to another parent takes it out of the first.
    Item *g2 = pool.group(root, "ZETA");
    Item *moved = pool.add(makeDevice("10.77.0.8"));
    group->insertChild(moved, 0);
    // No removeFromParent() comes first: insertChild() itself has to take the item out of its old
    // parent and out of the old parent's lookup.
    g2->insertChild(moved, 0);
    QCOMPARE(group->childCount(), 0);
    QCOMPARE(root->find("10.77.0.8"), moved);
    QCOMPARE(group->find("10.77.0.8"), nullptr);
    QCOMPARE(g2->find("10.77.0.8"), moved);
}

// Random trees under random changes: the indexed lookup must answer as the plain walk does.
void TestTreeModel::findMatchesPlainWalk()
{
    // The fixed seed gives the same sequence of steps on every run, so a failure can be repeated.
    QRandomGenerator rng(20261218);
    Pool pool;
    Item *root = pool.root();
    // Holds all items but the root, which is therefore never moved or removed. Entries stay after
    // an item leaves the tree, so later steps also change and search detached subtrees.
    QVector<Item *> all;
    const char *keys[] = { "deviceip", "MACAddress", "title", "content" };
    auto randomKey = [&] { return QStringLiteral("10.0.0.%1").arg(rng.bounded(12)); };

    for (int step = 0; step < 3000; ++step) {
        const int op = rng.bounded(6);
        if (op <= 1 || all.isEmpty()) {
            Item *item = pool.add(new Item);
            item->setValue("isdir", rng.bounded(3) == 0);
            item->setValue(keys[rng.bounded(4)], randomKey());
            // The parent may be any earlier item, including one that is not a group, so parts of
            // the tree are hidden from the search.
            Item *parent = all.isEmpty() || rng.bounded(4) == 0 ? root : all.at(rng.bounded(all.size()));
            parent->insertChild(item, rng.bounded(2));
            all << item;
        } else if (op == 2) {
            all.at(rng.bounded(all.size()))->setValue(keys[rng.bounded(4)], randomKey());
        } else if (op == 3) {
            all.at(rng.bounded(all.size()))->removeFromParent();
        } else if (op == 4) {
            Item *item = all.at(rng.bounded(all.size()));
            // Turning a group off or on hides or reveals its whole subtree for searches from
            // above, without any child being inserted or removed.
            item->setValue("isdir", !item->value("isdir").toBool());
        } else if (rng.bounded(20) == 0) {
            all.at(rng.bounded(all.size()))->clearChildren();
        } else {
            // Moves an existing item. The target is drawn without a check, so insertChild() is
            // also asked to put an item under itself or under its own descendant.
            Item *item = all.at(rng.bounded(all.size()));
            (rng.bounded(2) ? root : all.at(rng.bounded(all.size())))->insertChild(item, 0);
        }
        const QString key = randomKey();
        // About a third of the searches start at a random item instead of the root, so lookups
        // limited to a subtree are compared too.
        Item *top = rng.bounded(3) == 0 && !all.isEmpty() ? all.at(rng.bounded(all.size())) : root;
        // Compares pointers, so among duplicates both searches must pick the very same item, and
        // both must give null when nothing matches.
        QCOMPARE(top->find(key), walkFind(top, key));
    }
}

void TestTreeModel::rowAndRemoval()
{
    Pool pool;
    Item *root = pool.add(new Item);
    Item *a = pool.add(makeGroup("A"));
    Item *b = pool.add(makeGroup("B"));
    Item *lone = pool.add(new Item);
    root->insertChild(b, 1);
    root->insertChild(a, 1);
    QCOMPARE(a->row(), 0);
    QCOMPARE(b->row(), 1);
    // An item that never had a parent reports row 0, unlike a removed one, which reports -1 below.
    QCOMPARE(lone->row(), 0);
    QCOMPARE(root->child(1), b);
    // The root has two children, so 2 is just past the end; positions out of range give null.
    QCOMPARE(root->child(2), nullptr);
    QCOMPARE(root->child(-1), nullptr);
    QVERIFY(a->removeFromParent());
    QCOMPARE(a->row(), -1); // its parent no longer lists it
    QCOMPARE(b->row(), 0);
    QCOMPARE(a->value("title").toString(), QStringLiteral("A"));
}

void TestTreeModel::actionRects()
{
    Item item;
    QCOMPARE(item.actionAt(QPoint(5, 5)), -1);
    // Covers 10 to 25 in both directions, since the last pixel is 10 + 16 - 1. That is why (25,
    // 25) hits and x = 26 misses.
    const QRect r(10, 10, 16, 16);
    item.setActionRect(Reboot, r);
    QCOMPARE(item.actionAt(QPoint(10, 10)), int(Reboot));
    QCOMPARE(item.actionAt(QPoint(25, 25)), int(Reboot)); // the border belongs to the rectangle
    QCOMPARE(item.actionAt(QPoint(26, 18)), -1);
    QCOMPARE(item.actionAt(QPoint(9, 18)), -1);

    item.setActionRect(NeedUp, r); // the same rectangle moves to the new action
    QCOMPARE(item.actionRects().keys(), QList<int>({ NeedUp }));
    QCOMPARE(item.actionAt(QPoint(12, 12)), int(NeedUp));

    item.setActionRect(NeedUp, QRect(40, 10, 16, 16)); // replaced, not added
    QCOMPARE(item.actionAt(QPoint(12, 12)), -1);

    // Overlapping rectangles: the lowest action value wins.
    item.setActionRect(Content, QRect(0, 0, 100, 28));
    // NeedUp still has its rectangle at (40, 10) with size 16 by 16. The width of 17 makes this
    // one different; an identical rectangle would be taken over from NeedUp instead of overlapping
    // it. The point (45, 12) then lies in all three rectangles, and (80, 12) only in Content.
    item.setActionRect(Reboot, QRect(40, 10, 17, 16));
    QCOMPARE(item.actionAt(QPoint(45, 12)), int(Reboot));
    QCOMPARE(item.actionAt(QPoint(80, 12)), int(Content));
    item.clearActionRects();
    QCOMPARE(item.actionAt(QPoint(45, 12)), -1);
}

void TestTreeModel::modelIndexes()
{
    Pool pool;
    Item *root = pool.root();
    Item *mirel = pool.group(root, "MIREL");
    pool.group(root, "ATELIER·2");
    Item *device = pool.add(makeDevice("10.77.0.2"));
    mirel->insertChild(device, 0);

    TreeModel model;
    QCOMPARE(model.rowCount(), 0); // no root yet
    model.setRootItem(root);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 1);
    // Row 1 is MIREL, because ATELIER·2 sorts before it although it was added later.
    const QModelIndex groupIndex = model.index(1, 0);
    QCOMPARE(model.itemFromIndex(groupIndex), mirel);
    QVERIFY(!model.parent(groupIndex).isValid()); // a child of the root has the invalid parent
    const QModelIndex deviceIndex = model.index(0, 0, groupIndex);
    QCOMPARE(model.itemFromIndex(deviceIndex), device);
    QCOMPARE(model.parent(deviceIndex), groupIndex);
    QCOMPARE(model.data(deviceIndex).toString(), QStringLiteral("10.77.0.2"));
    QCOMPARE(model.data(groupIndex, Qt::ToolTipRole).toString(), QStringLiteral("MIREL"));
    QVERIFY(!model.data(deviceIndex, Qt::DecorationRole).isValid());
    QVERIFY(!model.index(2, 0).isValid());
    QVERIFY(!model.index(0, 1).isValid());
    QVERIFY(model.flags(deviceIndex) & Qt::ItemIsDragEnabled);
    QVERIFY(model.flags(deviceIndex) & Qt::ItemIsDropEnabled);
    QVERIFY(model.flags(deviceIndex) & Qt::ItemIsSelectable);
    // The invalid index stands for the root when asking for rows, but itemFromIndex() gives null
    // for it, not the root item.
    QCOMPARE(model.itemFromIndex(QModelIndex()), nullptr);
}

void TestTreeModel::toolTipsArePlainText_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "MIREL";
    // Checks escaping from both sides: if the tip is taken as rich text, the raw characters would
    // be misread, and if it is taken as plain text, escaped ones would show up as "&lt;" and
    // "&amp;".
    QTest::newRow("ampersand and less-than") << "Cam <1 & 2";
    QTest::newRow("bold") << "<b>Bold</b>";
    // As raw rich text this would read only "Studio": the tags vanish and the unclosed comment is
    // not shown.
    QTest::newRow("comment") << "<b>Studio</b><!--";
}

// A tool tip that looks like markup is shown as rich text: it must read as the title itself.
void TestTreeModel::toolTipsArePlainText()
{
    QFETCH(QString, title);
    Pool pool;
    Item *root = pool.root();
    pool.group(root, title);
    TreeModel model;
    model.setRootItem(root);
    const QString tip = model.data(model.index(0, 0), Qt::ToolTipRole).toString();
    QTextDocument shown;
    // Qt tool tips guess the format with this same function, so the test renders the tip in
    // whichever form a user would see.
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    QCOMPARE(shown.toPlainText(), title);
}

void TestTreeModel::dragPayload()
{
    Pool pool;
    Item *root = pool.add(new Item);
    Item *a = pool.add(makeDevice("10.0.0.1"));
    Item *b = pool.add(makeDevice("10.0.0.2"));
    root->insertChild(a, 0);
    root->insertChild(b, 0);
    TreeModel model;
    model.setRootItem(root);

    // The caller owns the returned object. The indexes are passed in reverse row order to show
    // that the payload keeps the order of the list and does not sort by row.
    std::unique_ptr<QMimeData> mime(model.mimeData({ model.index(1, 0), model.index(0, 0) }));
    QVERIFY(mime);
    QCOMPARE(mime->data("Item/ItemSize"), QByteArray("2"));
    const QByteArray ptrs = mime->data("Item/ItemPtr");
    // Each pointer is written as a 64-bit integer, so two items take 16 bytes. The addresses have
    // meaning only inside this process and while the items live.
    QCOMPARE(ptrs.size(), 16);
    QDataStream in(ptrs);
    qint64 first = 0, second = 0;
    in >> first >> second;
    QCOMPARE(reinterpret_cast<Item *>(quintptr(first)), b);
    QCOMPARE(reinterpret_cast<Item *>(quintptr(second)), a);
    // Big-endian, as QDataStream writes by default.
    QCOMPARE(quint8(ptrs.at(7)), quint8(quintptr(b) & 0xff));
    // The standard format of Qt's item models must remain beside the two custom ones.
    QVERIFY(mime->hasFormat("application/x-qabstractitemmodeldatalist"));

    // QAbstractItemModel::mimeData() returns null for an empty list; this model must return an
    // object with a count of 0 instead.
    std::unique_ptr<QMimeData> empty(model.mimeData({}));
    QVERIFY(empty);
    QCOMPARE(empty->data("Item/ItemSize"), QByteArray("0"));
    QVERIFY(empty->data("Item/ItemPtr").isEmpty());
}

void TestTreeModel::modelTester()
{
    Pool pool;
    Item *root = pool.root();
    // Declared after the pool, so the model and its tester are destroyed first, while the items
    // they point to still exist.
    TreeModel model;
    model.setRootItem(root);
    // The tester checks the model's consistency whenever the model signals a change, and in this
    // mode a violation fails the running test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Grow and shrink the tree the way discovery and its refresh do, publishing each step.
    QVector<Item *> devices;
    for (const QString &name : { QStringLiteral("MIREL"), QStringLiteral("ATELIER·2"), QStringLiteral("BRISK") }) {
        Item *group = pool.group(root, name);
        model.refresh();
        // Counting down gives the last octets 35, 28, 21, 14 and 7, so each new device is inserted
        // at the front of its group. The third octet is the length of the name, so MIREL and BRISK
        // both get 10.77.5.x and hold equal addresses.
        for (int i = 5; i > 0; --i) {
            Item *device = pool.add(makeDevice(QStringLiteral("10.77.%1.%2").arg(name.size()).arg(i * 7)));
            group->insertChild(device, 0);
            devices << device;
            model.refresh();
        }
    }
    // Removes five of the fifteen devices, at positions 0, 3, 6, 9 and 12, so every group loses at
    // least one.
    for (int i = 0; i < devices.size(); i += 3) {
        devices.at(i)->removeFromParent();
        model.refresh();
    }
    // The first child is ATELIER·2, which leaves with its remaining devices. BRISK then moves to
    // row 0 and is emptied below but stays as a row, so BRISK and MIREL make up the final count of
    // 2.
    root->child(0)->removeFromParent();
    model.refresh();
    root->child(0)->clearChildren();
    model.refresh();
    QCOMPARE(model.rowCount(), 2);
}

void TestTreeModel::selectionFollowsItemOverRefresh()
{
    Pool pool;
    Item *root = pool.root();
    Item *mirel = pool.group(root, "MIREL");
    Item *device = pool.add(makeDevice("10.77.0.20"));
    mirel->insertChild(device, 0);
    TreeModel model;
    model.setRootItem(root);

    // Views keep their selection in persistent indexes, so these two stand for a selected group
    // and a selected device.
    QPersistentModelIndex groupIndex(model.index(0, 0));
    QPersistentModelIndex deviceIndex(model.index(0, 0, groupIndex));
    pool.group(root, "ATELIER·2"); // before MIREL
    mirel->insertChild(pool.add(makeDevice("10.77.0.3")), 0); // before the device
    model.refresh();
    QCOMPARE(model.itemFromIndex(groupIndex), mirel);
    QCOMPARE(groupIndex.row(), 1);
    QCOMPARE(model.itemFromIndex(deviceIndex), device);
    QCOMPARE(deviceIndex.row(), 1);
    // An index fetched afresh through the new rows must equal the moved one, so its stored
    // position and item have to agree.
    QCOMPARE(QModelIndex(deviceIndex), model.index(1, 0, model.index(1, 0)));

    device->removeFromParent();
    // The device itself is still alive in the pool; its index becomes invalid because the refresh
    // reports the row as gone.
    model.refresh();
    QVERIFY(!deviceIndex.isValid()); // a removed row leaves the selection
}

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a source file, so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestTreeModel)
#include "tst_treemodel.moc"
