#include "messagebox.h"

#include "ui_messagebox.h"

#include <QLayout>
#include <QLineEdit>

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
    // Return presses the default button (its shortcut), Escape cancels.
    ui->okpushButton->setDefault(true);
}

messageBox::~messageBox()
{
    delete ui;
}

void messageBox::setText(QString text)
{
    ui->m_tipContent->setText(text);
    if (isVisible())
        fitContents();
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
    if (isVisible())
        fitContents();
}

void messageBox::showRecovery()
{
    // Two buttons with the one shortcut would make Return pick neither.
    ui->okpushButton->setShortcut(QKeySequence());
    ui->Recovery->setDefault(true);
    ui->Recovery->show();
    if (isVisible())
        fitContents();
}

void messageBox::makeCancelDefault()
{
    ui->okpushButton->setShortcut(QKeySequence());
    ui->cancelpushButton->setDefault(true);
}

void messageBox::showEvent(QShowEvent *event)
{
    fitContents();
    QDialog::showEvent(event);
}

void messageBox::fitContents()
{
    // A longer translation, button words or message must not be cut off: the box grows to hold them.
    QLayout *grid = layout();
    grid->activate();
    const int width = qMax(minimumWidth(), grid->minimumSize().width());
    const int height = qMax(
        minimumHeight(), grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : grid->minimumSize().height());
    if (width != this->width() || height != this->height())
        setFixedSize(width, height);
}

QString messageBox::getInputText(QString title, QString text)
{
    messageBox *box = new messageBox(text, nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title);
    box->ui->label->hide();
    // The question in the box itself: a window title is cut short by the frame, or not shown at all.
    box->ui->m_tipContent->setText(text.isEmpty() ? title : title + QLatin1Char('\n') + text);
    // Over the whole width, the tip icon's column included.
    box->ui->gridLayout_3->removeWidget(box->ui->m_tipContent);
    box->ui->gridLayout_3->addWidget(box->ui->m_tipContent, 1, 0, 1, 2);
    // One line, where Return confirms instead of starting a new line.
    box->ui->input->setCurrentIndex(0);
    box->ui->input->setPlaceholderText(QString());
    box->ui->input->show();
    if (auto *edit = box->ui->input->findChild<QLineEdit *>()) {
        // The field's frame in its own form is drawn for the form's name, which this box replaces.
        edit->setStyleSheet(QStringLiteral(
            "QLineEdit{border:1px solid #c8ccd4;border-radius:4px;padding:4px;color:#333333;background:#ffffff;}"));
        edit->setFocus();
    }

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
