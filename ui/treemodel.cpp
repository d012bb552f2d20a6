/*
 * Adapts a tree of Items to Qt's item model interface. An index carries the address of its Item,
 * and the root is represented by the invalid index, so its children are the top-level rows. The
 * tree is changed outside the model; refresh() must follow, since it moves the indexes held by the
 * views to the new positions. The model neither creates nor deletes Items.
 */
#include "treemodel.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QDataStream>
#include <QMimeData>
#include <QTextDocument>

#include "action.h"
#include "item.h"
#include "treeview.h"

TreeModel::TreeModel(TreeView *parent)
    : QAbstractItemModel(parent)
    , view(parent)
{
}

TreeModel::~TreeModel() = default;

// The reset makes the views drop selection and expansion, unlike refresh(). A null root gives an
// empty model.
void TreeModel::setRootItem(Item *root)
{
    beginResetModel();
    m_rootItem = root;
    endResetModel();
}

// Does not check the model, so it may be given only indexes of this one.
Item *TreeModel::itemFromIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    return static_cast<Item *>(index.internalPointer());
}

// Old indexes are resolved through their Item addresses, so an Item taken out of the tree must
// still exist while this runs.
void TreeModel::refresh()
{
    emit layoutAboutToBeChanged();
    // The views keep selection, expansion and hover as persistent indexes: move each to
    // where its item is now, and drop those whose item left the tree, so that the
    // selection stays on its device when rows are inserted above it.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex &old : persistent) {
        QModelIndex now = indexOfItem(itemFromIndex(old));
        if (now.isValid() && old.column() != 0)
            now = now.sibling(now.row(), old.column());
        // An invalid index is appended too: the two lists are matched by position and must stay
        // equally long. A device at row 2 with one row inserted above it is mapped to row 3.
        moved.append(now);
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged();
}

// Going all the way up matters: an item may still have its parent while a group further up has
// left the tree. Items under another root end at a missing parent and give an invalid index.
QModelIndex TreeModel::indexOfItem(Item *item) const
{
    if (!item || !m_rootItem || item == m_rootItem)
        return QModelIndex();
    // Walk up to the root through links the parents still list.
    for (const Item *x = item; x != m_rootItem; x = x->parentItem()) {
        if (!x->parentItem() || x->row() < 0)
            return QModelIndex();
    }
    return createIndex(item->row(), 0, item);
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Rejects negative and too large rows and columns, using rowCount() and columnCount().
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    Item *parentItem = parent.isValid() ? itemFromIndex(parent) : m_rootItem;
    if (!parentItem)
        return QModelIndex();
    if (Item *child = parentItem->child(row))
        return createIndex(row, column, child);
    return QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex &index) const
{
    Item *item = itemFromIndex(index);
    if (!item)
        return QModelIndex();
    Item *parentItem = item->parentItem();
    // Top-level items report no parent, because the root has no index of its own. The index of a
    // parent uses column 0, where the children hang.
    if (!parentItem || parentItem == m_rootItem)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    const Item *parentItem = parent.isValid() ? itemFromIndex(parent) : m_rootItem;
    return parentItem ? parentItem->childCount() : 0;
}

int TreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// Tool tips show rich text when it looks like markup; values of devices are shown as they are.
static QString plainToolTip(const QString &text)
{
    // Text that looks like markup is escaped and wrapped in a paragraph, which shows it literally
    // and keeps its spaces and line breaks.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    const Item *item = itemFromIndex(index);
    if (!item)
        return QVariant();
    if (role == Qt::DisplayRole)
        return item->text();
    // The other roles stay empty, as TreeDelegate draws straight from the Item.
    if (role != Qt::ToolTipRole)
        return QVariant();

    int action = -1;
    // data() is not told where the mouse is, so the cursor is looked up and mapped into the
    // viewport, the widget on which the rows and their action rectangles were painted.
    if (view) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(view);
        const QWidget *painted = area ? area->viewport() : view;
        action = item->actionAt(painted->mapFromGlobal(QCursor::pos()));
    }
    switch (action) {
    case Reboot:
        return tr("重启设备");
    case NeedUp:
        return tr("发现新固件可升级");
    case Title:
        return plainToolTip(item->value("title").toString());
    case Content:
        return plainToolTip(item->value("content").toString());
    case Online:
        return tr("在线");
    case Offline:
        return tr("离线");
    default:
        return plainToolTip(item->text());
    }
}

QMimeData *TreeModel::mimeData(const QModelIndexList &indexes) const
{
    // The base class returns null when there is nothing to encode; the caller gets a valid object
    // even then, and owns it.
    QMimeData *mime = QAbstractItemModel::mimeData(indexes);
    if (!mime)
        mime = new QMimeData;
    QByteArray pointers;
    QDataStream stream(&pointers, QIODevice::WriteOnly);
    for (const QModelIndex &index : indexes) {
        // Each address takes 8 bytes, so two dragged items give a size of "2" and 16 bytes of
        // addresses. A receiver has to read them back as qint64 through QDataStream.
        if (Item *item = itemFromIndex(index))
            stream << qint64(reinterpret_cast<quintptr>(item));
    }
    mime->setData(QStringLiteral("Item/ItemSize"), QByteArray::number(indexes.size()));
    mime->setData(QStringLiteral("Item/ItemPtr"), pointers);
    return mime;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex &index) const
{
    // The root (invalid index) can only be dropped on, as item views expect.
    if (!index.isValid())
        return QAbstractItemModel::flags(index) | Qt::ItemIsDropEnabled;
    return QAbstractItemModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}
