#pragma once

#include <QAbstractItemModel>

class Item;
class TreeView;

// Presents a tree of Items to a TreeView. Every change of the tree or of the values shown
// is published by refresh() as one full layout change.
class TreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit TreeModel(TreeView *parent = nullptr);
    ~TreeModel() override;

    void setRootItem(Item *root);
    Item *rootItem() const { return m_rootItem; }
    Item *itemFromIndex(const QModelIndex &index) const;
    // Re-reads the whole tree: layoutAboutToBeChanged(), then layoutChanged().
    void refresh();

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Adds "Item/ItemSize" and "Item/ItemPtr" (in-process item addresses) to the base payload.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The index of an item that is in the tree below the root; invalid otherwise.
    QModelIndex indexOfItem(Item *item) const;

private:
    QWidget *view = nullptr;
    Item *m_rootItem = nullptr;
};
