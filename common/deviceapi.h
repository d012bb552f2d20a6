#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The MIREL device interface as this program speaks it: endpoints, parameter names, control actions,
// command lines for curl, request types of the HTTP engine and the tests that decide success.
// Every literal of that interface lives here and in deviceapi.cpp, and nowhere else in the program.
namespace DeviceApi {

#define CORVANE_DEVICEAPI_NAME(name) inline const QString name = QStringLiteral(#name);

// Configuration parameters (read with configReadUrl, written with configWrite).
namespace Param {
CORVANE_DEVICEAPI_NAME(eParam_DeviceName)
CORVANE_DEVICEAPI_NAME(eParam_FirmVersion)
CORVANE_DEVICEAPI_NAME(eParam_HardVersion)
CORVANE_DEVICEAPI_NAME(eParam_SdkVersion)
CORVANE_DEVICEAPI_NAME(eParam_DiskSpace)
CORVANE_DEVICEAPI_NAME(eParam_MACAddress)
CORVANE_DEVICEAPI_NAME(eParam_RecordList)
CORVANE_DEVICEAPI_NAME(eParam_NDIDecodeList)
CORVANE_DEVICEAPI_NAME(eParam_NDIName)
CORVANE_DEVICEAPI_NAME(eParam_NDIEncMode)
CORVANE_DEVICEAPI_NAME(eParam_NDIHXFormat)
CORVANE_DEVICEAPI_NAME(eParam_HDMIMode)
CORVANE_DEVICEAPI_NAME(eParam_NDIHXQuality)
CORVANE_DEVICEAPI_NAME(eParam_HXEncProfile)
CORVANE_DEVICEAPI_NAME(eParam_HXControlRate)
CORVANE_DEVICEAPI_NAME(eParam_NDIHXGopLength)
CORVANE_DEVICEAPI_NAME(eParam_NDIHXBitRate)
CORVANE_DEVICEAPI_NAME(eParam_DHCP)
CORVANE_DEVICEAPI_NAME(eParam_IPAddress)
CORVANE_DEVICEAPI_NAME(eParam_NetMask)
CORVANE_DEVICEAPI_NAME(eParam_NTPServer)
CORVANE_DEVICEAPI_NAME(eParam_NDIHDR)
CORVANE_DEVICEAPI_NAME(eParam_SDIVolume)
CORVANE_DEVICEAPI_NAME(eParam_LineinVolume)
CORVANE_DEVICEAPI_NAME(eParam_LineinDelay)
} // namespace Param

// Control actions: the name in the body "action=<name>" and in the reply's "action".
namespace ControlAction {
CORVANE_DEVICEAPI_NAME(reboot)
CORVANE_DEVICEAPI_NAME(restart)
CORVANE_DEVICEAPI_NAME(ota)
CORVANE_DEVICEAPI_NAME(ndienc_on)
CORVANE_DEVICEAPI_NAME(ndienc_off)
CORVANE_DEVICEAPI_NAME(hxenc_on)
CORVANE_DEVICEAPI_NAME(hxenc_off)
CORVANE_DEVICEAPI_NAME(hxdec_on)
CORVANE_DEVICEAPI_NAME(hxdec_off)
CORVANE_DEVICEAPI_NAME(stream_on)
CORVANE_DEVICEAPI_NAME(stream_off)
CORVANE_DEVICEAPI_NAME(record_on)
CORVANE_DEVICEAPI_NAME(record_off)
CORVANE_DEVICEAPI_NAME(record_del)
} // namespace ControlAction

// Request types of the HTTP engine: the routing keys of the reply dispatcher.
namespace RequestType {
CORVANE_DEVICEAPI_NAME(findDevice)
CORVANE_DEVICEAPI_NAME(findDevice_webui)
CORVANE_DEVICEAPI_NAME(getDeviceinfo)
CORVANE_DEVICEAPI_NAME(getConfigDeviceinfo)
CORVANE_DEVICEAPI_NAME(saveConfig) // a prefix: "saveConfig" followed by the device's MAC address
CORVANE_DEVICEAPI_NAME(getDeviceRecordList)
CORVANE_DEVICEAPI_NAME(refresh)
CORVANE_DEVICEAPI_NAME(toupgrade)
CORVANE_DEVICEAPI_NAME(toupgrademirel)
} // namespace RequestType

// Keys of the devices' JSON replies.
namespace Key {
CORVANE_DEVICEAPI_NAME(param_name)
CORVANE_DEVICEAPI_NAME(value)
CORVANE_DEVICEAPI_NAME(status)
CORVANE_DEVICEAPI_NAME(action)
CORVANE_DEVICEAPI_NAME(pull_url)
CORVANE_DEVICEAPI_NAME(file_md5)
CORVANE_DEVICEAPI_NAME(record_ms) // running time of a recording, on the status channel
} // namespace Key

#undef CORVANE_DEVICEAPI_NAME

// The group name and model of devices that answer the configuration probe.
QString mirelModel();

// --- read URLs (HTTP engine) ---
QString configReadUrl(const QString &ip, const QString &param);
QString dashboardUrl(const QString &ip);
// The recording's name is percent-encoded as one path segment.
QString mediaUrl(const QString &ip, const QString &fileName);
QString streamSocketUrl(const QString &ip); // channel "Stream"
QString mediaSocketUrl(const QString &ip); // channel "Media"

// --- time limits of the curl commands, in seconds ---
// Connecting to a device on the local network takes milliseconds; one that is gone never answers.
constexpr int kConnectSeconds = 3;
// A configuration write or control action, answered by the device at once.
constexpr int kCommandSeconds = 15;
// The update command: the device checks the package it holds before it answers.
constexpr int kOtaSeconds = 60;
// An upload gets kCommandSeconds plus one second per this many bytes (2 Mbit/s).
constexpr qint64 kUploadBytesPerSecond = 256 * 1024;
// A download that receives nothing for this long is given up.
constexpr int kStallSeconds = 30;
// The total time of an upload of `bytes`.
int uploadSeconds(qint64 bytes);

// --- command lines for curl ---
// Each builder gives the tool's arguments (without the program name); a value always stays in its
// one argument. Free-text values are form-encoded by the builders: callers pass the text as typed.
QStringList configWrite(const QString &param, const QString &value, const QString &ip);
QStringList setNDIHXFormat(const QString &ip, int format); // 1..4
QStringList setNDIEncMode(const QString &ip, int mode); // 0 HX, 1 HB
QStringList setHDMIMode(const QString &ip, int mode); // 1 or 2
QStringList setDHCPOn(const QString &ip);
// Control actions without fields: reboot, restart, ota, ndienc_on/off, hxenc_on/off, hxdec_off,
// stream_off, record_off.
QStringList control(const QString &ip, const QString &action);
QStringList hxdecOn(const QString &ip, const QString &ndiSource);
QStringList streamOnPush(const QString &ip, const QString &pushUrl);
QStringList streamOnSrtListener(const QString &ip, const QString &port, const QString &streamId);
QStringList recordOn(const QString &ip, const QString &fileName);
QStringList recordDel(const QString &recordingName, const QString &ip);
QStringList upload(const QString &localFile, const QString &ip, qint64 bytes);
// Media download into `localFile` with curl's verbose and HTTP/1.0 flags.
QStringList mediaDownload(const QString &localFile, const QString &ip, const QString &recordingName);

// The program every command line starts with.
QString curlProgramName();
// The command line for logs: the program name and the arguments joined by single spaces.
QString commandLine(const QStringList &arguments);

// Pieces of a command line: split at spaces outside double quotes; a pair of double quotes groups
// one piece without being part of it ("" gives an empty piece).
QStringList splitCommandLine(const QString &line);
// Fills %1..%9 of `text` in one pass: a value is never searched for further placeholders.
QString fill(const QString &text, const QStringList &values);
// Splits `literal` and fills each piece on its own, so no value can split into further pieces.
QStringList buildPieces(const QString &literal, const QStringList &values);

// Form encoding of a free-text value: "%", "&", "=" and "+" escaped so that a standard form decoder
// gives back exactly the text; every other character is sent as it is.
QString formEncode(const QString &text);
// Percent-encoding of a name as one URL path segment.
QString pathSegment(const QString &name);

// --- success tests (on the parsed reply or on the raw output) ---
QString status(const QVariantMap &reply);
bool isSetSuccess(const QVariantMap &reply); // configuration write: "status" equals "set success"
bool isSuccess(const QVariantMap &reply); // "status" equals "success"
bool containsSuccess(const QVariantMap &reply); // "status" contains "success"
bool isSetSuccess(const QString &output);
bool isSuccess(const QString &output);
bool containsSuccess(const QString &output);
// An asynchronous control reply that answers `action` with "status" equal to "success".
bool actionSucceeded(const QVariantMap &reply, const QString &action);

// Model shown for a device from its dashboard page (the first marker found wins); empty for none.
QString modelFromDashboard(const QString &page);

} // namespace DeviceApi
