#pragma once

#include <QColor>
#include <QRect>

class Item;
class QPainter;
class QStyleOptionViewItem;

// Draws one row of a TreeView from its Item's values and records where its clickable
// parts went (Item::setActionRect).
class TreePainter
{
public:
    struct Row
    {
        bool selected = false;
        bool hovered = false;
        bool expanded = false; // group rows: the view shows the group open
        bool showTitle = false; // the information view draws the title before the content
    };

    static const QColor background;
    static const QColor selectedBackground;
    static const QColor hoverBackground;
    static const QColor upgradeGreen;
    static const QColor upgradeUnknown;
    static const QColor textColor;

    // The geometry of a row rectangle r.
    static int iconTop(const QRect &r);
    static QRect slot(const QRect &r, int n); // n = 1 at the right end, then 2, 3 leftwards
    static QRect statusRect(const QRect &r, int level);
    static QRect badgeRect(const QRect &r);

    // Width of the upgrade progress band for a row of the given width.
    static int bandWidth(int rowWidth, int rtime);

    // W is the width of the painted window (the viewport).
    static void paint(QPainter *painter, const QRect &r, int W, Item *item, const Row &row);
};
