#include "listwidget.h"

ListWidget::ListWidget(QWidget *parent) : QListWidget(parent) {}
