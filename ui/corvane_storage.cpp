#include "corvane.h"
#include "ui_corvane.h"

#include <QFileDialog>
#include <QStandardPaths>

#include "deviceapi.h"
#include "ffmpegwidget.h"
#include "filekinds.h"
#include "item.h"
#include "jsonutil.h"
#include "listwidget.h"
#include "magic_http.h"
#include "messagebox.h"
#include "recordname.h"

namespace {

QString lastPictureFolder()
{
    const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QString() : pictures.last();
}

} // namespace

QVector<Item *> Corvane::shownRecordings() const
{
    QVector<Item *> out;
    for (int i = 0; i < ui->storageWidget->count(); ++i) {
        if (Item *item = ListWidget::itemOf(ui->storageWidget->item(i)))
            out << item;
    }
    return out;
}

void Corvane::requestRecordList()
{
    Magic_Http::instance()->get(DeviceApi::RequestType::getDeviceRecordList,
        DeviceApi::configReadUrl(property("deviceip").toString(), DeviceApi::Param::eParam_RecordList), false);
}

namespace {

// A recording plays when its title occurs in the playing address; titles are percent-encoded in
// media addresses, so either form counts.
bool playsIn(const QString &url, const Item *item)
{
    const QString title = item->value("title").toString();
    return !url.isEmpty() && (url.contains(title) || url.contains(DeviceApi::pathSegment(title)));
}

} // namespace

void Corvane::handleRecordListReply(QString ip, QString body)
{
    if (body.isEmpty())
        return;
    // A list read again while a recording plays keeps its play mark.
    const QString playingUrl = ui->video_play->isChecked() ? ui->decodeaddress->text() : QString();
    const QVariantList names = jsonToMap(body).value(DeviceApi::Key::value).toList();
    ListWidget *list = ui->storageWidget;
    const QVector<Item *> old = shownRecordings();
    list->blockSignals(true);
    list->clear();
    list->blockSignals(false);
    for (Item *item : old)
        item->releaseRecord();

    list->setUpdatesEnabled(false);
    for (const QVariant &value : names) {
        const QString name = value.toString();
        // Only video files are recordings; a name must also be a file name to be played or saved.
        if (!FileKinds::isVideo(name) || RecordName::fileName(name).isEmpty())
            continue;
        auto *item = new Item;
        item->setValue("title", name);
        item->setValue("filename", name);
        item->setValue("filepath", name);
        item->setValue("deviceip", ip);
        item->setValue("isdir", false);
        item->setValue("ispaly", playsIn(playingUrl, item));
        auto *entry = new QListWidgetItem(name);
        entry->setToolTip(name);
        ListWidget::attach(entry, item);
        // The entries alone give the order: the root's address-ordered insertion scans every child,
        // which made a list of 10,000 recordings take 20 s.
        list->addItem(entry);
    }
    list->setUpdatesEnabled(true);
}

void Corvane::playRecording(Item *item)
{
    ui->video_widget->close();
    ui->video_widget->open(DeviceApi::mediaUrl(item->value("deviceip").toString(), item->value("title").toString()));
}

void Corvane::toggleRecording(Item *item)
{
    if (!item)
        return;
    if (item->value("ispaly").toBool())
        ui->video_widget->close();
    else
        playRecording(item);
}

void Corvane::playRecordedFile(const QString &ip, const QString &fileName)
{
    // Searched from the last shown to the first.
    const QVector<Item *> recordings = shownRecordings();
    for (auto it = recordings.crbegin(); it != recordings.crend(); ++it) {
        const Item *item = *it;
        const QString title = item->value("title").toString();
        if (!title.contains(fileName))
            continue;
        ui->video_widget->close();
        ui->video_widget->open(DeviceApi::mediaUrl(ip, title));
        break;
    }
    ui->storageWidget->doItemsLayout();
}

void Corvane::playDroppedFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        ui->video_widget->close();
        ui->video_widget->open(path);
        return;
    }
}

void Corvane::on_video_play_clicked(bool checked)
{
    if (!checked) {
        ui->video_widget->close();
        return;
    }
    for (QListWidgetItem *entry : ui->storageWidget->selectedItems()) {
        if (Item *item = ListWidget::itemOf(entry)) {
            playRecording(item);
            ui->storageWidget->doItemsLayout();
            return;
        }
    }
    ui->video_play->setChecked(false);
    showMessage(tr("请您在存储区域中选择要播放的内容!"));
}

void Corvane::stepRecording(int direction)
{
    const QVector<Item *> recordings = shownRecordings();
    for (int row = 0; row < recordings.size(); ++row) {
        if (!recordings.at(row)->value("ispaly").toBool())
            continue;
        Item *target = recordings.value(row + direction);
        if (!target) {
            showMessage(direction > 0 ? tr("已经是最后一个了") : tr("已经第一个了"));
            return;
        }
        playRecording(target);
        return;
    }
}

void Corvane::on_video_after_clicked()
{
    stepRecording(1);
}

void Corvane::on_video_front_clicked()
{
    stepRecording(-1);
}

void Corvane::R_playstatus(int s, QString url)
{
    const QVector<Item *> recordings = shownRecordings();
    if (s == 1) {
        ui->video_play->setChecked(true);
        ui->decodeaddress->setText(url);
        for (Item *item : recordings)
            item->setValue("ispaly", playsIn(url, item));
    } else {
        for (Item *item : recordings)
            item->setValue("ispaly", false);
        ui->video_play->setChecked(false);
        ui->decodeaddress->clear();
    }
    ui->storageWidget->doItemsLayout();
    if (s == 0)
        showMessage(tr("播放地址%1异常!").arg(url));
}

void Corvane::R_download(QList<QListWidgetItem *> items)
{
    QFileDialog dialog(this, tr("请您选择保存的位置"), lastPictureFolder());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setLabelText(QFileDialog::Accept, tr("选择目录"));
    dialog.setLabelText(QFileDialog::Reject, tr("取消"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The folder the user picked; the dialog's current folder when none was picked in it.
    const QStringList picked = dialog.selectedFiles();
    const QString folder
        = (picked.isEmpty() ? dialog.directory().absolutePath() : picked.constFirst()) + QLatin1Char('/');
    for (QListWidgetItem *entry : items) {
        if (Item *item = ListWidget::itemOf(entry))
            item->downloadRecord(folder);
    }
}

void Corvane::R_delete(QList<QListWidgetItem *> items)
{
    if (!items.isEmpty()) {
        messageBox box(tr("确认要删除这些录制文件吗?"), this);
        if (box.exec() != 1)
            return;
    }
    ListWidget *list = ui->storageWidget;
    list->blockSignals(true);
    for (QListWidgetItem *entry : items) {
        Item *item = ListWidget::itemOf(entry);
        if (!item || item->value("ispaly").toBool())
            continue;
        ++m_pendingDeletes;
        connect(item, &Item::S_recordCommandEnded, this, [this](QString exectype, bool) {
            // The list is read again once the last delete has ended: it shows what the device holds.
            if (exectype == QLatin1String("record_del") && --m_pendingDeletes == 0)
                requestRecordList();
        });
        item->deleteRecord();
        delete list->takeItem(list->row(entry));
        item->releaseRecord();
    }
    list->blockSignals(false);
    list->doItemsLayout();
}
