#pragma once

#include <QWidget>

// Bordered text input showing a single-line (page 0) or multi-line (page 1) editor.
class Inputui : public QWidget
{
    Q_OBJECT
public:
    explicit Inputui(QWidget *parent = nullptr);

    void setCurrentIndex(int index);
    void setPlaceholderText(QString text);
    void setText(QString text);
    QString text();

signals:
    void textChanged(QString str);
    void returnPressed();

private:
    QString m_text;
};
