#pragma once

#include <QMap>
#include <QTreeView>

#include "action.h"

class Item;
class QTimer;
class TreeDelegate;
class TreeModel;

// The device list (listView) and the device information view (infoView): rows painted by
// TreeDelegate, groups toggled by a click, numbered multi-selection.
class TreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TreeView(QWidget *parent = nullptr);
    // Destroys the root and the items still in its tree; detached items are left alone.
    ~TreeView() override;

    Item *rootItem() const;
    TreeModel *treeModel() const { return m_model; }
    TreeDelegate *treeDelegate() const { return m_delegate; }
    // The model's refresh(): the view re-reads the whole tree.
    void refresh();
    // The rows of the current multi-selection by their order number (1, 2, ...).
    QMap<int, Item *> selectionOrder() const { return m_selectionOrder; }

    // The upgrade tick, 1000 ms; started and stopped by the firmware upgrade.
    QTimer *upgradeTimer = nullptr;
    // False only while selectionChanged is at work.
    bool selectionActive = true;

signals:
    void S_ActionClicked(Action type, Item *itemObj);

public slots:
    void R_ActionClicked(Action type, Item *itemObj);
    void R_clicked(const QModelIndex &index);
    void R_customContextMenuRequested(const QPoint &pos);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private slots:
    void R_upgradeTick();

private:
    TreeModel *m_model = nullptr;
    TreeDelegate *m_delegate = nullptr;
    QMap<int, Item *> m_selectionOrder;
};
