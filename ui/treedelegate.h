#pragma once

#include <QStyledItemDelegate>

#include "action.h"

class Item;
class TreeView;

// Paints the rows of a TreeView (see TreePainter) and turns clicks into actions.
class TreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TreeDelegate(TreeView *parent = nullptr);
    ~TreeDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Every row is 28 high.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void S_ActionClicked(Action type, Item *itemObj);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    Item *itemOf(const QModelIndex &index) const;

    TreeView *view = nullptr;
};
