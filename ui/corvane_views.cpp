#include "corvane.h"
#include "ui_corvane.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTranslator>

// The view slots keep no state of their own: each shows and hides a fixed set of panes.

void Corvane::on_language_clicked()
{
    QAction *chosen = languageMenu->exec(QCursor::pos());
    if (!chosen)
        return;
    switch (chosen->data().toInt()) {
    case 1:
        QApplication::removeTranslator(hwTranslator);
        QApplication::removeTranslator(enTranslator);
        break;
    case 2:
        QApplication::installTranslator(enTranslator);
        break;
    default:
        return;
    }
    // The information rows are translated as their replies arrive: read them again.
    requestDeviceInfo(QString());
    ui->storageWidget->createMenu();
}

void Corvane::retranslateViews()
{
    ui->retranslateUi(this);
    // The form's placeholder address would stand until the next refresh of the local addresses.
    if (m_localAddressesKnown)
        ui->PCIP_V->setText(m_localAddresses);
}

void Corvane::on_collapse_clicked()
{
    ui->expand->show();
    ui->right_widget->hide();
}

void Corvane::on_expand_clicked()
{
    ui->expand->hide();
    ui->right_widget->show();
}

void Corvane::on_full_clicked()
{
    ui->full->hide();
    ui->colsefull->show();
    ui->left_widget->hide();
    ui->right_widget->hide();
    ui->monitor_bottom->hide();
}

void Corvane::on_colsefull_clicked()
{
    ui->full->show();
    ui->colsefull->hide();
    ui->left_widget->show();
    ui->right_widget->show();
    ui->monitor_bottom->show();
}

void Corvane::on_switch_monitor_clicked(bool checked)
{
    ui->stackedWidget->setCurrentWidget(checked ? ui->page_meta : ui->page_video);
}
