/*
 * Asks which source to decode or where to stream, on one of two pages chosen at construction. The
 * confirming slots first store the answer in the members, then close the dialog with done(), whose
 * code tells the caller which getters to read. Input that is missing brings up a message and
 * leaves the dialog open. The on_..._clicked and on_..._toggled slots are connected by name in
 * setupUi(), so renaming a slot or its widget silently breaks the connection.
 */
#include "setui.h"
#include "ui_setui.h"

#include <QHeaderView>

#include "controlsequences.h"
#include "deviceapi.h"
#include "jsonutil.h"
#include "magic_http.h"
#include "messagebox.h"

namespace {
// Nothing has to stay 0, the code QDialog itself returns when Escape or the window frame closes
// it.
enum Result { Nothing = 0, Decode = 1, StopDecode = 2, Stream = 3, StopStream = 4 };

// Blocks until the message is dismissed, which is why the box can live on the stack.
void tell(const QString &text, QWidget *parent)
{
    messageBox box(text, parent);
    box.exec();
}
} // namespace

setui::setui(int mode, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::setui)
{
    ui->setupUi(this);
    if (mode != 0) {
        ui->stackedWidget->setCurrentWidget(ui->page_2);
        ui->widget_stream_url->setCurrentIndex(1);
        ui->widget_stream_url->setPlaceholderText(QString());
        ui->widget_srt_port->setPlaceholderText(QString());
        // The casts give widgets of different classes one common type, as the list needs. The
        // hidden port field also tells on_oklive_clicked() that no listener is wanted.
        for (QWidget *w : { static_cast<QWidget *>(ui->closepushButton), static_cast<QWidget *>(ui->okpushButton),
                 static_cast<QWidget *>(ui->label), static_cast<QWidget *>(ui->label_3),
                 static_cast<QWidget *>(ui->widget_srt_port), static_cast<QWidget *>(ui->dec_refresh) })
            w->hide();
    } else {
        ui->stackedWidget->setCurrentWidget(ui->page);
        ui->Media_tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        ui->closelive->hide();
        ui->oklive->hide();
    }
}

setui::~setui()
{
    delete ui;
}

void setui::on_okpushButton_clicked()
{
    const int row = ui->Media_tableWidget->currentRow();
    // currentRow() is -1 without a current cell, and item() is null for a cell never filled.
    if (row >= 0 && ui->Media_tableWidget->item(row, 0))
        m_decodeName = ui->Media_tableWidget->item(row, 0)->text();
    if (m_decodeName.isEmpty()) {
        tell(tr("请选择您要解码的源"), this);
        return;
    }
    done(Decode);
}

void setui::on_cancelpushButton_clicked()
{
    done(Nothing);
}

void setui::on_closepushButton_clicked()
{
    done(StopDecode);
}

void setui::on_oklive_clicked()
{
    m_streamUrl = ui->widget_stream_url->text();
    if (m_streamUrl.isEmpty()) {
        tell(tr("请输入正确的url"), this);
        return;
    }
    // The port is asked for only in the listener form; a port typed before switching away is not used.
    m_srtPort.clear();
    // isHidden() reads the field's own state, set by on_radioButton_Listener_toggled(), and not
    // whether the window is on screen.
    if (!ui->widget_srt_port->isHidden()) {
        m_srtPort = ui->widget_srt_port->text();
        if (m_srtPort.isEmpty()) {
            tell(tr("请输入正确的端口号"), this);
            return;
        }
    }
    done(Stream);
}

void setui::on_closelive_clicked()
{
    done(StopStream);
}

void setui::on_radioButton_Listener_toggled(bool checked)
{
    ui->widget_srt_port->setVisible(checked);
    ui->label->setVisible(checked);
    ui->label_3->setVisible(checked);
    ui->label_2->setVisible(!checked);
}

void setui::on_dec_refresh_clicked()
{
    const QString ip = property("deviceip").toString();
    const QString body = Magic_Http::instance()->get(
        DeviceApi::RequestType::refresh, DeviceApi::configReadUrl(ip, DeviceApi::Param::eParam_NDIDecodeList), true);
    // Names go into column 0, where on_okpushButton_clicked() reads them. The table takes
    // ownership of the new items.
    const QStringList names = ControlSequences::decodeEntryNames(jsonToMap(body).value(DeviceApi::Key::value));
    QTableWidget *table = ui->Media_tableWidget;
    table->clear();
    table->setRowCount(names.size());
    for (int row = 0; row < names.size(); ++row)
        table->setItem(row, 0, new QTableWidgetItem(names.at(row)));
}
