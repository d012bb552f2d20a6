#pragma once

#include <QListWidget>

#include "action.h"

class Item;

// The recordings list of the storage area.
class ListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit ListWidget(QWidget *parent = nullptr);

signals:
    void S_download(QList<QListWidgetItem *> items);
    void S_delete(QList<QListWidgetItem *> items);
    void S_ActionClicked(Action type, Item *itemObj);
};
