#include "inputui.h"

Inputui::Inputui(QWidget *parent) : QWidget(parent) {}
void Inputui::setCurrentIndex(int) {}
void Inputui::setPlaceholderText(QString) {}
void Inputui::setText(QString text) { m_text = text; }
QString Inputui::text() { return m_text; }
