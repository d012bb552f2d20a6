#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// Value rules of the device information panel and the configuration form: which parameters are
// read, how reply values map onto the form, what a save writes and whether it restarts the device.
// Kept free of widgets so that every rule can be checked on its own.
namespace ConfigValues {

// One fact of the information panel: the parameter and its untranslated title (context "Corvane").
struct InfoFact
{
    QString param;
    const char *title;
};

// The six facts in request order.
const QList<InfoFact> &infoFacts();
// Only these two are read from devices other than the selected one.
QStringList otherDeviceInfoParams();
// Untranslated title of a fact, nullptr when the parameter is not one of the six.
const char *infoTitle(const QString &param);
// The text shown for a fact ("eParam_DiskSpace" gets " MB").
QString infoContent(const QString &param, const QString &value);

// A configuration read's reply: the parameter it answers (empty for an empty or unreadable body) and its
// value. Values come as JSON strings, numbers or (for lists) arrays; lists and objects are kept as their
// compact JSON text so that the control area can read them back from the device's Item.
struct ParamReply
{
    QString param;
    QString value;
};
ParamReply paramReply(const QString &body);

// Parameters of a configuration read; the selected device's read also asks for the decode list.
QStringList configParams(bool withDecodeList);

// Spin box value (Mbit/s, 0..120) for a bit-rate reply in kbit/s.
int bitRateMbps(const QString &kbps);
// Value written for a spin box value in Mbit/s.
QString bitRateKbps(int mbps);

// Index of the quality button (quality_0..quality_4) or -1 for a value outside 0..4.
int qualityIndex(const QString &value);
// "baseline", "main" or "high" (any other value).
QString profileButton(const QString &value);
// "VBR", "CBR" or "CVBR" (any other value).
QString controlRateButton(const QString &value);
// 0 or 1 for the integer replies of eParam_DHCP and eParam_NDIHDR, -1 for anything else.
int binaryFlag(const QString &value);

// Check states of the encoding boxes HB/HX2/HX3 and the codec buttons H264/H265.
struct EncodingChecks
{
    bool valid = false; // both replies of one read have arrived
    bool hb = false;
    bool hx2 = false;
    bool hx3 = false;
    bool h264 = false; // else H265
};
EncodingChecks encodingChecks(const QString &encMode, const QString &hxFormat);

// What the form holds when the user presses save. Empty texts / -1 mean "no button checked".
struct SaveForm
{
    QString ndiName;
    int quality = -1;
    QString profile;
    QString controlRate;
    int gopLength = 0;
    int bitRateMbps = 0;
    bool dhcp = false;
    QString ipAddress;
    QString netMask;
    QString ntpServer;
    int hdr = -1; // 0 SDR, 1 HDR
};

using Entry = QPair<QString, QString>;
// The configuration writes of a save, in sending order (ascending parameter name), with the values
// as the device stores them; free texts are form-encoded later by the command builder.
QList<Entry> saveEntries(const SaveForm &form);

// True when a save may go out: with DHCP off both static fields must hold a dotted IPv4 address,
// otherwise the device would restart onto no usable address.
bool staticAddressUsable(bool dhcp, const QString &ipAddress, const QString &netMask);
bool isDottedIPv4(const QString &text);

enum class Restart { None, Reboot, Restart };
// Restart after a successful save, from the new values and those stored by the last read
// (an empty stored DHCP value counts as changed).
Restart restartRule(const QString &newDhcp, const QString &storedDhcp, const QString &newIp, const QString &storedIp,
    const QString &newMask, const QString &storedMask);

// "hh:mm:ss.zzz" of midnight plus the "record_ms" of a status message (absent or not a number: 0).
QString recordTimeText(const QVariant &recordMs);

} // namespace ConfigValues
