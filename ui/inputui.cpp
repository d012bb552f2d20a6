/*
 * Wraps a single-line and a multi-line editor in one widget, where the current page decides which
 * of them the text calls reach. Callers therefore pick the page with setCurrentIndex() before they
 * set or read text. Edits and Return in titleEdit come out as the widget's own signals, and an
 * event filter on the editors renews the form's texts on a language change.
 */
#include "inputui.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOption>

#include "ui_inputui.h"

Inputui::Inputui(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Inputui)
{
    ui->setupUi(this);
    connect(ui->titleEdit, &QLineEdit::returnPressed, this, &Inputui::returnPressed);
    ui->titleEdit->installEventFilter(this);
    ui->contentEdit->installEventFilter(this);
    ui->lineEdit->installEventFilter(this);
}

Inputui::~Inputui()
{
    // Frees just the struct of pointers; the widgets in it are children of this widget and go with
    // it.
    delete ui;
}

void Inputui::setCurrentIndex(int index)
{
    ui->stackedWidget->setCurrentIndex(index);
}

void Inputui::setPlaceholderText(QString text)
{
    if (text.isEmpty()) {
        ui->titleEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        ui->contentEdit->setAlignment(Qt::AlignLeft);
    }
    if (ui->stackedWidget->currentIndex() == 0)
        ui->titleEdit->setPlaceholderText(text);
    else
        ui->contentEdit->setPlaceholderText(text);
}

void Inputui::setText(QString text)
{
    if (ui->stackedWidget->currentIndex() == 0)
        ui->titleEdit->setText(text);
    else
        ui->contentEdit->setPlainText(text); // a "<" in a value must not turn it into markup
}

QString Inputui::text()
{
    if (ui->stackedWidget->currentIndex() == 0)
        return ui->titleEdit->text();
    return ui->contentEdit->toPlainText();
}

bool Inputui::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LanguageChange
        && (watched == ui->titleEdit || watched == ui->contentEdit || watched == ui->lineEdit))
        ui->retranslateUi(this);
    // The base class returns false, so the editor still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

void Inputui::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    // A plain QWidget subclass draws no style-sheet border unless it paints the primitive itself.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// Connected through its name by setupUi(): renaming the slot or titleEdit cuts the signal off.
void Inputui::on_titleEdit_textChanged(QString arg1)
{
    emit textChanged(arg1);
}
