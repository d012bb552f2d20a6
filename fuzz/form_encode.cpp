// Free-text values typed by the user or taken from a device (NDI names, stream addresses, recording
// names) put into curl command lines: each comes back unchanged from a standard form decoder, and
// none becomes an argument of its own.
#include "deviceapi.h"
#include "formcodec.h"
#include "fuzzsupport.h"

#include <QUrl>

using namespace DeviceApi;

namespace {
const QString kIp = QStringLiteral("10.77.0.2");

// A form post: the two time limits, then ["-d", body, "-X", "POST", url]; the body's fields decoded.
FormCodec::Fields post(const QStringList &timed, const QString &endpoint)
{
    FUZZ_CHECK(timed.size() == 9 && timed.at(0) == QLatin1String("--connect-timeout")
        && timed.at(2) == QLatin1String("--max-time"));
    const QStringList args = timed.mid(4);
    FUZZ_CHECK(args.size() == 5);
    FUZZ_CHECK(
        args.at(0) == QLatin1String("-d") && args.at(2) == QLatin1String("-X") && args.at(3) == QLatin1String("POST"));
    FUZZ_CHECK(args.at(1).startsWith(QLatin1String("action=")));
    FUZZ_CHECK(args.at(4) == QStringLiteral("http://%1:8081/%2?").arg(kIp, endpoint));
    return FormCodec::decode(args.at(1).toUtf8());
}

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> f = Fuzz::fields(data, size, 2);
    const QString text = QString::fromUtf8(f.at(0));
    const QString other = QString::fromUtf8(f.at(1));

    FUZZ_CHECK(FormCodec::value(FormCodec::decode("v=" + formEncode(text).toUtf8()), QStringLiteral("v")) == text);

    FormCodec::Fields fields = post(configWrite(Param::eParam_NDIName, text, kIp), QStringLiteral("config"));
    FUZZ_CHECK(fields.size() == 3 && FormCodec::value(fields, QStringLiteral("value")) == text);
    FUZZ_CHECK(FormCodec::value(fields, QStringLiteral("param_name")) == Param::eParam_NDIName);

    fields = post(hxdecOn(kIp, text), QStringLiteral("control"));
    FUZZ_CHECK(fields.size() == 2 && FormCodec::value(fields, QStringLiteral("ndi_name")) == quoted(text));
    fields = post(streamOnPush(kIp, text), QStringLiteral("control"));
    FUZZ_CHECK(fields.size() == 2 && FormCodec::value(fields, QStringLiteral("stream_url")) == quoted(text));
    fields = post(streamOnSrtListener(kIp, text, other), QStringLiteral("control"));
    FUZZ_CHECK(fields.size() == 4 && FormCodec::value(fields, QStringLiteral("srt_port")) == text);
    FUZZ_CHECK(FormCodec::value(fields, QStringLiteral("stream_id")) == quoted(other));
    FUZZ_CHECK(FormCodec::value(fields, QStringLiteral("srt_mode")) == QLatin1String("listener"));
    fields = post(recordOn(kIp, text), QStringLiteral("control"));
    FUZZ_CHECK(fields.size() == 2 && FormCodec::value(fields, QStringLiteral("file_name")) == text);
    fields = post(recordDel(text, kIp), QStringLiteral("control"));
    FUZZ_CHECK(fields.size() == 2 && FormCodec::value(fields, QStringLiteral("file_name")) == text);
    FUZZ_CHECK(FormCodec::value(fields, QStringLiteral("action")) == ControlAction::record_del);

    // A recording name is one path segment of the media address.
    const QString url = mediaUrl(kIp, text);
    FUZZ_CHECK(url.startsWith(QStringLiteral("http://%1:8081/media/").arg(kIp)));
    const QString segment = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    FUZZ_CHECK(url.size() - segment.size() == QStringLiteral("http://%1:8081/media/").arg(kIp).size());
    FUZZ_CHECK(QUrl::fromPercentEncoding(segment.toLatin1()) == text);

    const QStringList download = mediaDownload(other, kIp, text);
    FUZZ_CHECK(download.mid(6) == (QStringList { QStringLiteral("-v0"), QStringLiteral("-o"), other, url }));
    const QStringList upload = DeviceApi::upload(other, kIp, 1);
    FUZZ_CHECK(upload.size() == 9);
    // The path is quoted for curl: what curl reads back between the quotes is the path itself.
    const QString field = upload.at(7);
    const QString head = QStringLiteral("ota_file=@\"");
    FUZZ_CHECK(field.startsWith(head) && field.endsWith(QLatin1Char('"')) && field.size() > head.size());
    QString unquoted;
    bool escaped = false;
    for (const QChar c : field.mid(head.size(), field.size() - head.size() - 1)) {
        if (!escaped && c == QLatin1Char('\\')) {
            escaped = true;
            continue;
        }
        FUZZ_CHECK(escaped || c != QLatin1Char('"')); // no quote ends the name early
        unquoted += c;
        escaped = false;
    }
    FUZZ_CHECK(!escaped && unquoted == other);
    return 0;
}
