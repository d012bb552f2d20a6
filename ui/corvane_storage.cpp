#include "corvane.h"
#include "ui_corvane.h"

#include <QFileDialog>
#include <QHash>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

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

// A recording plays when the playing address is its media address, by its whole name: "aa.mp4"
// playing is no play of "a.mp4".
bool playsIn(const QString &url, const Item *item)
{
    return RecordName::playsAt(url, item->value("deviceip").toString(), item->value("title").toString());
}

// A recording as the user chose it: the device that listed it and its name. Entries and Items do not
// outlive a new list, and a list may come in during any nested event loop.
using RecordKey = QPair<QString, QString>;
using ShownRecording = QPair<QListWidgetItem *, Item *>;

RecordKey recordKey(const Item *item)
{
    return { item->value("deviceip").toString(), item->value("title").toString() };
}

QList<RecordKey> recordKeys(const QList<QListWidgetItem *> &entries)
{
    QList<RecordKey> keys;
    for (const QListWidgetItem *entry : entries) {
        if (const Item *item = ListWidget::itemOf(entry))
            keys.append(recordKey(item));
    }
    return keys;
}

// The shown entries of the chosen recordings, in the order of the keys; a name listed twice is taken
// once per key. Valid until the next turn of an event loop.
QVector<ShownRecording> chosenRecordings(const ListWidget *list, const QList<RecordKey> &keys)
{
    QHash<RecordKey, QList<ShownRecording>> shown;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *entry = list->item(i);
        if (Item *item = ListWidget::itemOf(entry))
            shown[recordKey(item)].append({ entry, item });
    }
    QVector<ShownRecording> found;
    for (const RecordKey &key : keys) {
        const auto it = shown.find(key);
        if (it != shown.end() && !it->isEmpty())
            found.append(it->takeFirst());
    }
    return found;
}

} // namespace

void Corvane::handleRecordListReply(QString ip, QString body)
{
    // A late list of a device selected before must not stand under the current one's title.
    if (body.isEmpty() || ip != property("deviceip").toString())
        return;
    const QVariantList names = jsonToMap(body).value(DeviceApi::Key::value).toList();
    ListWidget *list = ui->storageWidget;
    const QVector<Item *> old = shownRecordings();
    list->blockSignals(true);
    list->clear();
    list->blockSignals(false);
    for (Item *item : old)
        item->releaseRecord();

    fillRecordList(ip, names, 0, ++m_recordListFill);
}

void Corvane::fillRecordList(QString ip, QVariantList names, int from, quint64 fill)
{
    if (fill != m_recordListFill)
        return;
    // An Item costs some microseconds: 10,000 of them at once held the window for some 80 ms, so a long
    // list is filled a slice per turn, each slice laid out and painted as it comes.
    constexpr int kSlice = 2000;
    ListWidget *list = ui->storageWidget;
    const int to = std::min<int>(names.size(), from + kSlice);
    // A list read again while a recording plays keeps its play mark.
    const QString playingUrl = ui->video_play->isChecked() ? ui->decodeaddress->text() : QString();
    list->setUpdatesEnabled(false);
    for (int i = from; i < to; ++i) {
        const QString name = names.at(i).toString();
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
    if (to < names.size()) {
        QTimer::singleShot(0, this, [this, ip, names, to, fill] { fillRecordList(ip, names, to, fill); });
    }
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
        // The whole name of that device's recording: an empty name is none.
        if (fileName.isEmpty() || title != fileName || item->value("deviceip").toString() != ip)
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
    const QList<RecordKey> chosen = recordKeys(items);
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
    // Looked up again: the list may have been read again while the dialog was open. A failing start
    // shows a message, during which a new list may free the others.
    QList<QPointer<Item>> targets;
    for (const auto &shown : chosenRecordings(ui->storageWidget, chosen))
        targets.append(shown.second);
    for (const QPointer<Item> &item : targets) {
        if (item)
            item->downloadRecord(folder);
    }
}

void Corvane::R_delete(QList<QListWidgetItem *> items)
{
    const QList<RecordKey> chosen = recordKeys(items);
    if (!items.isEmpty()) {
        messageBox box(tr("确认要删除这些录制文件吗?"), this);
        box.makeCancelDefault();
        if (box.exec() != 1)
            return;
    }
    // Looked up again after the question, and out of the list before any command starts: a command
    // that fails to start shows a message, during which a new list may come in.
    ListWidget *list = ui->storageWidget;
    QList<QPointer<Item>> deleting;
    list->blockSignals(true);
    for (const auto &shown : chosenRecordings(ui->storageWidget, chosen)) {
        if (shown.second->value("ispaly").toBool())
            continue;
        delete list->takeItem(list->row(shown.first));
        deleting.append(shown.second);
    }
    list->blockSignals(false);
    list->doItemsLayout();
    for (const QPointer<Item> &item : deleting) {
        if (!item)
            continue;
        ++m_pendingDeletes;
        connect(item, &Item::S_recordCommandEnded, this, [this](QString exectype, bool) {
            // The list is read again once the last delete has ended: it shows what the device holds.
            if (exectype == QLatin1String("record_del") && --m_pendingDeletes == 0)
                requestRecordList();
        });
        item->deleteRecord();
        item->releaseRecord();
    }
}
