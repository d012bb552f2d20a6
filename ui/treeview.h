#pragma once

#include <QTreeView>

#include "action.h"

class Item;

// The device list and the device information view.
class TreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TreeView(QWidget *parent = nullptr);

signals:
    void S_ActionClicked(Action type, Item *itemObj);
};
