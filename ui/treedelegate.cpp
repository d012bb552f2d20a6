/*
 * Draws tree rows and turns mouse events on them into actions. paint() collects the state of a row
 * and leaves the drawing to TreePainter, which records on the Item where each icon and text lies.
 * editorEvent() then asks the Item what is under the mouse, so hits follow the last painting of
 * the row.
 */
#include "treedelegate.h"

#include <QMouseEvent>
#include <QPainter>

#include "item.h"
#include "treemodel.h"
#include "treepainter.h"
#include "treeview.h"

TreeDelegate::TreeDelegate(TreeView *parent)
    : QStyledItemDelegate(parent)
    , view(parent)
{
}

TreeDelegate::~TreeDelegate() = default;

Item *TreeDelegate::itemOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    // Both views hold a TreeModel, whose indexes carry their Item.
    if (!qobject_cast<const TreeModel *>(index.model()))
        return nullptr;
    // The cast holds just for indexes made by TreeModel; an index of another model, a proxy for
    // instance, carries a different pointer and is turned away above.
    return static_cast<Item *>(index.internalPointer());
}

void TreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Item *item = itemOf(index);
    if (!item)
        return;
    TreePainter::Row row;
    row.selected = option.state & QStyle::State_Selected;
    row.hovered = option.state & QStyle::State_MouseOver;
    row.expanded = view && view->isExpanded(index);
    row.showTitle = !view || view->objectName() != QLatin1String("listView");
    // The cell's rectangle may start after the tree's indentation, so the full width is passed
    // separately for laying out the text.
    TreePainter::paint(painter, option.rect, painter->window().width(), item, row);
}

QSize TreeDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(0, 28);
}

bool TreeDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    Item *item = itemOf(index);
    if (item) {
        // Other kinds of events arrive here as well; the pointer is used only once the type is
        // known to be a mouse event.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            int action = item->actionAt(mouse->pos());
            // Only the icons up to 55 are buttons; text, status icon and empty space select the row.
            if (action < 0 || action > 55)
                action = Clicked;
            // Action 55 is passed on as it is, while 56 or -1 becomes Clicked.
            emit S_ActionClicked(Action(action), item);
        } else if (event->type() == QEvent::MouseMove && view && view->cursor().shape() != Qt::SplitHCursor) {
            // The split cursor is left alone, and the arrow is restored only where the hand was
            // set, so cursors set elsewhere survive.
            const int action = item->actionAt(mouse->pos());
            if (action >= 0 && action <= 55)
                view->setCursor(Qt::PointingHandCursor);
            else if (view->cursor().shape() == Qt::PointingHandCursor)
                view->setCursor(Qt::ArrowCursor);
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
