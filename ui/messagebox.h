#pragma once

#include <QDialog>

namespace Ui {
class messageBox;
}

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
    // Replaces the words of the two buttons; their shortcuts stay.
    void setButtonText(QString okText, QString cancelText);
    // Shows Recovery, which then takes Return: the confirmation that keeps the configuration.
    void showRecovery();
    // Return presses Cancel: for a question whose confirmation destroys something.
    void makeCancelDefault();
    // One-line prompt showing `title` as its question (and `text`, when given, below it); the entered
    // text, or an empty text when not confirmed.
    static QString getInputText(QString title, QString text);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_okpushButton_clicked();
    void on_cancelpushButton_clicked();
    void on_Recovery_clicked();

private:
    void fitContents();
    Ui::messageBox *ui;
};
