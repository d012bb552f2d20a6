#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Rules of the control area that need no window: which commands an encoder, codec or decoder switch
// sends and in what order, what a failed switch puts back, the recording file names and the decode
// source names. Commands are curl argument lists from DeviceApi.
namespace ControlSequences {

enum class Switch { HB, HX2, HX3, H264, H265 };

// The encoder check boxes and the codec choice as the window shows them.
struct EncoderBoxes
{
    bool hb = false;
    bool hx2 = false;
    bool hx3 = false;
    bool h264 = true;

    bool operator==(const EncoderBoxes &o) const
    {
        return hb == o.hb && hx2 == o.hx2 && hx3 == o.hx3 && h264 == o.h264;
    }
};

struct EncoderPlan
{
    EncoderBoxes boxes; // the boxes as the handler leaves them before anything is sent
    QList<QStringList> commands; // sent one after the other, all of them even after a failure
    bool revertClicked = false; // on failure the clicked box is set back to the opposite of its state
};

// `boxes` as they are right after the click (the clicked box already in its new state `checked`);
// `storedFormat` the eParam_NDIHXFormat last read from the device (0 when unknown).
EncoderPlan encoderPlan(const QString &ip, Switch clicked, bool checked, const EncoderBoxes &boxes, int storedFormat);

// HX decoding of `source` started; `encoding` when HB, HX2 or HX3 is on.
QList<QStringList> decodeOnCommands(const QString &ip, const QString &source, bool encoding);
// HX decoding stopped.
QList<QStringList> decodeOffCommands(const QString &ip, bool encoding);

// A step of a control sequence succeeded: its output is JSON whose "status" contains "success".
bool stepSucceeded(const QString &output);

// "Corvane_Recode<yyyyMMddhhmmss>.mp4" (or ".mov"), on a 24-hour clock.
QString recordingFileName(bool mp4, const QDateTime &now);

// The name a decode source is listed and chosen by: "NAME (SOURCE):ADDRESS" gives "NAME (SOURCE)";
// an entry without "):" gets ")" appended to its whole text.
QString decodeEntryName(const QString &entry);
// The names of the "value" list of an eParam_NDIDecodeList reply (anything else gives none).
QStringList decodeEntryNames(const QVariant &value);

} // namespace ControlSequences
