#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTimer>

#include "action.h"

class ListWidget;
class QListWidgetItem;

// Paints the recordings' tiles (kind icon, play mark, download badge, wait animation) and turns
// clicks into actions: a single click only after the double-click time has passed.
class ListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ListDelegate(ListWidget *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

signals:
    void S_ActionClicked(Action type, QListWidgetItem *item);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void R_waitTimeout();
    // The icon at the given size, rendered once per path and size.
    QPixmap pixmap(const QString &path, const QSize &size) const;

    QListWidgetItem *lastItem = nullptr;
    QListWidgetItem *pendingItem = nullptr;
    ListWidget *list = nullptr;
    int clickCount = 0;
    int clickTimerId = -1;
    QIcon waitIcon;
    int waitFrame = 2;
    QTimer *waitTimer = nullptr;
    mutable QHash<QString, QPixmap> m_pixmaps;
};
