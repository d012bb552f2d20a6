/*
 * Paints one tree row: background, upgrade state, badge, status icon, buttons and finally the
 * texts. Icons sit at fixed places counted from the left or right edge, and the text area shrinks
 * to what they leave free. While drawing, the rectangle of each icon and text is stored on the
 * Item, where TreeDelegate finds clicks and TreeModel finds tool tips. Layout and hit areas
 * therefore come from the same pass.
 */
#include "treepainter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include "action.h"
#include "deviceapi.h"
#include "firmwareversion.h"
#include "iconcache.h"
#include "item.h"

const QColor TreePainter::background(QStringLiteral("#303030"));
// Eight digits start with the alpha value: 32 is 50 of 255, so this and the upgrade colours tint
// what lies beneath.
const QColor TreePainter::selectedBackground(QStringLiteral("#32ffffff"));
const QColor TreePainter::hoverBackground(QStringLiteral("#656565"));
const QColor TreePainter::upgradeGreen(QStringLiteral("#3200ff00"));
const QColor TreePainter::upgradeUnknown(QStringLiteral("#32ff0000"));
const QColor TreePainter::textColor(QStringLiteral("#ffffff"));

namespace {

const QSize iconSize(16, 16);

// The action number selects the icon and is also what actionAt() reports for its rectangle.
void drawIcon(QPainter *painter, Item *item, int action, const QRect &rect)
{
    if (action == NoAction)
        return;
    item->setActionRect(action, rect);
    IconCache::draw(painter, action, rect);
}

// The text area ends 5 pixels before the given button.
void endBefore(QRect &textArea, const QRect &button)
{
    textArea.setWidth(button.left() - 5 - textArea.left());
}

} // namespace

// Centres a 16 pixel icon: in a row 28 high it starts 6 below the top.
int TreePainter::iconTop(const QRect &r)
{
    return r.top() + (r.height() - 16) / 2;
}

// Button places count from 1 at the right edge, 21 pixels apart. In a row 300 wide starting at 0
// they begin at 274, 253 and 232.
QRect TreePainter::slot(const QRect &r, int n)
{
    return QRect(QPoint(r.x() + r.width() - 26 - 21 * (n - 1), iconTop(r)), iconSize);
}

// Indents by level, starting from 1: levels 1, 2 and 3 begin at 10, 31 and 52. The row's own left
// edge is not added.
QRect TreePainter::statusRect(const QRect &r, int level)
{
    return QRect(QPoint((level - 1) * 21 + 10, iconTop(r)), iconSize);
}

QRect TreePainter::badgeRect(const QRect &r)
{
    return QRect(QPoint(6, iconTop(r)), iconSize);
}

// The band grows as rtime falls from 600 to 0: a width of 400 gives 0 at 600, 300 at 150 and 400
// at 0. Multiplying first keeps the integer division from rounding down to 0.
int TreePainter::bandWidth(int rowWidth, int rtime)
{
    return rowWidth * (600 - rtime) / 600;
}

void TreePainter::paint(QPainter *painter, const QRect &r, int W, Item *item, const Row &row)
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setFont(QApplication::font());
    painter->setClipRect(r);
    // Forgets the previous pass, so a button no longer drawn can no longer be hit.
    item->clearActionRects();

    const QColor bg = row.selected ? selectedBackground : row.hovered ? hoverBackground : background;
    painter->setPen(bg);
    painter->setBrush(bg);
    painter->drawRect(r);

    const bool upgrading = item->value("upgrading").toBool();
    const bool succeeded = item->value("upgradsuccessful").toBool();
    // An outcome takes precedence over the progress band, and success over a timeout.
    if (item->value("upgradtimeout").toBool() || succeeded) {
        painter->fillRect(r, succeeded ? upgradeGreen : upgradeUnknown);
    } else if (upgrading) {
        const QRect band(r.x(), r.y(), bandWidth(r.width(), item->value("rtime").toInt()), r.height());
        painter->fillRect(band, upgradeGreen);
    }

    const int selectorder = item->value("selectorder").toInt();
    if (selectorder > 0) {
        const QRect badge = badgeRect(r);
        drawIcon(painter, item, SelectOrder, badge);
        QFont bold = painter->font();
        bold.setWeight(75);
        painter->save();
        painter->setFont(bold);
        painter->setPen(textColor);
        painter->drawText(badge, Qt::AlignCenter, QString::number(selectorder));
        painter->restore();
    }

    const bool isGroup = item->value("isdir").toBool();
    const QRect status = statusRect(r, item->value("level").toInt());
    if (isGroup)
        drawIcon(painter, item, row.expanded ? TriangleOpen : TriangleClose, status);
    else if (item->value("isDevice").toBool())
        drawIcon(painter, item, item->value("online").toBool() ? Online : Offline, status);

    const int g = isGroup ? 5 : 10;
    // Ends at the full width W. At level 1 the icon's last pixel is 25, so the text of a device
    // starts at 35 and, with W 300, is 265 wide.
    QRect textArea(status.right() + g, r.top(), W - g - status.right(), r.height());

    const Item *group = item->parentItem();
    // Buttons belong to devices directly below the group named after this model, and disappear
    // during an upgrade.
    if (!isGroup && group && group->text() == DeviceApi::mirelModel() && !upgrading) {
        if (row.hovered) {
            if (selectorder == 0) {
                drawIcon(painter, item, Reboot, slot(r, 1));
                // Keeps the second place free as well. The calls of endBefore() go from right to
                // left, and the last one made sets the end of the text.
                endBefore(textArea, slot(r, 2));
            } else {
                endBefore(textArea, slot(r, 1));
            }
        }
        if (item->value("correlation").toBool() && selectorder > 0) {
            drawIcon(painter, item, Correlation, slot(r, 2));
            endBefore(textArea, slot(r, 2));
        }
        if (FirmwareVersion::isOlder(item->value("FirmVersion").toString(), item->value("otaFile").toString())) {
            drawIcon(painter, item, NeedUp, slot(r, 3));
            endBefore(textArea, slot(r, 3));
        }
    }

    painter->setPen(textColor);
    const QFontMetrics fm = painter->fontMetrics();
    if (row.showTitle) {
        const QString title = item->value("title").toString();
        QRect titleArea = textArea;
        // The title takes its own width plus 5, at most 140: a text of 90 gets 95, one of 200 is
        // cut to 140. Without content, or in a narrower area, it keeps the whole area.
        const int titleWidth = qMin(fm.horizontalAdvance(title) + 5, 140);
        if (textArea.width() > titleWidth && !item->value("content").toString().isEmpty())
            titleArea.setWidth(titleWidth);
        painter->drawText(
            titleArea, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(title, Qt::ElideRight, titleArea.width()));
        item->setActionRect(Title, titleArea);
        textArea.setLeft(titleArea.right() + 5);
    }
    // Folds line breaks and runs of spaces, so that a value of several lines fits the one row.
    const QString content = item->value("content").toString().simplified();
    painter->drawText(
        textArea, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(content, Qt::ElideRight, textArea.width()));
    item->setActionRect(Content, textArea);

    painter->restore();
}
