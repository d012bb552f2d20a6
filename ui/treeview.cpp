#include "treeview.h"

TreeView::TreeView(QWidget *parent) : QTreeView(parent) {}
