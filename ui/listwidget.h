#pragma once

#include <QListWidget>

#include "action.h"

class Item;
class ListDelegate;
class QMenu;

// The recordings list of the storage area: one tile per recording, each entry carrying its Item.
class ListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit ListWidget(QWidget *parent = nullptr);
    ~ListWidget() override;

    // (Re)builds the context menu in the current language.
    void createMenu();
    // The root the list owns. The recordings' Items are not linked below it: the entries hold them
    // and give their order.
    Item *getRootItem() const { return rootItem; }

    // The Item an entry carries (under Qt::WhatsThisRole), null when it has none.
    static Item *itemOf(const QListWidgetItem *entry);
    static Item *itemOf(const QModelIndex &index);
    static void attach(QListWidgetItem *entry, Item *item);
    QListWidgetItem *entryAt(const QModelIndex &index) const { return itemFromIndex(index); }
    ListDelegate *listDelegate() const { return delegate; }
    QMenu *contextMenu() const { return menu; }

signals:
    void S_download(QList<QListWidgetItem *> items);
    void S_delete(QList<QListWidgetItem *> items);
    void S_ActionClicked(Action type, Item *itemObj);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void R_customContextMenuRequested(QPoint pos);
    void R_ActionClicked(Action type, QListWidgetItem *item);

private:
    void retranslateMenu();
    ListDelegate *delegate = nullptr;
    QMenu *menu = nullptr;
    Item *rootItem = nullptr;
};
