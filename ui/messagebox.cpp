#include "messagebox.h"

#include "ui_messagebox.h"

messageBox::messageBox(QWidget *parent)
    : messageBox(QString(), parent)
{
}

messageBox::messageBox(QString text, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::messageBox)
{
    ui->setupUi(this);
    setFixedSize(450, 160);
    ui->Recovery->hide();
    ui->input->hide();
    ui->input->setCurrentIndex(1);
    // Texts carry device names and file contents: never read as markup.
    ui->m_tipContent->setTextFormat(Qt::PlainText);
    ui->m_tipContent->setText(text);
}

messageBox::~messageBox()
{
    delete ui;
}

void messageBox::setText(QString text)
{
    ui->m_tipContent->setText(text);
}

void messageBox::setButtonText(QString okText, QString cancelText)
{
    // QAbstractButton::setText replaces the shortcut with the text's mnemonic; put ours back.
    const QKeySequence okKey = ui->okpushButton->shortcut();
    const QKeySequence cancelKey = ui->cancelpushButton->shortcut();
    ui->okpushButton->setText(okText);
    ui->cancelpushButton->setText(cancelText);
    ui->okpushButton->setShortcut(okKey);
    ui->cancelpushButton->setShortcut(cancelKey);
}

void messageBox::showRecovery()
{
    ui->Recovery->show();
}

QString messageBox::getInputText(QString title, QString text)
{
    return getInputText(title, text, QString());
}

QString messageBox::getInputText(QString title, QString text, QString explanation)
{
    messageBox *box = new messageBox(text, nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title);
    box->ui->label->hide();
    // A window title is cut short, or not shown at all without a window manager.
    if (explanation.isEmpty()) {
        box->ui->m_tipContent->hide();
    } else {
        box->ui->m_tipContent->setText(explanation);
        box->setFixedSize(450, 200);
    }
    box->ui->input->show();

    // exec() deletes a delete-on-close dialog before it returns, so the text is taken while the
    // box still exists.
    QString entered;
    connect(box, &QDialog::finished, box, [box, &entered](int result) {
        if (result == 1)
            entered = box->ui->input->text();
    });
    if (box->exec() != 1)
        return QString();
    return entered;
}

void messageBox::on_okpushButton_clicked()
{
    done(1);
}

void messageBox::on_cancelpushButton_clicked()
{
    done(0);
}

void messageBox::on_Recovery_clicked()
{
    done(2);
}
