#pragma once

#include <QDialog>

// The program's only message, question and prompt dialog. exec() returns 1 (confirm),
// 0 (cancel, Esc, close) or 2 (confirm and keep the configuration).
class messageBox : public QDialog
{
    Q_OBJECT
public:
    explicit messageBox(QWidget *parent = nullptr);
    messageBox(QString text, QWidget *parent);
    ~messageBox() override;

    void setText(QString text);
    void setButtonText(QString okText, QString cancelText);
    void showRecovery();
    static QString getInputText(QString title, QString text);
};
