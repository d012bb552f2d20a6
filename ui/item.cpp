#include "item.h"

Item::Item(QObject *parent) : QObject(parent) {}
