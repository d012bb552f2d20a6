#include "messagebox.h"

messageBox::messageBox(QWidget *parent) : QDialog(parent) {}
messageBox::messageBox(QString, QWidget *parent) : QDialog(parent) {}
messageBox::~messageBox() = default;
void messageBox::setText(QString) {}
void messageBox::setButtonText(QString, QString) {}
void messageBox::showRecovery() {}
QString messageBox::getInputText(QString, QString) { return QString(); }
