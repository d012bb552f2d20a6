#include "listwidget.h"

#include "item.h"
#include "listdelegate.h"

#include <QApplication>
#include <QCursor>
#include <QDataStream>
#include <QMenu>
#include <QMouseEvent>

ListWidget::ListWidget(QWidget *parent)
    : QListWidget(parent)
{
    setFont(QApplication::font());
    setContextMenuPolicy(Qt::CustomContextMenu);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setMouseTracking(true);
    delegate = new ListDelegate(this);
    setItemDelegate(delegate);
    connect(delegate, &ListDelegate::S_ActionClicked, this, &ListWidget::R_ActionClicked);
    connect(this, &QWidget::customContextMenuRequested, this, &ListWidget::R_customContextMenuRequested);
    rootItem = new Item(this);
    rootItem->setValue("isdir", true);
    rootItem->setLevel(0);
    createMenu();
}

ListWidget::~ListWidget()
{
    // The entries go first: painting or signals must not find Items that are being destroyed.
    blockSignals(true);
    QVector<Item *> recordings;
    for (int i = 0; i < count(); ++i) {
        if (Item *recording = itemOf(item(i)))
            recordings << recording;
    }
    clear();
    for (Item *recording : recordings)
        recording->releaseRecord();
}

void ListWidget::createMenu()
{
    delete menu;
    menu = new QMenu(this);
    menu->addAction(QIcon(QStringLiteral(":/magic/img/import.svg")), QString())->setData(int(Download));
    menu->addAction(QIcon(QStringLiteral(":/magic/img/commonWord_menu_del.svg")), QString())->setData(int(Delete));
    retranslateMenu();
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void ListWidget::retranslateMenu()
{
    const QList<QAction *> actions = menu->actions();
    actions.at(0)->setText(tr("下载"));
    actions.at(1)->setText(tr("删除"));
}

void ListWidget::changeEvent(QEvent *event)
{
    // The menu is built with the window, before the language of the start is chosen.
    if (event->type() == QEvent::LanguageChange && menu)
        retranslateMenu();
    QListWidget::changeEvent(event);
}

namespace {

// The Item's address, written as a signed 64-bit integer through a QDataStream; null for none or 0.
Item *decodeItem(const QVariant &data)
{
    QByteArray bytes = data.toByteArray();
    if (bytes.isEmpty())
        return nullptr;
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    qint64 address = 0;
    stream >> address;
    return reinterpret_cast<Item *>(quintptr(address));
}

} // namespace

Item *ListWidget::itemOf(const QListWidgetItem *entry)
{
    return entry ? decodeItem(entry->data(Qt::WhatsThisRole)) : nullptr;
}

Item *ListWidget::itemOf(const QModelIndex &index)
{
    return index.isValid() ? decodeItem(index.data(Qt::WhatsThisRole)) : nullptr;
}

void ListWidget::attach(QListWidgetItem *entry, Item *item)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint64(reinterpret_cast<quintptr>(item));
    entry->setData(Qt::WhatsThisRole, bytes);
}

void ListWidget::mouseMoveEvent(QMouseEvent *event)
{
    // The view hands mouse moves to no delegate; the tile's hand cursor needs them.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
        QStyleOptionViewItem option = viewOptions();
        option.rect = visualRect(index);
        static_cast<QAbstractItemDelegate *>(delegate)->editorEvent(event, model(), option, index);
    }
    QListWidget::mouseMoveEvent(event);
}

void ListWidget::R_customContextMenuRequested(QPoint pos)
{
    QListWidgetItem *entry = itemAt(pos);
    if (!entry || !itemOf(entry))
        return;
    // A new record list may replace the entries while the menu is open.
    const QPersistentModelIndex index = indexFromItem(entry);
    QAction *chosen = menu->exec(QCursor::pos());
    entry = itemFromIndex(index);
    if (chosen && entry)
        R_ActionClicked(Action(chosen->data().toInt()), entry);
}

void ListWidget::R_ActionClicked(Action type, QListWidgetItem *item)
{
    switch (type) {
    case Delete:
        emit S_delete(selectedItems());
        break;
    case Download:
        emit S_download(selectedItems());
        break;
    case ::DoubleClicked: // the view has an edit trigger of that name
        emit S_ActionClicked(::DoubleClicked, itemOf(item));
        break;
    default:
        break;
    }
}
