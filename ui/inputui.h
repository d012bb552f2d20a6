#pragma once

#include <QWidget>

namespace Ui {
class Inputui;
}

// Bordered text input showing a single-line (page 0) or multi-line (page 1) editor.
class Inputui : public QWidget
{
    Q_OBJECT
public:
    explicit Inputui(QWidget *parent = nullptr);
    ~Inputui() override;

    void setCurrentIndex(int index);
    // An empty text also aligns both editors to the left.
    void setPlaceholderText(QString text);
    void setText(QString text);
    QString text();

signals:
    void textChanged(QString str);
    void returnPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void on_titleEdit_textChanged(QString arg1);

private:
    Ui::Inputui *ui;
};
