/*
 * Paints single rows with the view's delegate and checks both the pixels and the rectangles that
 * painting leaves on the Item. A test sets values on an Item, calls paintRow, then reads the
 * returned image together with actionRects() or actionAt(). All tests share one tree, two groups
 * with a device in each, built in initTestCase. QtTest calls init before every function and data
 * row, which puts the two devices and the view's object name back; changes to a group or extra
 * rows are undone by the test that makes them.
 */
#include <QPainter>
#include <QtTest>

#include "action.h"
#include "corvaneresources.h"
#include "iconcache.h"
#include "item.h"
#include "testpaths.h"
#include "treedelegate.h"
#include "treeitems.h"
#include "treemodel.h"
#include "treeview.h"

using TreeItems::makeDevice;
using TreeItems::makeGroup;

// The row painter, rendered into an image: colours, upgrade tints, the progress band,
// which buttons a row gets and where, the order badge.
class TestTreeDelegate : public QObject
{
    Q_OBJECT

    static constexpr int W = 600; // row and image width
    // The height sizeHint gives, see rowHeight(). A 16-pixel icon centred in it starts at (28 -
    // 16) / 2 = 6.
    static constexpr int H = 28;

    QTemporaryDir appdata;
    TreeView *view = nullptr;
    Item *mirel = nullptr;
    Item *other = nullptr;
    Item *device = nullptr; // in "MIREL"
    Item *otherDevice = nullptr; // in "ATELIER·2"

    // Paints the item's row at y = top into an opaque black image of height imageHeight.
    QImage paintRow(Item *item, QStyle::State state = {}, int top = 0, int imageHeight = H)
    {
        // Comes before the index lookup below, because a test may have inserted a row just before
        // painting it.
        view->refresh();
        QImage image(W, imageHeight, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Black gives the translucent colours a known base
        // and shows up anything painted outside the row.
        image.fill(Qt::black);
        QStyleOptionViewItem option;
        option.rect = QRect(0, top, W, H);
        option.state = QStyle::State_Enabled | state;
        QPainter painter(&image);
        // The delegate is called directly, so hover and selection come from option.state alone and
        // not from the real mouse or selection. This call also renews the Item's actionRects().
        view->treeDelegate()->paint(&painter, option, view->treeModel()->indexOfItem(item));
        painter.end();
        return image;
    }

    // Blends tint over an opaque colour, channel by channel. For #3200ff00 over #303030, a = 50 /
    // 255: red and blue become 48 * 205 / 255 = 39 and green 50 + 38.6 = 89.
    static QColor over(const QColor &below, const QColor &tint)
    {
        const double a = tint.alphaF();
        return QColor(qRound(tint.red() * a + below.red() * (1 - a)),
            qRound(tint.green() * a + below.green() * (1 - a)), qRound(tint.blue() * a + below.blue() * (1 - a)));
    }
    // Two steps of slack per channel, since blending in a premultiplied image may round
    // differently from over().
    static bool near(const QColor &a, const QColor &b)
    {
        return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
    }
    // Looks for one bright pixel. The limit is 200 and not 255 because text edges are smoothed;
    // the row backgrounds stay well below it, the hovered #656565 being grey 101. QRect's bottom()
    // and right() are the last pixels inside, hence <=.
    static bool hasWhite(const QImage &image, const QRect &area)
    {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) > 200)
                    return true;
        return false;
    }
    void resetDevice(Item *d)
    {
        // An invalid QVariant removes a dynamic property, so these keys end up absent and not
        // merely 0 or empty.
        for (const char *key : { "selectorder", "correlation", "FirmVersion", "otaFile" })
            d->setProperty(key, QVariant());
        d->setValue("upgrading", false);
        d->setValue("upgradtimeout", false);
        d->setValue("upgradsuccessful", false);
        // The full time: an upgrading row with 600 left has a band of width 0.
        d->setValue("rtime", 600);
        d->setValue("online", true);
    }

private slots:
    void initTestCase()
    {
        // Comes before the view is made, so that it starts with the temporary data folder.
        QVERIFY(TestPaths::useTemporaryAppData(appdata));
        initCorvaneResources();
        // The icon checks below mean something only with the artwork loaded.
        for (int action : { int(Reboot), int(NeedUp), int(Online), int(Offline) })
            QVERIFY2(QFile::exists(actionIcon(action)), qPrintable(actionIcon(action)));
        view = new TreeView;
        // The name decides how rows are drawn: under "listView" a device gets no title, under
        // "infoView" a row does.
        view->setObjectName("listView");
        mirel = makeGroup("MIREL");
        other = makeGroup("ATELIER·2");
        view->rootItem()->insertChild(mirel, 1);
        view->rootItem()->insertChild(other, 1);
        device = makeDevice("10.77.0.2");
        mirel->insertChild(device, 0);
        otherDevice = makeDevice("10.77.0.9");
        other->insertChild(otherDevice, 0);
        view->refresh();
    }
    void cleanupTestCase() { delete view; }
    void init()
    {
        resetDevice(device);
        resetDevice(otherDevice);
        // titleInInformationView() changes the name and relies on this to restore it, even when it
        // fails halfway.
        view->setObjectName("listView");
    }

    void backgrounds_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("expected");
        const QColor black(Qt::black);
        QTest::newRow("plain") << int(QStyle::State_None) << QColor("#303030");
        QTest::newRow("hovered") << int(QStyle::State_MouseOver) << QColor("#656565");
        // Selection is blended straight over the black image, giving 50 per channel. With the
        // plain #303030 underneath it would be about 89 and fail.
        QTest::newRow("selected") << int(QStyle::State_Selected) << over(black, QColor("#32ffffff"));
        // Selection wins over hover: the same colour as without the mouse.
        QTest::newRow("selected and hovered")
            << int(QStyle::State_Selected | QStyle::State_MouseOver) << over(black, QColor("#32ffffff"));
    }
    void backgrounds()
    {
        QFETCH(int, state);
        QFETCH(QColor, expected);
        const QImage image = paintRow(device, QStyle::State(state));
        // Points clear of icons and text: two in the middle of the row near its top and bottom
        // edges, and one left of x = 6, where the order badge would start.
        for (const QPoint &p : { QPoint(W / 2, 2), QPoint(300, 25), QPoint(3, 14) })
            QVERIFY2(near(image.pixelColor(p), expected), qPrintable(image.pixelColor(p).name()));
    }

    void upgradeTints_data()
    {
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<QColor>("expected");
        const QColor bg("#303030");
        QTest::newRow("succeeded") << true << false << over(bg, QColor("#3200ff00"));
        QTest::newRow("unknown") << false << true << over(bg, QColor("#32ff0000"));
        // With both flags set, success wins.
        QTest::newRow("both: succeeded") << true << true << over(bg, QColor("#3200ff00"));
    }
    void upgradeTints()
    {
        QFETCH(bool, succeeded);
        QFETCH(bool, timedOut);
        QFETCH(QColor, expected);
        device->setValue("upgrading", true);
        device->setValue("rtime", 590); // the band is not drawn once the outcome is known
        device->setValue("upgradsuccessful", succeeded);
        device->setValue("upgradtimeout", timedOut);
        const QImage image = paintRow(device);
        // Near both ends and in the middle, as the tint spans the whole row. A band for rtime 590
        // would cover x = 0 to 9, so the point at x = 1 would be tinted twice if it were still
        // drawn.
        for (const QPoint &p : { QPoint(1, 2), QPoint(W / 2, 2), QPoint(W - 2, 25) })
            QVERIFY2(near(image.pixelColor(p), expected), qPrintable(image.pixelColor(p).name()));
    }

    void upgradeBand_data()
    {
        QTest::addColumn<int>("rtime");
        // Expected width in pixels. In a row of 600 it is 600 - rtime, so 450 left gives 150.
        QTest::addColumn<int>("band");
        QTest::newRow("start") << 600 << 0;
        QTest::newRow("one tick") << 599 << 1;
        QTest::newRow("a quarter") << 450 << 150;
        QTest::newRow("half") << 300 << 300;
        QTest::newRow("last second") << 1 << 599;
        QTest::newRow("time out") << 0 << 600;
    }
    void upgradeBand()
    {
        QFETCH(int, rtime);
        QFETCH(int, band);
        device->setValue("upgrading", true);
        device->setValue("rtime", rtime);
        const QImage image = paintRow(device, QStyle::State_MouseOver);
        const QColor bg("#656565");
        const QColor green = over(bg, QColor("#3200ff00"));
        // Checks both sides of the band's edge: for 150, x = 149 is green and x = 150 is not. A
        // band of 0 has no green pixel to look at.
        if (band > 0) {
            QVERIFY(near(image.pixelColor(0, 2), green));
            QVERIFY2(near(image.pixelColor(band - 1, 2), green), qPrintable(image.pixelColor(band - 1, 2).name()));
        }
        // A full band leaves no plain pixel, and x = 600 would lie outside the image.
        if (band < W) {
            QVERIFY2(near(image.pixelColor(band, 2), bg), qPrintable(image.pixelColor(band, 2).name()));
            QVERIFY(near(image.pixelColor(W - 1, 25), bg));
        }
        // An upgrading device gets no buttons, even under the mouse.
        QVERIFY(!device->actionRects().contains(Reboot));
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("upgrading");
        QTest::addColumn<int>("selectorder");
        QTest::addColumn<bool>("reboot");
        // Last pixel of the text area, inclusive: the left end of the leftmost reserved slot, less
        // a gap of 5, less 1. For slot 2 that is 553 - 5 - 1 = 547.
        QTest::addColumn<int>("contentRight");
        // slot 1 starts at W - 26, slot 2 at W - 47.
        QTest::newRow("hovered MIREL row") << "mirel" << true << false << 0 << true << W - 47 - 5 - 1;
        QTest::newRow("not hovered") << "mirel" << false << false << 0 << false << W - 1;
        QTest::newRow("upgrading") << "mirel" << true << true << 0 << false << W - 1;
        // A numbered row gets no Reboot button under the mouse, yet its text still stops short of
        // slot 1, at 568.
        QTest::newRow("numbered") << "mirel" << true << false << 2 << false << W - 26 - 5 - 1;
        QTest::newRow("other model") << "other" << true << false << 0 << false << W - 1;
        QTest::newRow("group") << "group" << true << false << 0 << false << W - 1;
    }
    void buttons()
    {
        QFETCH(QString, row);
        QFETCH(bool, hovered);
        QFETCH(bool, upgrading);
        QFETCH(int, selectorder);
        QFETCH(bool, reboot);
        QFETCH(int, contentRight);
        // "mirel" means the device inside that group; "group" is the group row itself.
        Item *item = row == "mirel" ? device : row == "other" ? otherDevice : mirel;
        // The group is left alone: init() resets only the two devices.
        if (item != mirel) {
            item->setValue("upgrading", upgrading);
            item->setValue("selectorder", selectorder);
        }
        const QImage image = paintRow(item, hovered ? QStyle::State_MouseOver : QStyle::State_None);
        const QMap<int, QRect> rects = item->actionRects();
        QCOMPARE(rects.contains(Reboot), reboot);
        if (reboot) {
            const QRect slot1(W - 26, (H - 16) / 2, 16, 16); // 10 pixels from the right end
            QCOMPARE(rects.value(Reboot), slot1);
            // The icon was drawn: its slot is not all the row's background.
            const QRgb background = image.pixel(slot1.left() - 3, slot1.center().y());
            // Counts pixels unlike the one at x = 571, which lies in the gap between slot 2 (553
            // to 568) and slot 1 (574 to 589). At least 16 of the 256 must differ.
            int drawn = 0;
            for (int y = slot1.top(); y <= slot1.bottom(); ++y)
                for (int x = slot1.left(); x <= slot1.right(); ++x)
                    drawn += image.pixel(x, y) != background;
            QVERIFY2(drawn >= 16, qPrintable(QString::number(drawn)));
        }
        // init() removed FirmVersion and otaFile, so there is nothing to offer.
        QVERIFY(!rects.contains(NeedUp));
        QCOMPARE(rects.value(Content).right(), contentRight);
        if (item != mirel)
            QCOMPARE(item->actionAt(QPoint(40, 14)), int(item->value("online").toBool() ? Online : Offline));
    }

    // The upgrade offer follows the firmware rule on MIREL rows only, hovered or not.
    void needUp_data()
    {
        QTest::addColumn<QString>("firm");
        QTest::addColumn<QString>("ota");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("offered");
        QTest::newRow("older") << "MIREL_V2_2312010"
                               << "MIREL_V2_2401150"
                               << "mirel" << true;
        // Both versions end in 2401150; a difference in the part before that is no reason to offer
        // an upgrade.
        QTest::newRow("same ending, other prefix") << "OLD_X_2401150"
                                                   << "MIREL_V9_2401150"
                                                   << "mirel" << false;
        QTest::newRow("newer") << "MIREL_V2_2402010"
                               << "MIREL_V2_2401150"
                               << "mirel" << false;
        // Ignoring case, "ab" comes before "ac". By character codes the small b (98) would come
        // after the capital C (67).
        QTest::newRow("letter case ignored") << "v1.0.0ab"
                                             << "V1.0.0AC"
                                             << "mirel" << true;
        QTest::newRow("letter case equal") << "v1.0.0ab"
                                           << "V1.0.0AB"
                                           << "mirel" << false;
        // An empty version on either side means no offer, here and in the next row.
        QTest::newRow("no version") << ""
                                    << "MIREL_V2_2401150"
                                    << "mirel" << false;
        QTest::newRow("no package") << "MIREL_V2_2312010"
                                    << ""
                                    << "mirel" << false;
        QTest::newRow("other model") << "MIREL_V2_2312010"
                                     << "MIREL_V2_2401150"
                                     << "other" << false;
        QTest::newRow("upgrading") << "MIREL_V2_2312010"
                                   << "MIREL_V2_2401150"
                                   << "upgrading" << false;
    }
    void needUp()
    {
        QFETCH(QString, firm);
        QFETCH(QString, ota);
        QFETCH(QString, row);
        QFETCH(bool, offered);
        // "mirel" and "upgrading" both use the device in the MIREL group; they differ only in the
        // flag set below.
        Item *item = row == "other" ? otherDevice : device;
        item->setValue("FirmVersion", firm);
        item->setValue("otaFile", ota);
        item->setValue("upgrading", row == "upgrading");
        // Painting the same Item twice also shows that the second paint renews the rectangles:
        // Reboot is missing after the first and there after the second.
        for (const QStyle::State state : { QStyle::State_None, QStyle::State_MouseOver }) {
            paintRow(item, state);
            const QMap<int, QRect> rects = item->actionRects();
            QCOMPARE(rects.contains(NeedUp), offered);
            if (offered) {
                // Slots are 21 apart, a 16-pixel icon and a gap of 5, so slot 3 starts at 600 - 26
                // - 42 = 532.
                const QRect slot3(W - 26 - 42, (H - 16) / 2, 16, 16);
                QCOMPARE(rects.value(NeedUp), slot3);
                // The text stops before slot 3, at 526, even when slots 1 and 2 are empty because
                // the mouse is elsewhere.
                QCOMPARE(rects.value(Content).right(), slot3.left() - 5 - 1);
                QCOMPARE(rects.contains(Reboot), state == QStyle::State_MouseOver);
            }
        }
    }

    void badge_data()
    {
        QTest::addColumn<int>("order");
        QTest::newRow("not numbered") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("12") << 12;
    }
    void badge()
    {
        QFETCH(int, order);
        // Static, so it lasts from one data row to the next; init() does not clear it. A row run
        // alone has nothing to be compared with.
        static QMap<int, QImage> seen;
        // x = 6 to 21, left of the device's status icon, which starts at 31.
        const QRect badge(6, (H - 16) / 2, 16, 16);
        device->setValue("selectorder", order);
        const QImage image = paintRow(device, QStyle::State_Selected);
        // QMap::value() gives a null QRect for a missing key, which is what an unnumbered row must
        // yield.
        QCOMPARE(device->actionRects().value(SelectOrder), order > 0 ? badge : QRect());
        const QImage region = image.copy(badge);
        QCOMPARE(hasWhite(image, badge), order > 0); // the number, in white
        // Each number must look unlike all those before it. A 12 cut down to its first or last
        // digit would match the picture for 1 or 2.
        for (auto it = seen.constBegin(); it != seen.constEnd(); ++it)
            QVERIFY2(it.value() != region, qPrintable(QString("order %1 looks like %2").arg(order).arg(it.key())));
        seen.insert(order, region);
    }

    void correlationMark()
    {
        const QRect slot2(W - 47, (H - 16) / 2, 16, 16);
        device->setValue("correlation", true);
        device->setValue("selectorder", 0);
        paintRow(device, QStyle::State_Selected);
        QVERIFY(!device->actionRects().contains(Correlation)); // only numbered rows
        // The flag is unchanged; the order number alone brings out the mark. The row is selected
        // but not hovered, so the mark does not depend on the mouse.
        device->setValue("selectorder", 1);
        paintRow(device, QStyle::State_Selected);
        QCOMPARE(device->actionRects().value(Correlation), slot2);
        QCOMPARE(device->actionRects().value(Content).right(), slot2.left() - 5 - 1);
        // The same flag and number as the device above, so only the group makes the difference.
        otherDevice->setValue("correlation", true);
        otherDevice->setValue("selectorder", 1);
        paintRow(otherDevice, QStyle::State_Selected);
        QVERIFY(!otherDevice->actionRects().contains(Correlation)); // buttons are for MIREL rows
    }

    void statusIconsAndText()
    {
        // Status icon one step of 21 further right per level; text right after it.
        paintRow(mirel);
        QCOMPARE(mirel->actionRects().value(TriangleClose), QRect(10, 6, 16, 16));
        // 25 is the last pixel of the icon at 10 to 25. A group's text follows with a step of 5, a
        // device's with 10.
        QCOMPARE(mirel->actionRects().value(Content).left(), 25 + 5);
        view->expand(view->treeModel()->indexOfItem(mirel));
        paintRow(mirel);
        // keys() come sorted by action value, not in drawing order. The full list also proves that
        // TriangleClose is gone.
        QCOMPARE(mirel->actionRects().keys(), QList<int>({ TriangleOpen, Content }));
        // init() does not touch the tree's expansion, so the group is closed again here.
        view->collapse(view->treeModel()->indexOfItem(mirel));

        QImage image = paintRow(device);
        QCOMPARE(device->actionRects().value(Online), QRect(31, 6, 16, 16));
        const QRect content = device->actionRects().value(Content);
        // The icon ends at 46, so the text starts at 56. The width of 544 takes it to 599, the
        // last pixel of the row.
        QCOMPARE(content, QRect(46 + 10, 0, W - 10 - 46, H));
        QVERIFY(hasWhite(image, content)); // the address, in white
        QVERIFY(!device->actionRects().contains(Title)); // the device list draws no title
        device->setValue("online", false);
        paintRow(device);
        QCOMPARE(device->actionRects().value(Offline), QRect(31, 6, 16, 16));
        QVERIFY(!device->actionRects().contains(Online));
    }

    void titleInInformationView()
    {
        view->setObjectName("infoView");
        auto *row = new Item;
        row->setValue("title", QStringLiteral("MAC"));
        row->setValue("content", QStringLiteral("  00:11:22  \n 33:44:55 "));
        // Directly under the root, so its status place is at the first level, x = 10 to 25, as for
        // a group.
        view->rootItem()->insertChild(row, 1);
        QImage image = paintRow(row);
        const QRect title = row->actionRects().value(Title);
        const QRect content = row->actionRects().value(Content);
        // Measured for the image and not the screen, so that the resolution matches the one the
        // row was painted with.
        const int advance = QFontMetrics(QApplication::font(), &image).horizontalAdvance("MAC");
        QCOMPARE(title.left(), 25 + 10); // a row that is no group: 10 after the status place
        // The text's width plus 5, but at most 140 while there is content to leave room for.
        QCOMPARE(title.width(), qMin(advance + 5, 140));
        QCOMPARE(content.left(), title.right() + 5);
        QCOMPARE(content.right(), W - 1);

        // A long title without content keeps the whole text area.
        row->setValue("title", QString(80, QChar('x')));
        // With no content the limit of 140 no longer holds: the title runs to the end of the row.
        row->setValue("content", QString());
        paintRow(row);
        QCOMPARE(row->actionRects().value(Title).right(), W - 1);
        // Taken out of the tree before deletion, as the view lives on and is refreshed by later
        // tests.
        row->removeFromParent();
        delete row;
    }

    void paintsOnlyItsRow()
    {
        // Paints the middle row of three, y = 28 to 55. The success tint fills its whole width, so
        // any spill over the edges would show.
        device->setValue("upgradsuccessful", true);
        const QImage image = paintRow(device, QStyle::State_MouseOver, H, 3 * H);
        // Icons are placed relative to the row's top.
        QCOMPARE(device->actionRects().value(Online), QRect(31, H + 6, 16, 16));
        for (int x = 0; x < W; x += 7) {
            // The lines next to the row, y = 27 above and y = 56 below, must have kept the black
            // fill.
            QCOMPARE(image.pixelColor(x, H - 1), QColor(Qt::black));
            QCOMPARE(image.pixelColor(x, 2 * H), QColor(Qt::black));
        }
        // Without this the test would also pass if nothing at all were painted.
        QVERIFY(image.pixelColor(W / 2, H + 2) != QColor(Qt::black));
    }

    void rowHeight()
    {
        QStyleOptionViewItem option;
        // The width is 0; only the height counts here, and it must agree with H.
        QCOMPARE(view->treeDelegate()->sizeHint(option, view->treeModel()->indexOfItem(device)), QSize(0, 28));
        // No item: nothing drawn.
        QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        option.rect = QRect(0, 0, W, H);
        // An invalid index must leave the image untouched.
        view->treeDelegate()->paint(&painter, option, QModelIndex());
        painter.end();
        QCOMPARE(image.pixelColor(W / 2, H / 2), QColor(Qt::black));
    }

    void iconsRenderedOnce()
    {
        const QPixmap a = IconCache::pixmap(Reboot, QSize(16, 16));
        const QPixmap b = IconCache::pixmap(Reboot, QSize(16, 16));
        // Equal cache keys mean both pixmaps share the same contents, so the second call did not
        // render the icon again.
        QCOMPARE(a.cacheKey(), b.cacheKey());
        QVERIFY(IconCache::pixmap(Clicked, QSize(16, 16)).isNull()); // no icon for this action
        // Null pixmaps have equal keys too, so the comparison above proves something only together
        // with this.
        QVERIFY(!a.isNull());
        QCOMPARE(a.size(), QSize(16, 16));
        // size() counts device pixels: 16 at a ratio of 2.0 makes 32.
        QCOMPARE(IconCache::pixmap(Reboot, QSize(16, 16), 2.0).size(), QSize(32, 32));
    }
};

// Creates the QApplication that the view, the fonts and the pixmaps need, then runs the slots.
QTEST_MAIN(TestTreeDelegate)
#include "tst_treedelegate.moc"
