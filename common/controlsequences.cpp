/*
 * Translates a click on an encoder, codec or decoder switch into an ordered list of device
 * commands, without sending anything itself. encoderPlan() hands the click to one of three
 * planners, which return the commands together with the box states to show. The caller sends the
 * lists in order and can judge each output with stepSucceeded(). The remaining functions build
 * recording file names and shorten decode source entries to the names shown.
 */
#include "controlsequences.h"

#include "deviceapi.h"

namespace ControlSequences {

namespace {

using DeviceApi::control;
namespace Action = DeviceApi::ControlAction;

constexpr int kHdmiEncode = 1;
constexpr int kHdmiDecode = 2;
// encodingChecks() reads the same two numbers back from the device's replies.
constexpr int kEncModeHX = 0;
constexpr int kEncModeHB = 1;

// eParam_NDIHXFormat: 1 HX2/H.264, 2 HX2/H.265, 3 HX3/H.264, 4 HX3/H.265.
int hxFormat(bool hx3, bool h264)
{
    return (hx3 ? 3 : 1) + (h264 ? 0 : 1);
}

// The tail every HX start shares: format, video port to encoding, HX mode, encoder on.
QList<QStringList> hxStart(const QString &ip, int format)
{
    // Switching the encoder on comes last, after its format, port and mode have been sent.
    return { DeviceApi::setNDIHXFormat(ip, format), DeviceApi::setHDMIMode(ip, kHdmiEncode),
        DeviceApi::setNDIEncMode(ip, kEncModeHX), control(ip, Action::hxenc_on) };
}

EncoderPlan hbPlan(const QString &ip, bool checked, const EncoderBoxes &boxes)
{
    EncoderPlan plan;
    plan.boxes = boxes;
    plan.revertClicked = true;
    if (!checked) {
        plan.commands << control(ip, Action::ndienc_off);
        return plan;
    }
    plan.boxes.hx2 = plan.boxes.hx3 = false;
    // Tests the boxes as clicked, not plan.boxes, whose HX boxes were cleared just above; testing
    // those would never stop a running HX encoder.
    if (boxes.hx2 || boxes.hx3)
        plan.commands << control(ip, Action::hxenc_off);
    plan.commands << DeviceApi::setHDMIMode(ip, kHdmiEncode) << DeviceApi::setNDIEncMode(ip, kEncModeHB)
                  << control(ip, Action::ndienc_on);
    return plan;
}

EncoderPlan hxPlan(const QString &ip, bool hx3, bool checked, const EncoderBoxes &boxes)
{
    EncoderPlan plan;
    plan.boxes = boxes;
    plan.revertClicked = true;
    if (!checked) {
        plan.commands << control(ip, Action::hxenc_off);
        return plan;
    }
    // The clicked box is already checked in boxes, so only the other HX box tells whether an HX
    // encoder was running before the click.
    const bool otherHx = hx3 ? boxes.hx2 : boxes.hx3;
    plan.boxes.hb = false;
    (hx3 ? plan.boxes.hx2 : plan.boxes.hx3) = false;
    if (boxes.hb)
        plan.commands << control(ip, Action::ndienc_off);
    if (otherHx)
        plan.commands << control(ip, Action::hxenc_off);
    // Clicking HX3 while HX2 and H.265 are on gives hxenc_off, then format 4, the encode port, HX
    // mode and hxenc_on.
    plan.commands << hxStart(ip, hxFormat(hx3, boxes.h264));
    return plan;
}

EncoderPlan codecPlan(const QString &ip, bool h264, bool checked, const EncoderBoxes &boxes, int storedFormat)
{
    EncoderPlan plan;
    plan.boxes = boxes;
    // Only the codec being checked leads to commands. revertClicked keeps its default of false in
    // this planner, unlike in the two box planners.
    if (!checked)
        return plan;
    if (boxes.hx2 || boxes.hx3) {
        // A running HX encoder is stopped and started again with the new format. The codec comes
        // from the clicked button, not from boxes.h264, and HX2 wins should both boxes be set.
        plan.commands << control(ip, Action::hxenc_off) << hxStart(ip, hxFormat(!boxes.hx2, h264));
        return plan;
    }
    // No HX encoder running: the stored format only changes codec, within its HX generation.
    int format = 0;
    // The two codecs of a generation are neighbours: H.264 turns 4 into 3 and 2 into 1, H.265 goes
    // the other way.
    if (h264 && (storedFormat == 2 || storedFormat == 4))
        format = storedFormat - 1;
    else if (!h264 && (storedFormat == 1 || storedFormat == 3))
        format = storedFormat + 1;
    // Still 0 when the stored format already has this codec or is unknown; nothing is sent then.
    if (format)
        plan.commands << DeviceApi::setNDIHXFormat(ip, format);
    return plan;
}

} // namespace

EncoderPlan encoderPlan(const QString &ip, Switch clicked, bool checked, const EncoderBoxes &boxes, int storedFormat)
{
    switch (clicked) {
    case Switch::HB:
        return hbPlan(ip, checked, boxes);
    case Switch::HX2:
        return hxPlan(ip, false, checked, boxes);
    case Switch::HX3:
        return hxPlan(ip, true, checked, boxes);
    case Switch::H264:
        return codecPlan(ip, true, checked, boxes, storedFormat);
    case Switch::H265:
        return codecPlan(ip, false, checked, boxes, storedFormat);
    }
    return EncoderPlan();
}

QList<QStringList> decodeOnCommands(const QString &ip, const QString &source, bool encoding)
{
    QList<QStringList> commands;
    // With encoding on, the port changes between hxenc_off and hxenc_on; the decoder is started
    // last.
    if (encoding)
        commands << control(ip, Action::hxenc_off);
    commands << DeviceApi::setHDMIMode(ip, kHdmiDecode);
    if (encoding)
        commands << control(ip, Action::hxenc_on);
    commands << DeviceApi::hxdecOn(ip, source);
    return commands;
}

QList<QStringList> decodeOffCommands(const QString &ip, bool encoding)
{
    // The port goes back to encoding before the decoder is stopped, and hxenc_on follows both.
    QList<QStringList> commands { DeviceApi::setHDMIMode(ip, kHdmiEncode), control(ip, Action::hxdec_off) };
    if (encoding)
        commands << control(ip, Action::hxenc_on);
    return commands;
}

bool stepSucceeded(const QString &output)
{
    return DeviceApi::containsSuccess(output);
}

QString recordingFileName(bool mp4, const QDateTime &now)
{
    return QStringLiteral("Corvane_Recode%1.%2")
        .arg(now.toString(QStringLiteral("yyyyMMddhhmmss")), mp4 ? QStringLiteral("mp4") : QStringLiteral("mov"));
}

QString decodeEntryName(const QString &entry)
{
    // The cut falls before the bracket, so the bracket is added again: "CAM (Out):x" is cut at 8
    // to "CAM (Out" and becomes "CAM (Out)".
    const int cut = entry.indexOf(QLatin1String("):"));
    return (cut < 0 ? entry : entry.left(cut)) + QLatin1Char(')');
}

QStringList decodeEntryNames(const QVariant &value)
{
    QStringList names;
    for (const QVariant &entry : value.toList())
        names << decodeEntryName(entry.toString());
    return names;
}

} // namespace ControlSequences
