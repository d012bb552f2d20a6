/*
 * Runs a tree list whose group rows open and close on a click and whose multi-selected rows carry
 * running numbers. State lives in the Items as named values such as "selectorder" and
 * "correlation"; handlers write those values and then call refresh() so that the rows show them.
 * Row actions from the delegate, deselections and timer ticks all leave through S_ActionClicked,
 * so a listener needs only the view. The view creates the root Item and deletes the tree that
 * hangs from it at the end.
 */
#include "treeview.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>

#include "item.h"
#include "treedelegate.h"
#include "treemodel.h"
#include "upgraderules.h"

TreeView::TreeView(QWidget *parent)
    : QTreeView(parent)
{
    setFont(QApplication::font());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAnimated(true);
    setRootIsDecorated(false);
    setIndentation(0);
    // Built-in expansion is off for the mouse, on single and double clicks alike, so R_clicked
    // alone toggles groups; expand() and collapse() still work from code.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // Hover colour and reboot button follow the row under the mouse, which needs hover
    // events on the viewport (the style does not turn them on for item views).
    viewport()->setAttribute(Qt::WA_Hover);
    // Every row is 28 high: spare the view a size computation per row.
    setUniformRowHeights(true);

    upgradeTimer = new QTimer(this);
    upgradeTimer->setInterval(1000);
    connect(upgradeTimer, &QTimer::timeout, this, &TreeView::R_upgradeTick);

    m_model = new TreeModel(this);
    setModel(m_model);
    m_delegate = new TreeDelegate(this);
    setItemDelegate(m_delegate);

    connect(m_delegate, &TreeDelegate::S_ActionClicked, this, &TreeView::R_ActionClicked);
    connect(this, &QWidget::customContextMenuRequested, this, &TreeView::R_customContextMenuRequested);
    connect(this, &QAbstractItemView::clicked, this, &TreeView::R_clicked);

    // The root has no QObject-style owner: the destructor frees it through the model's rootItem().
    Item *root = new Item;
    root->setValue("level", 0);
    root->setValue("isdir", true);
    m_model->setRootItem(root);
    refresh();
}

TreeView::~TreeView()
{
    Item *root = m_model->rootItem();
    // The model lets go of the tree before any item dies, so it holds no pointer to a deleted
    // root.
    m_model->setRootItem(nullptr);
    if (!root)
        return;
    // The list grows while it is walked, which puts each parent ahead of its children; the
    // backward loop below relies on that order.
    QVector<Item *> all { root };
    for (int i = 0; i < all.size(); ++i)
        all += all.at(i)->childItems();
    // Leaves first, so that no item is left pointing at a destroyed parent.
    for (int i = all.size() - 1; i >= 0; --i)
        delete all.at(i);
}

Item *TreeView::rootItem() const
{
    return m_model->rootItem();
}

void TreeView::refresh()
{
    m_model->refresh();
}

void TreeView::R_ActionClicked(Action type, Item *itemObj)
{
    emit S_ActionClicked(type, itemObj);
}

void TreeView::R_clicked(const QModelIndex &index)
{
    const Item *item = m_model->itemFromIndex(index);
    if (!item || !item->value("isdir").toBool())
        return;
    if (isExpanded(index))
        collapse(index);
    else
        expand(index);
}

void TreeView::R_customContextMenuRequested(const QPoint &) { }

void TreeView::mouseMoveEvent(QMouseEvent *event)
{
    if (QWidget *parent = parentWidget())
        setCursor(parent->cursor());
    // A split cursor taken over from the parent means a resize is under way, so dragging and
    // multi-selection are switched off until the cursor changes back. The mode checks avoid
    // setting the same mode again on each move.
    if (cursor().shape() != Qt::SplitHCursor) {
        if (dragDropMode() != QAbstractItemView::DragDrop)
            setDragDropMode(QAbstractItemView::DragDrop);
        if (selectionMode() != QAbstractItemView::ExtendedSelection)
            setSelectionMode(QAbstractItemView::ExtendedSelection);
        const Item *hovered = m_model->itemFromIndex(indexAt(event->pos()));
        // Hovering one numbered row marks the whole multi-selection; a row with number 0, or no
        // row, clears the mark.
        const bool correlation = hovered && hovered->value("selectorder").toInt() > 0;
        for (Item *item : qAsConst(m_selectionOrder))
            item->setValue("correlation", correlation);
        if (!m_selectionOrder.isEmpty())
            refresh();
    } else {
        if (dragDropMode() != QAbstractItemView::NoDragDrop)
            setDragDropMode(QAbstractItemView::NoDragDrop);
        if (selectionMode() != QAbstractItemView::SingleSelection)
            setSelectionMode(QAbstractItemView::SingleSelection);
    }
    QTreeView::mouseMoveEvent(event);
}

void TreeView::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
}

void TreeView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
}

// Nothing is dropped on the list.
void TreeView::dragEnterEvent(QDragEnterEvent *) { }
void TreeView::dragMoveEvent(QDragMoveEvent *) { }
void TreeView::dragLeaveEvent(QDragLeaveEvent *) { }
void TreeView::dropEvent(QDropEvent *) { }

void TreeView::selectionChanged(const QItemSelection &, const QItemSelection &deselected)
{
    // Deselecting a group below re-enters this method; the nested call must only refresh, or it
    // would rebuild the order halfway through the outer pass.
    if (!selectionActive) {
        refresh();
        return;
    }
    selectionActive = false;

    const QModelIndexList indexes = selectedIndexes();
    int n = indexes.size();
    QMap<int, Item *> order;
    for (const QModelIndex &index : indexes) {
        Item *item = m_model->itemFromIndex(index);
        if (!item)
            continue;
        // A group selected alone (n = 1) stays. With one group and one device, n is 2: the group
        // is dropped and the device, now alone in the map, gets number 0.
        if (item->value("isdir").toBool() && n >= 2) {
            // Groups never take part in a multi-selection.
            setSelection(visualRect(index), QItemSelectionModel::Deselect);
            continue;
        }
        const int selectorder = item->value("selectorder").toInt();
        // Unnumbered rows get keys past the selection size, to sort behind the numbered ones. With
        // A numbered 1, B numbered 2 and C new, n is 3 and C gets key 4, then number 3 below.
        if (selectorder <= 0)
            order.insert(++n, item);
        else
            order.insert(selectorder, item);
    }
    if (order != m_selectionOrder)
        m_selectionOrder = order;

    int number = 0;
    // Numbers follow the map's order, not its keys, which closes gaps: keys 1 and 3 become numbers
    // 1 and 2. A single row gets 0.
    for (Item *item : qAsConst(m_selectionOrder))
        item->setValue("selectorder", m_selectionOrder.size() < 2 ? 0 : ++number);
    // Deselected rows are no longer in the map, so their old numbers have to be cleared here.
    for (const QModelIndex &index : deselected.indexes()) {
        if (Item *item = m_model->itemFromIndex(index))
            item->setValue("selectorder", 0);
    }
    if (!deselected.isEmpty())
        emit S_ActionClicked(Clicked, nullptr);

    // Set back only after the signal, so a directly connected slot that changes the selection also
    // takes the short path at the top.
    selectionActive = true;
    refresh();
}

void TreeView::R_upgradeTick()
{
    bool counted = false;
    if (Item *root = rootItem()) {
        const QVector<Item *> devices = root->devices(QString());
        // Every device is ticked, even after one has counted; the tree is then refreshed at most
        // once per tick.
        for (Item *device : devices) {
            if (UpgradeRules::tick(device))
                counted = true;
        }
    }
    if (counted)
        refresh();
    // Sent on each timeout, whether or not a device counted, and with no item.
    emit S_ActionClicked(UpgradeTick, nullptr);
}
