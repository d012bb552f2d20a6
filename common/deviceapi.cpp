/*
 * Turns device operations into URLs and curl argument lists, and reads success or a model name out
 * of the replies. A write goes from its builder through fill, which makes the body, to formPost
 * and arguments, where the command template is split into pieces before the values go in. Free
 * text is form-encoded before it enters a body. Nothing here keeps state or runs a command;
 * callers pass the lists on to curl.
 */
#include "deviceapi.h"

#include "jsonutil.h"

#include <QUrl>

namespace DeviceApi {

namespace {

// Endpoints; %1 is the device's IPv4 address as dotted text.
const QString kConfigEndpoint = QStringLiteral("http://%1:8081/config?");
const QString kControlEndpoint = QStringLiteral("http://%1:8081/control?");
const QString kUploadEndpoint = QStringLiteral("http://%1:8081/upload");
const QString kMediaEndpoint = QStringLiteral("http://%1:8081/media/%2");
const QString kDashboardPage = QStringLiteral("http://%1/cgi-bin/set-dashboard.cgi");
const QString kStreamSocket = QStringLiteral("ws://%1:8001");
const QString kMediaSocket = QStringLiteral("ws://%1:8002");

// Query of a configuration read, appended to the configuration endpoint (which keeps its "?").
const QString kConfigGetQuery = QStringLiteral("action=get&param_name=%1");

// Form bodies. %1 of an action body is the action name.
const QString kConfigSetBody = QStringLiteral("action=set&param_name=%1&value=%2");
const QString kActionBody = QStringLiteral("action=%1");
// The single quotes are part of the value sent to the device. They do not group anything here,
// since splitCommandLine treats only double quotes as special.
const QString kHxdecOnBody = QStringLiteral("action=%1&ndi_name='%2'");
const QString kStreamPushBody = QStringLiteral("action=%1&stream_url='%2'");
const QString kStreamSrtBody = QStringLiteral("action=%1&srt_mode=listener&srt_port=%2&stream_id='%3'");
const QString kFileNameBody = QStringLiteral("action=%1&file_name=%2");

// Command lines: %1 the body or the local file, %2 the URL, %3 the total time (the stall time of a
// download), %4 the connect time-out, in seconds. Every command has a time limit: without one a
// device that dropped off holds a command for the kernel's retries (about two minutes), and a hung
// one for ever.
const QString kFormPostCommand = QStringLiteral("curl --connect-timeout %4 --max-time %3 -d \"%1\" -X POST %2");
const QString kUploadCommand
    = QStringLiteral("curl --connect-timeout %4 --max-time %3 -X POST -F \"ota_file=@%1\" %2");
// A download's size is not known beforehand: it stops when nothing arrives for a while instead.
const QString kMediaDownloadCommand
    = QStringLiteral("curl --connect-timeout %4 --speed-limit 1 --speed-time %3 -v0 -o \"%1\" %2");

// Contains the plain success text as well, so containsSuccess accepts both replies, while
// isSuccess rejects "set success" and isSetSuccess rejects "success".
const QString kSetSuccess = QStringLiteral("set success");
const QString kSuccess = QStringLiteral("success");

const QString kMirelModel = QStringLiteral("MIREL");

// Pairs a table cell looked for in the dashboard page with the model name to show. The tags are
// part of the marker, so the name elsewhere in the page's text does not match.
struct ModelMarker
{
    QString marker;
    QString model;
};

// Searched in this order; the first found wins.
const ModelMarker kModelMarkers[] = {
    { QStringLiteral("<td>ATELIER</td>"), QStringLiteral("ATELIER·2") },
    { QStringLiteral("<td>RIVULET</td>"), QStringLiteral("RIVULET·2") },
    { QStringLiteral("<td>NDI Lumo</td>"), QStringLiteral("NDI® Lumo") },
};

// The tool's arguments of a command line: every piece but the program name.
QStringList arguments(const QString &literal, const QStringList &values)
{
    // The templates begin with the program name, which the process takes separately; removeFirst
    // needs at least that one piece.
    QStringList pieces = buildPieces(literal, values);
    pieces.removeFirst();
    return pieces;
}

QString seconds(int n)
{
    return QString::number(n);
}

QStringList formPost(const QString &body, const QString &url, int maxSeconds = kCommandSeconds)
{
    // The order of the values must follow the placeholders of the template: body, URL, total time,
    // connect time-out.
    return arguments(kFormPostCommand, { body, url, seconds(maxSeconds), seconds(kConnectSeconds) });
}

QStringList controlPost(const QString &ip, const QString &body, int maxSeconds = kCommandSeconds)
{
    return formPost(body, fill(kControlEndpoint, { ip }), maxSeconds);
}

} // namespace

QString mirelModel()
{
    return kMirelModel;
}

QString configReadUrl(const QString &ip, const QString &param)
{
    return fill(kConfigEndpoint, { ip }) + fill(kConfigGetQuery, { param });
}

QString dashboardUrl(const QString &ip)
{
    return fill(kDashboardPage, { ip });
}

QString mediaUrl(const QString &ip, const QString &fileName)
{
    // Encoding yields sequences such as "%20", which contain "%2"; they survive because fill does
    // not look into values it has inserted.
    return fill(kMediaEndpoint, { ip, pathSegment(fileName) });
}

QString streamSocketUrl(const QString &ip)
{
    return fill(kStreamSocket, { ip });
}

QString mediaSocketUrl(const QString &ip)
{
    return fill(kMediaSocket, { ip });
}

QStringList configWrite(const QString &param, const QString &value, const QString &ip)
{
    // Only the value is encoded, not the whole body, or the "&" and "=" that separate the fields
    // would be escaped too. The text "a&b" for eParam_NDIName gives
    // "action=set&param_name=eParam_NDIName&value=a%26b".
    return formPost(fill(kConfigSetBody, { param, formEncode(value) }), fill(kConfigEndpoint, { ip }));
}

QStringList setNDIHXFormat(const QString &ip, int format)
{
    return configWrite(Param::eParam_NDIHXFormat, QString::number(format), ip);
}

QStringList setNDIEncMode(const QString &ip, int mode)
{
    return configWrite(Param::eParam_NDIEncMode, QString::number(mode), ip);
}

QStringList setHDMIMode(const QString &ip, int mode)
{
    return configWrite(Param::eParam_HDMIMode, QString::number(mode), ip);
}

QStringList setDHCPOn(const QString &ip)
{
    return configWrite(Param::eParam_DHCP, QStringLiteral("1"), ip);
}

QStringList control(const QString &ip, const QString &action)
{
    // The update is answered once the device has checked the package it holds.
    return controlPost(ip, fill(kActionBody, { action }), action == ControlAction::ota ? kOtaSeconds : kCommandSeconds);
}

QStringList hxdecOn(const QString &ip, const QString &ndiSource)
{
    return controlPost(ip, fill(kHxdecOnBody, { ControlAction::hxdec_on, formEncode(ndiSource) }));
}

QStringList streamOnPush(const QString &ip, const QString &pushUrl)
{
    return controlPost(ip, fill(kStreamPushBody, { ControlAction::stream_on, formEncode(pushUrl) }));
}

QStringList streamOnSrtListener(const QString &ip, const QString &port, const QString &streamId)
{
    return controlPost(ip, fill(kStreamSrtBody, { ControlAction::stream_on, formEncode(port), formEncode(streamId) }));
}

QStringList recordOn(const QString &ip, const QString &fileName)
{
    return controlPost(ip, fill(kFileNameBody, { ControlAction::record_on, formEncode(fileName) }));
}

QStringList recordDel(const QString &recordingName, const QString &ip)
{
    return controlPost(ip, fill(kFileNameBody, { ControlAction::record_del, formEncode(recordingName) }));
}

// Rounds the transfer time up to whole seconds and counts a negative size as 0. 10 MiB needs 40 s
// at 256 KiB per second, so the limit is 15 + 40 = 55 s; a single byte gives 16 s. The cap of one
// day also keeps the result within int.
int uploadSeconds(qint64 bytes)
{
    const qint64 transfer = (qMax<qint64>(bytes, 0) + kUploadBytesPerSecond - 1) / kUploadBytesPerSecond;
    return int(qMin<qint64>(kCommandSeconds + transfer, 24 * 3600));
}

QStringList upload(const QString &localFile, const QString &ip, qint64 bytes)
{
    // curl reads "," and ";" in a file name as its own syntax unless the name is quoted.
    QString quoted = localFile;
    // Backslashes are doubled first; the other way round, those added before the quotes would be
    // doubled as well. The name a"b becomes a\"b.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    // The outer quotes arrive with the value, after the template has been split, so they reach
    // curl instead of being removed as grouping quotes.
    return arguments(kUploadCommand,
        { QLatin1Char('"') + quoted + QLatin1Char('"'), fill(kUploadEndpoint, { ip }), seconds(uploadSeconds(bytes)),
            seconds(kConnectSeconds) });
}

QStringList mediaDownload(const QString &localFile, const QString &ip, const QString &recordingName)
{
    // The third value is the stall time here, not a total: a long download may go on as long as
    // data keeps arriving.
    return arguments(kMediaDownloadCommand,
        { localFile, mediaUrl(ip, recordingName), seconds(kStallSeconds), seconds(kConnectSeconds) });
}

QString curlProgramName()
{
    return splitCommandLine(kFormPostCommand).constFirst();
}

QString commandLine(const QStringList &arguments)
{
    // Grouping quotes are not put back, so an argument with spaces cannot be told from several;
    // the text is for reading, not for splitting again.
    return (QStringList { curlProgramName() } + arguments).join(QLatin1Char(' '));
}

// inPiece tells an empty quoted piece from no piece at all, so runs of spaces add nothing while ""
// adds an empty string. The line -d "a b" "" gives three pieces: -d, a b and an empty one. Quotes
// may also open in the middle of a piece, and an unclosed one groups everything up to the end of
// the line.
QStringList splitCommandLine(const QString &line)
{
    QStringList pieces;
    QString piece;
    bool inPiece = false;
    bool quoted = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inPiece = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (inPiece)
                pieces << piece;
            piece.clear();
            inPiece = false;
        } else {
            piece += c;
            inPiece = true;
        }
    }
    if (inPiece)
        pieces << piece;
    return pieces;
}

// The scan runs over the template only, so "%1-%2" with the values "%2" and "b" gives "%2-b". A
// "%" without a digit, or with a number beyond the values, is copied as it stands. Just one digit
// is read: "%10" is the first value followed by "0".
QString fill(const QString &text, const QStringList &values)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            const int n = text.at(i + 1).digitValue();
            if (n >= 1 && n <= values.size()) {
                out += values.at(n - 1);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QStringList buildPieces(const QString &literal, const QStringList &values)
{
    // Splitting must come before filling: a space or double quote in a body or path would
    // otherwise cut the argument or vanish from it.
    QStringList pieces = splitCommandLine(literal);
    for (QString &piece : pieces)
        piece = fill(piece, values);
    return pieces;
}

// Works through the original characters once, so the "%" of an escape is not escaped again:
// "a=50%" becomes "a%3D50%25".
QString formEncode(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '%':
            out += QLatin1String("%25");
            break;
        case '&':
            out += QLatin1String("%26");
            break;
        case '=':
            out += QLatin1String("%3D");
            break;
        case '+':
            out += QLatin1String("%2B");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString pathSegment(const QString &name)
{
    // The encoded text is plain ASCII, so Latin-1 loses nothing. A slash is encoded too, which
    // keeps the name in one segment: "a/b c" becomes "a%2Fb%20c".
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString status(const QVariantMap &reply)
{
    // A reply without the key gives an empty string, which fails each of the success tests below.
    return reply.value(Key::status).toString();
}

bool isSetSuccess(const QVariantMap &reply)
{
    return status(reply) == kSetSuccess;
}

bool isSuccess(const QVariantMap &reply)
{
    return status(reply) == kSuccess;
}

bool containsSuccess(const QVariantMap &reply)
{
    return status(reply).contains(kSuccess);
}

bool isSetSuccess(const QString &output)
{
    return isSetSuccess(jsonToMap(output));
}

bool isSuccess(const QString &output)
{
    return isSuccess(jsonToMap(output));
}

bool containsSuccess(const QString &output)
{
    return containsSuccess(jsonToMap(output));
}

bool actionSucceeded(const QVariantMap &reply, const QString &action)
{
    // The action is compared as well, so a success reported for a different action is not taken as
    // the answer to this one.
    return reply.value(Key::action).toString() == action && isSuccess(reply);
}

QString modelFromDashboard(const QString &page)
{
    // Array order decides, not the position in the page: with both an ATELIER and a RIVULET cell
    // present, the result is the ATELIER model.
    for (const ModelMarker &m : kModelMarkers) {
        if (page.contains(m.marker))
            return m.model;
    }
    return QString();
}

} // namespace DeviceApi
