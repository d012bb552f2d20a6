#pragma once

#include <QObject>

// Record object of every list row: its record is a set of named dynamic properties.
class Item : public QObject
{
    Q_OBJECT
public:
    explicit Item(QObject *parent = nullptr);
};
