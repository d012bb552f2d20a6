/*
 * Carries out the controls that act on the selected device at once: encoder boxes, decoding,
 * sliders, live streaming and recording. Encoder, decoder and slider commands go through
 * execCurlWait(), which waits in a nested event loop, so their result is judged here. Streaming
 * and recording use execCurl() and return at once; for recording, the outcome comes back through
 * recordStarted() or recordStopped(). Each handler copies "deviceip" before it waits, since the
 * selection can change meanwhile. A recording's file name travels with the start command and then
 * rests on the device's Item until the stop succeeds.
 */
#include "corvane.h"
#include "ui_corvane.h"

#include <QDateTime>
#include <QTimer>

#include "controlsequences.h"
#include "deviceapi.h"
#include "item.h"
#include "messagebox.h"
#include "setui.h"

using ControlSequences::Switch;

namespace {
const char kSliderType[] = "slider_type";
// Also the property name that corvane_curl.cpp reads from the process as a literal, so both must
// change together.
const char kRecodeFileName[] = "recodefilename";

// Compared with what setui's exec() returns. Another value, such as the 0 of a rejected QDialog,
// sends no command.
enum SetuiResult { DecodeOn = 1, DecodeOff = 2, StreamOn = 3, StreamOff = 4 };

// Only a drag of the handle writes; the spin box, the keys, the groove and the configuration read do
// not. Each change restarts the timer, so a drag writes once, the value it rests on.
void armSliderWrite(const QSlider *slider, QTimer *timer, const QString &param)
{
    if (!slider->isSliderDown())
        return;
    // The three sliders share one timer, so this property tells R_timerSliderout() which of them
    // to read.
    timer->setProperty(kSliderType, param);
    timer->stop();
    timer->start();
}

// The first device of the MIREL group at `ip`: the one a recording's file name is kept on.
Item *mirelDevice(Item *root, const QString &ip)
{
    if (!root)
        return nullptr;
    for (Item *item : root->devices(DeviceApi::mirelModel())) {
        if (item->value("deviceip").toString() == ip)
            return item;
    }
    return nullptr;
}
} // namespace

void Corvane::showMessage(const QString &text)
{
    messageBox box(text, this);
    box.exec();
}

bool Corvane::runControlSequence(const QString &ip, const QList<QStringList> &commands)
{
    // Every step is sent even after a failed one; the device is left as close to the request as it gets.
    bool ok = true;
    // The call has to stand left of `&& ok`: reversed, the short circuit would skip the remaining
    // steps after a failure. With results failed, good, good, all three are sent and false is
    // returned. An empty list counts as success.
    for (const QStringList &command : commands)
        ok = ControlSequences::stepSucceeded(execCurlWait(ip, command)) && ok;
    return ok;
}

// Runs after the click has already changed the box. encoderPlan() turns that state into the
// commands and the boxes as they should look; the boxes are set first, then the commands run, and
// a failure may flip the clicked box back.
void Corvane::switchEncoder(int which, bool checked, const QString &failure)
{
    const Switch clicked = Switch(which);
    ControlSequences::EncoderBoxes boxes;
    boxes.hb = ui->HB->isChecked();
    boxes.hx2 = ui->HX2->isChecked();
    boxes.hx3 = ui->HX3->isChecked();
    boxes.h264 = ui->H264->isChecked();
    const QString ip = property("deviceip").toString();
    const ControlSequences::EncoderPlan plan = ControlSequences::encoderPlan(
        ip, clicked, checked, boxes, property(DeviceApi::Param::eParam_NDIHXFormat.toUtf8().constData()).toInt());
    // setChecked() does not emit clicked(), so this does not start another sequence.
    ui->HB->setChecked(plan.boxes.hb);
    ui->HX2->setChecked(plan.boxes.hx2);
    ui->HX3->setChecked(plan.boxes.hx3);
    if (runControlSequence(ip, plan.commands))
        return;
    // The steps wait in event loops, where another device may have been selected: its boxes stay.
    if (plan.revertClicked && property("deviceip").toString() == ip) {
        QAbstractButton *box = clicked == Switch::HB ? static_cast<QAbstractButton *>(ui->HB)
            : clicked == Switch::HX2                 ? ui->HX2
                                                     : ui->HX3;
        box->setChecked(!box->isChecked());
    }
    showMessage(failure);
}

void Corvane::on_HB_clicked(bool checked)
{
    switchEncoder(int(Switch::HB), checked, tr("控制 HB 失败,请重试!"));
}

void Corvane::on_HX2_clicked(bool checked)
{
    switchEncoder(int(Switch::HX2), checked, tr("控制 HX2 失败,请重试!"));
}

void Corvane::on_HX3_clicked(bool checked)
{
    switchEncoder(int(Switch::HX3), checked, tr("控制 HX3 失败,请重试!"));
}

// Only the button that becomes checked sends the codec change, as in the H265 slot.
void Corvane::on_H264_clicked(bool checked)
{
    if (checked)
        switchEncoder(int(Switch::H264), checked, tr("控制 H264 失败,请重试!"));
}

void Corvane::on_H265_clicked(bool checked)
{
    if (checked)
        switchEncoder(int(Switch::H265), checked, tr("控制 %1 失败,请重试!").arg(QStringLiteral("H265")));
}

void Corvane::on_pushButton_hxdec_on_clicked()
{
    const QString ip = property("deviceip").toString();
    if (!listedDevice(ip)) {
        showMessage(tr("请您在设备列表中选择要操作的设备!"));
        return;
    }
    auto *dialog = new setui(0, nullptr);
    dialog->setProperty("deviceip", ip);
    // Started before exec(), because that call returns only when the dialog closes.
    dialog->on_dec_refresh_clicked();
    const int result = dialog->exec();
    const QString name = dialog->decodeName();
    dialog->deleteLater();

    const bool encoding = ui->HB->isChecked() || ui->HX2->isChecked() || ui->HX3->isChecked();
    QString verb;
    QString source;
    QList<QStringList> commands;
    if (result == DecodeOn) {
        if (name.isEmpty())
            return;
        verb = tr("开启");
        source = name;
        commands = ControlSequences::decodeOnCommands(ip, name, encoding);
    } else if (result == DecodeOff) {
        verb = tr("关闭");
        commands = ControlSequences::decodeOffCommands(ip, encoding);
    } else {
        return;
    }
    // `source` stays empty when decoding is switched off. Untranslated, a source named CAM1 gives
    // 开启解码成功CAM1, and switching off gives 关闭解码成功.
    if (runControlSequence(ip, commands))
        showMessage(verb + tr("解码成功") + source);
    else
        showMessage(verb + tr("解码失败%1,请重试!").arg(source));
}

void Corvane::on_eParam_SDIVolumeSlider_valueChanged(int)
{
    armSliderWrite(ui->eParam_SDIVolumeSlider, sliderTimer, DeviceApi::Param::eParam_SDIVolume);
}

void Corvane::on_eParam_LineinVolumeSlider_valueChanged(int)
{
    armSliderWrite(ui->eParam_LineinVolumeSlider, sliderTimer, DeviceApi::Param::eParam_LineinVolume);
}

void Corvane::on_eParam_LineinDelaySlider_valueChanged(int)
{
    armSliderWrite(ui->eParam_LineinDelaySlider, sliderTimer, DeviceApi::Param::eParam_LineinDelay);
}

// Writes the slider named by the timer's property; the delay slider is the default when neither
// volume matches. The value is read now, not when the timer was armed: a drag through 10 and 35
// that rests on 42 sends 42.
void Corvane::R_timerSliderout()
{
    const QString type = sliderTimer->property(kSliderType).toString();
    QSlider *slider = ui->eParam_LineinDelaySlider;
    QLabel *label = ui->label_eParam_LineinDelay;
    if (type == DeviceApi::Param::eParam_SDIVolume) {
        slider = ui->eParam_SDIVolumeSlider;
        label = ui->label_eParam_SDIVolume;
    } else if (type == DeviceApi::Param::eParam_LineinVolume) {
        slider = ui->eParam_LineinVolumeSlider;
        label = ui->label_eParam_LineinVolume;
    }
    const QString ip = property("deviceip").toString();
    const QString output = execCurlWait(ip, DeviceApi::configWrite(type, QString::number(slider->value()), ip));
    if (!ControlSequences::stepSucceeded(output))
        showMessage(tr("控制 %1 失败,请重试!").arg(label->text()));
}

void Corvane::on_pushButton_live_on_clicked()
{
    const QString ip = property("deviceip").toString();
    if (!listedDevice(ip)) {
        showMessage(tr("请您在设备列表中选择要操作的设备!"));
        return;
    }
    auto *dialog = new setui(1, nullptr);
    dialog->setProperty("deviceip", ip);
    const int result = dialog->exec();
    const QString streamUrl = dialog->streamUrl();
    // The SRT port chooses the mode: left empty, the push command is sent with streamUrl; with
    // 9000, the listener command is sent with that port and streamUrl is passed along.
    // R_readyReadStandardOutput() reports the outcome.
    const QString srtPort = dialog->srtPort();
    dialog->deleteLater();

    // The builders form-encode the typed address and stream ID.
    if (result == StreamOn && srtPort.isEmpty())
        execCurl(ip, DeviceApi::streamOnPush(ip, streamUrl), QVariantMap());
    else if (result == StreamOn)
        execCurl(ip, DeviceApi::streamOnSrtListener(ip, srtPort, streamUrl), QVariantMap());
    else if (result == StreamOff)
        execCurl(ip, DeviceApi::control(ip, DeviceApi::ControlAction::stream_off), QVariantMap());
}

void Corvane::on_recode_clicked(bool checked)
{
    const QString ip = property("deviceip").toString();
    if (!listedDevice(ip)) {
        ui->recode->setChecked(false);
        showMessage(tr("请您在设备列表中选择要操作的设备!"));
        return;
    }
    if (checked) {
        const QString fileName
            = ControlSequences::recordingFileName(ui->recodemp4->isChecked(), QDateTime::currentDateTime());
        // execCurl() copies this map onto the process. The reply handler takes the address and
        // file name from there, and handleCurlStopped() needs the action when no reply came at
        // all.
        execCurl(ip, DeviceApi::recordOn(ip, fileName),
            { { QString::fromLatin1(kRecodeFileName), fileName }, { QStringLiteral("deviceip"), ip },
                { QStringLiteral("action"), DeviceApi::ControlAction::record_on } });
    } else {
        execCurl(ip, DeviceApi::control(ip, DeviceApi::ControlAction::record_off),
            { { QStringLiteral("deviceip"), ip }, { QStringLiteral("action"), DeviceApi::ControlAction::record_off } });
    }
}

void Corvane::recordStarted(QString deviceIp, QString fileName, bool success)
{
    // The name is kept also when the start failed: a later stop still names what the device may hold.
    if (Item *item = mirelDevice(ui->listView->rootItem(), deviceIp))
        item->setValue(kRecodeFileName, fileName);
    ui->recode->setChecked(success);
}

void Corvane::recordStopped(QString deviceIp, bool success)
{
    if (!success) {
        // The box was cleared by the click, but the recording is taken to be still running.
        ui->recode->setChecked(true);
        showMessage(tr("停止录制失败,请重试."));
        return;
    }
    ui->recode->setChecked(false);
    QString fileName;
    if (Item *item = mirelDevice(ui->listView->rootItem(), deviceIp)) {
        // Taken off the Item once used, so a later stop cannot offer this file again.
        fileName = item->value(kRecodeFileName).toString();
        item->setValue(kRecodeFileName, QString());
    }
    requestRecordList();
    messageBox box(tr("录制完成,是否现在查看 [%1]").arg(fileName), this);
    if (box.exec() == 1)
        playRecordedFile(deviceIp, fileName);
}
