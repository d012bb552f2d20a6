#include <QtTest>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>

#include <signal.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "corvane.h"
#include "ffmpegthread.h"
#include "ffmpegwidget.h"
#include "modalsteps.h"
#include "testpaths.h"

namespace {

// CPU seconds (user and system) used by this process so far.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool isRed(const QColor &c)
{
    return c.red() > 180 && c.green() < 80 && c.blue() < 80;
}

bool isBlack(const QColor &c)
{
    return c.red() < 30 && c.green() < 30 && c.blue() < 30;
}

// A server that takes connections and then holds them: it answers nothing, or a reply head and the
// first part of a body, and then stays silent.
class StallingServer : public QTcpServer
{
public:
    QByteArray head;
    QByteArray body;

    StallingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                m_held << socket;
                if (head.isEmpty())
                    continue;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(head + body);
                });
            }
        });
    }

private:
    QList<QTcpSocket *> m_held;
};

// Share of the picture's pixels that sit between two rows both brighter or both darker than them by
// a clear step: the teeth of two fields of different times woven into one frame.
double combing(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    qint64 combed = 0;
    for (int y = 1; y + 1 < grey.height(); ++y) {
        const uchar *above = grey.constScanLine(y - 1);
        const uchar *row = grey.constScanLine(y);
        const uchar *below = grey.constScanLine(y + 1);
        for (int x = 0; x < grey.width(); ++x) {
            const int up = row[x] - above[x];
            const int down = row[x] - below[x];
            if (up * down > 0 && qAbs(up) > 24 && qAbs(down) > 24)
                ++combed;
        }
    }
    return double(combed) / (grey.width() * (grey.height() - 2));
}

bool isBlue(const QColor &c)
{
    return c.blue() > 180 && c.red() < 80 && c.green() < 80;
}

// The colour of the picture in each quadrant ('r' red, 'b' blue, '?' else), left to right, top to bottom.
QString quadrants(const QImage &image)
{
    QString out;
    for (const QPoint &p : { QPoint(image.width() / 4, image.height() / 4),
             QPoint(image.width() * 3 / 4, image.height() / 4), QPoint(image.width() / 4, image.height() * 3 / 4),
             QPoint(image.width() * 3 / 4, image.height() * 3 / 4) }) {
        const QColor c = image.pixelColor(p);
        out += isRed(c) ? QLatin1Char('r') : isBlue(c) ? QLatin1Char('b') : QLatin1Char('?');
    }
    return out;
}

// True once something listens on the loopback TCP port (read from the kernel's table, so that a
// server that takes one client only is not used up by the check).
bool listening(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A")
            return true;
    }
    return false;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// GStreamer's RTSP server (Debian's gir1.2-gst-rtsp-server-1.0) with a live MJPEG test picture.
const char kRtspServer[] = R"(
import sys, gi
gi.require_version('Gst', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import Gst, GstRtspServer, GLib
Gst.init(None)
server = GstRtspServer.RTSPServer.new()
server.set_address('127.0.0.1')
server.set_service(sys.argv[1])
factory = GstRtspServer.RTSPMediaFactory.new()
factory.set_launch('( videotestsrc is-live=true ! video/x-raw,format=I420,width=160,height=120,framerate=25/1'
                   ' ! jpegenc ! rtpjpegpay name=pay0 pt=26 )')
factory.set_shared(True)
server.get_mount_points().add_factory('/live', factory)
server.attach(None)
GLib.MainLoop().run()
)";

// A live source served by a real server that is not ours: ffmpeg's HTTP listen mode with an MPEG-TS
// made at its real pace, or GStreamer's RTSP server. It can be stopped, paused and resumed.
class LiveServer
{
public:
    ~LiveServer() { stop(); }

    bool start(const QString &scheme, quint16 port)
    {
        if (scheme == QLatin1String("http")) {
            url = QStringLiteral("http://127.0.0.1:%1/live.ts").arg(port);
            m_process.start(QStringLiteral("ffmpeg"),
                { "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc=s=160x120:r=25", "-c:v",
                    "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-pix_fmt", "yuv420p", "-f",
                    "mpegts", "-listen", "1", url });
        } else {
            url = QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port);
            // Debian's own interpreter: the gi bindings are its package.
            m_process.start(QStringLiteral("/usr/bin/python3"), { "-c", kRtspServer, QString::number(port) });
        }
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        return m_process.waitForStarted(10000) && QTest::qWaitFor([port] { return listening(port); }, 15000);
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill(); // a server that goes away, as a crash or a power cut would leave it
        m_process.waitForFinished(10000);
    }

    QString url;

private:
    QProcess m_process;
};

} // namespace

// The stream player with real media made by ffmpeg at test time, painted under the virtual display.
class tst_Player : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void localFilePlaysCentred_data();
    void localFilePlaysCentred();
    void endOfFileIdlesOnLastFrame();
    void undecodableAudioFailsAsAWhole();
    void unreachableAddressFails();
    void closeEndsStalledInput_data();
    void closeEndsStalledInput();
    void pauseStopsAndReports();
    void decodesAtFullSize_data();
    void decodesAtFullSize();
    void framesStayBoundedWhileGuiStalls();
    void displayRotationApplied_data();
    void displayRotationApplied();
    void interlacedFramesDeinterlaced();
    void silentLiveSourceReported_data();
    void silentLiveSourceReported();
    void windowReportsStoppedServerAndPlaysAgain();

private:
    QString makeClip(const QString &name, const QStringList &args);
    // The first frame of `clip` as ffmpeg itself shows it (turned as the stream asks), as a PNG.
    QImage referenceFrame(const QString &clip, const QStringList &filters = {});
    // Shows `widget` at `size` and plays `clip` in it to its end.
    bool playToEnd(FFmpegWidget &widget, const QSize &size, const QString &clip, QPointer<FFmpegThread> &decoder);

    QTemporaryDir m_dir;
    QString m_red;
    QString m_sonic;
    QString m_ts;
};

QString tst_Player::makeClip(const QString &name, const QStringList &args)
{
    const QString path = m_dir.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"), QStringList { "-nostdin", "-loglevel", "error", "-y" } + args + QStringList { path });
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return QString();
    }
    return path;
}

QImage tst_Player::referenceFrame(const QString &clip, const QStringList &filters)
{
    static int made = 0;
    const QString png = makeClip(QStringLiteral("reference%1.png").arg(++made),
        QStringList { "-i", clip } + filters + QStringList { "-frames:v", "1", "-update", "1" });
    return png.isEmpty() ? QImage() : QImage(png);
}

bool tst_Player::playToEnd(
    FFmpegWidget &widget, const QSize &size, const QString &clip, QPointer<FFmpegThread> &decoder)
{
    widget.resize(size);
    widget.show();
    widget.open(clip);
    decoder = widget.decoder();
    return decoder && QTest::qWaitFor([&] { return !decoder || decoder->atEnd(); }, 20000) && decoder
        && QTest::qWaitFor([&] { return !widget.currentImage().isNull(); }, 5000);
}

void tst_Player::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_red = makeClip(
        "red.mp4", { "-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p" });
    QVERIFY(!m_red.isEmpty());
    // Sonic audio is muxed by this FFmpeg build but not decoded by it (experimental decoder).
    m_sonic = makeClip("sonic.mkv",
        { "-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=1", "-f", "lavfi", "-i", "sine=d=1", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", "-c:a", "sonicls", "-strict", "-2" });
    QVERIFY(!m_sonic.isEmpty());
    m_ts = makeClip("clip.ts",
        { "-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mpegts" });
    QVERIFY(!m_ts.isEmpty());
}

void tst_Player::localFilePlaysCentred_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("inside");
    QTest::addColumn<QList<QPoint>>("bars");
    // 64x48 scaled by 1.25 into 320x60: 80x60 at x 120; by 0.9375 into 60x300: 60x45 at y 127.
    QTest::newRow("wide: bars left and right")
        << QSize(320, 60) << QPoint(160, 30) << QList<QPoint> { { 10, 30 }, { 115, 30 }, { 205, 30 }, { 310, 30 } };
    QTest::newRow("tall: bars above and below")
        << QSize(60, 300) << QPoint(30, 150) << QList<QPoint> { { 30, 10 }, { 30, 122 }, { 30, 177 }, { 30, 290 } };
}

void tst_Player::localFilePlaysCentred()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, inside);
    QFETCH(QList<QPoint>, bars);

    FFmpegWidget widget;
    widget.setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    widget.resize(size);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    widget.open(m_red);
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
    QCOMPARE(status.at(0).at(0).toInt(), 1);
    QCOMPARE(status.at(0).at(1).toString(), m_red);
    QTRY_VERIFY_WITH_TIMEOUT(!widget.currentImage().isNull(), 10000);
    QCOMPARE(widget.currentImage().size(), QSize(64, 48));

    const QImage shot = widget.grab().toImage();
    QVERIFY2(isRed(shot.pixelColor(inside)), qPrintable(shot.pixelColor(inside).name()));
    for (const QPoint &p : bars)
        QVERIFY2(isBlack(shot.pixelColor(p)),
            qPrintable(QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(shot.pixelColor(p).name())));
    widget.close();
}

void tst_Player::endOfFileIdlesOnLastFrame()
{
    FFmpegWidget widget;
    widget.resize(128, 96);
    widget.show();
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    widget.open(m_red);
    QPointer<FFmpegThread> decoder = widget.decoder();
    QVERIFY(decoder);
    QTRY_VERIFY_WITH_TIMEOUT(decoder->atEnd(), 15000);
    // Every frame of the clip was converted, the ones the decoder held at the end included.
    QCOMPARE(decoder->framesDecoded(), quint64(25));

    const double before = processCpuSeconds();
    QTest::qWait(1000);
    const double used = processCpuSeconds() - before;
    QVERIFY2(used < 0.3, qPrintable(QStringLiteral("%1 s of CPU in 1 s at the end of the input").arg(used)));
    // The last frame stays, the decoder still runs, and nothing but the start was reported.
    QVERIFY(!widget.currentImage().isNull());
    QVERIFY(decoder && decoder->isRunning());
    QCOMPARE(status.size(), 1);

    widget.close();
    QTRY_VERIFY_WITH_TIMEOUT(!decoder, 2000); // destroyed once its thread has finished
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(1).at(0).toInt(), 2);
    QTRY_VERIFY(widget.currentImage().isNull());
}

void tst_Player::undecodableAudioFailsAsAWhole()
{
    FFmpegWidget widget;
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    QPointer<FFmpegThread> decoder;
    widget.open(m_sonic);
    decoder = widget.decoder();
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
    QCOMPARE(status.at(0).at(0).toInt(), 0);
    QCOMPARE(status.at(0).at(1).toString(), m_sonic);
    QTRY_VERIFY_WITH_TIMEOUT(!decoder, 2000);
    QVERIFY(widget.currentImage().isNull());
}

void tst_Player::unreachableAddressFails()
{
    FFmpegWidget widget;
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nothing listens there now: the connection is refused
    const QString url = QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port);
    widget.open(url);
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
    QCOMPARE(status.at(0).at(0).toInt(), 0);
    QCOMPARE(status.at(0).at(1).toString(), url);
}

void tst_Player::closeEndsStalledInput_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("readStall"); // the open succeeds, then the data stops
    QTest::newRow("rtsp open") << "rtsp" << false;
    QTest::newRow("http open") << "http" << false;
    QTest::newRow("http read") << "http" << true;
}

void tst_Player::closeEndsStalledInput()
{
    QFETCH(QString, scheme);
    QFETCH(bool, readStall);
    StallingServer server;
    if (readStall) {
        QFile ts(m_ts);
        QVERIFY(ts.open(QIODevice::ReadOnly));
        const QByteArray bytes = ts.readAll();
        server.head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n";
        server.body = bytes.left(bytes.size() / 2);
    }
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("%1://127.0.0.1:%2/clip.ts").arg(scheme).arg(server.serverPort());

    FFmpegWidget widget;
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    widget.open(url);
    QPointer<FFmpegThread> decoder = widget.decoder();
    if (readStall) {
        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
        QCOMPARE(status.at(0).at(0).toInt(), 1);
        // Part of the clip is played at its pace, then the read waits for data that never comes
        // (the input's own time-out, 3 s, has not passed yet when the frames stop).
        QTRY_VERIFY_WITH_TIMEOUT(decoder && decoder->framesDecoded() >= 10, 10000);
        quint64 seen = 0;
        for (int i = 0; i < 10 && decoder && decoder->framesDecoded() != seen; ++i) {
            seen = decoder->framesDecoded();
            QTest::qWait(500);
        }
    } else {
        QTest::qWait(300);
        QCOMPARE(status.size(), 0); // still opening
    }
    QVERIFY(decoder && decoder->isRunning());
    QElapsedTimer timer;
    timer.start();
    widget.close();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // The input's own time-out is 3 s; the stop ends the blocked call at once.
    QTRY_VERIFY_WITH_TIMEOUT(!decoder, 1500);
    QVERIFY(status.size() >= 1);
    QCOMPARE(status.last().at(0).toInt(), 2);
}

void tst_Player::pauseStopsAndReports()
{
    FFmpegWidget widget;
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    widget.open(m_ts);
    QPointer<FFmpegThread> decoder = widget.decoder();
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!widget.currentImage().isNull(), 10000);
    widget.pause();
    QTRY_COMPARE(status.size(), 2);
    QCOMPARE(status.at(1).at(0).toInt(), 2);
    // Paused: the decoder ends on its own, the picture stays.
    QTRY_VERIFY_WITH_TIMEOUT(!decoder, 2000);
    QVERIFY(!widget.currentImage().isNull());
    QVERIFY(!widget.decoder());
}

void tst_Player::decodesAtFullSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("codecId");
    // Decoders that can decode at a reduced size (max_lowres > 0), in the containers they come in.
    QTest::newRow("MJPEG in .mov") << "mjpeg.mov"
                                   << "mjpeg" << int(AV_CODEC_ID_MJPEG);
    QTest::newRow("MPEG-2 in .mpg") << "mpeg2.mpg"
                                    << "mpeg2video" << int(AV_CODEC_ID_MPEG2VIDEO);
    QTest::newRow("MPEG-4 Part 2 in .mp4") << "mpeg4.mp4"
                                           << "mpeg4" << int(AV_CODEC_ID_MPEG4);
}

void tst_Player::decodesAtFullSize()
{
    QFETCH(QString, file);
    QFETCH(QString, codec);
    QFETCH(int, codecId);
    const AVCodec *decoder = avcodec_find_decoder(AVCodecID(codecId));
    QVERIFY(decoder);
    QVERIFY2(decoder->max_lowres > 0, "the format must be one that can be decoded reduced");
    const QString clip = makeClip(file,
        { "-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=1", "-c:v", codec, "-q:v", "3", "-pix_fmt",
            codec == "mjpeg" ? "yuvj420p" : "yuv420p" });
    QVERIFY(!clip.isEmpty());

    FFmpegWidget widget;
    QPointer<FFmpegThread> player;
    QVERIFY(playToEnd(widget, QSize(320, 240), clip, player));
    QCOMPARE(widget.currentImage().size(), QSize(320, 240));
    QVERIFY(isRed(widget.currentImage().pixelColor(160, 120)));
    widget.close();
}

void tst_Player::framesStayBoundedWhileGuiStalls()
{
    FFmpegWidget widget;
    widget.resize(128, 96);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.open(m_ts);
    QPointer<FFmpegThread> decoder = widget.decoder();
    QVERIFY(decoder);
    QTRY_VERIFY_WITH_TIMEOUT(decoder && decoder->framesShown() > 0, 10000);

    // The GUI thread stops handling events (as in a long paint or a blocking call) while the clip
    // plays on: frames beyond the few in flight are dropped, not piled up.
    QElapsedTimer stall;
    stall.start();
    while (decoder->framesDropped() < 10 && stall.elapsed() < 10000)
        QThread::msleep(5);
    QVERIFY2(decoder->framesDropped() >= 10, qPrintable(QString::number(decoder->framesDropped())));
    QVERIFY(decoder->framesInFlight() <= FFmpegThread::kMaxFramesInFlight);
    QVERIFY2(decoder->framesInFlightPeak() <= FFmpegThread::kMaxFramesInFlight,
        qPrintable(QString::number(decoder->framesInFlightPeak())));

    // Back to normal: every decoded frame was painted, superseded or dropped.
    QTRY_VERIFY_WITH_TIMEOUT(decoder && decoder->atEnd(), 15000);
    QTRY_COMPARE(
        decoder->framesShown() + decoder->framesSuperseded() + decoder->framesDropped(), decoder->framesDecoded());
    QCOMPARE(decoder->framesDecoded(), quint64(100));
    QVERIFY(decoder->framesInFlightPeak() <= FFmpegThread::kMaxFramesInFlight);
    widget.close();
    // The last image is released with the picture: nothing stays in flight.
    QTRY_VERIFY(widget.currentImage().isNull());
    QTRY_VERIFY(!decoder);
}

void tst_Player::displayRotationApplied_data()
{
    QTest::addColumn<QString>("rotate"); // the clip's rotation tag, which this ffmpeg turns into a display
                                         // matrix of that many degrees counterclockwise
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QString>("layout"); // where the blue quadrant is shown
    QTest::newRow("none") << "" << QSize(64, 48) << "brrr";
    QTest::newRow("90") << "90" << QSize(48, 64) << "rrbr";
    QTest::newRow("180") << "180" << QSize(64, 48) << "rrrb";
    QTest::newRow("270") << "270" << QSize(48, 64) << "rbrr";
}

void tst_Player::displayRotationApplied()
{
    QFETCH(QString, rotate);
    QFETCH(QSize, shown);
    QFETCH(QString, layout);
    // Red with a blue top left quadrant, as a phone would record it: the tag on a copy of the stream.
    const QString plain = makeClip("unturned.mp4",
        { "-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=1,drawbox=x=0:y=0:w=32:h=24:color=blue:t=fill", "-c:v",
            "libx264", "-pix_fmt", "yuv420p" });
    QVERIFY(!plain.isEmpty());
    const QString clip = rotate.isEmpty()
        ? plain
        : makeClip("turned" + rotate + ".mp4", { "-i", plain, "-c", "copy", "-metadata:s:v", "rotate=" + rotate });
    QVERIFY(!clip.isEmpty());
    const QImage reference = referenceFrame(clip);
    QCOMPARE(reference.size(), shown);
    QCOMPARE(quadrants(reference), layout);

    FFmpegWidget widget;
    QPointer<FFmpegThread> decoder;
    QVERIFY(playToEnd(widget, QSize(128, 128), clip, decoder));
    QCOMPARE(widget.currentImage().size(), shown);
    QCOMPARE(quadrants(widget.currentImage()), layout);
    QCOMPARE(decoder->framesDecoded(), quint64(25));
    QCOMPARE(decoder->framesDeinterlaced(), quint64(0));
    widget.close();
}

void tst_Player::interlacedFramesDeinterlaced()
{
    // A picture scrolling sideways at 50 pictures a second, woven into 25 interlaced frames, top field
    // first.
    const QString clip = makeClip("interlaced.mpg",
        { "-f", "lavfi", "-i", "testsrc=s=320x240:r=50:d=2,scroll=h=0.03", "-vf", "tinterlace=mode=interleave_top",
            "-flags", "+ildct+ilme", "-top", "1", "-c:v", "mpeg2video", "-q:v", "2" });
    QVERIFY(!clip.isEmpty());
    // The last frame as decoded, without deinterlacing: combed.
    const QImage woven = referenceFrame(clip, { "-vf", "select=eq(n\\,49)" });
    QVERIFY(!woven.isNull());
    const double wovenCombing = combing(woven);

    FFmpegWidget widget;
    QPointer<FFmpegThread> decoder;
    QVERIFY(playToEnd(widget, QSize(320, 240), clip, decoder));
    QCOMPARE(widget.currentImage().size(), QSize(320, 240));
    // Every frame went through the deinterlacer, the last one (held for its neighbour) included.
    QCOMPARE(decoder->framesDecoded(), quint64(50));
    QCOMPARE(decoder->framesDeinterlaced(), quint64(50));
    const double shownCombing = combing(widget.currentImage());
    qInfo("combed pixels: woven %.4f, shown %.4f", wovenCombing, shownCombing);
    QVERIFY2(wovenCombing > 0.02, "the clip must show combing without deinterlacing");
    QVERIFY(shownCombing < wovenCombing / 5);
    widget.close();
}

void tst_Player::silentLiveSourceReported_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("fault");
    for (const char *scheme : { "http", "rtsp" }) {
        // The server goes away; it stops sending and stays so; it stops for less than the limit.
        for (const char *fault : { "stop", "freeze", "pause" })
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(scheme, fault))) << scheme << fault;
    }
}

void tst_Player::silentLiveSourceReported()
{
    QFETCH(QString, scheme);
    QFETCH(QString, fault);
    LiveServer server;
    QVERIFY(server.start(scheme, freePort()));

    FFmpegWidget widget;
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    widget.open(server.url);
    QPointer<FFmpegThread> decoder = widget.decoder();
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 15000);
    QCOMPARE(status.at(0).at(0).toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(decoder && decoder->framesDecoded() >= 10, 15000);

    if (fault == "pause") {
        // Longer than the input's own socket time-out (3 s), shorter than the limit.
        server.signal(SIGSTOP);
        QTest::qWait(int(FFmpegThread::kStallLimitUs / 1000) - 1500);
        const quint64 before = decoder ? decoder->framesDecoded() : 0;
        server.signal(SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(decoder && decoder->framesDecoded() >= before + 25, 15000);
        QCOMPARE(status.size(), 1);
        widget.close();
        return;
    }
    if (fault == "stop")
        server.stop();
    else
        server.signal(SIGSTOP);
    // Reported as the address's failure; the decoder ends and the player can open again.
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 2, 15000);
    QCOMPARE(status.at(1).at(0).toInt(), 0);
    QCOMPARE(status.at(1).at(1).toString(), server.url);
    QTRY_VERIFY_WITH_TIMEOUT(!decoder, 5000);
    QVERIFY(!decoder);
}

void tst_Player::windowReportsStoppedServerAndPlaysAgain()
{
    QTemporaryDir appdata;
    QVERIFY(TestPaths::useTemporaryAppData(appdata));
    Corvane window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *player = window.findChild<FFmpegWidget *>(QStringLiteral("video_widget"));
    auto *play = window.findChild<QAbstractButton *>(QStringLiteral("video_play"));
    auto *address = window.findChild<QLabel *>(QStringLiteral("decodeaddress"));
    QVERIFY(player && play && address);
    QSignalSpy status(player, &FFmpegWidget::playstatus);

    const quint16 port = freePort();
    auto server = std::make_unique<LiveServer>();
    QVERIFY(server->start(QStringLiteral("http"), port));
    const QString url = server->url;

    // The user plays the address from the player's menu, typed into its prompt.
    auto playFromMenu = [&] {
        ModalSteps steps;
        steps.add([&url](QWidget *prompt) {
            auto *editor = prompt->findChild<QTextEdit *>(QStringLiteral("contentEdit"));
            if (!editor)
                qFatal("no address field");
            editor->setFocus();
            QTest::keyClicks(editor, url);
            ModalSteps::click(prompt, "okpushButton");
        });
        QTimer::singleShot(200, player, [] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *a : menu->actions()) {
                    if (a->data().toInt() == 2) {
                        menu->setActiveAction(a);
                        QTest::keyClick(menu, Qt::Key_Return);
                    }
                }
            }
        });
        const QPoint at(20, 20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, player->mapToGlobal(at));
        QApplication::sendEvent(player, &event);
        return QTest::qWaitFor([&] { return steps.done(); }, 15000);
    };

    QVERIFY(playFromMenu());
    QTRY_VERIFY_WITH_TIMEOUT(play->isChecked(), 15000);
    QCOMPARE(address->text(), url);
    QTRY_VERIFY_WITH_TIMEOUT(player->decoder() && player->decoder()->framesDecoded() >= 10, 15000);

    // The server goes away while playing: the window says so and the button follows.
    ModalSteps answer;
    answer.add(ModalSteps::press("okpushButton"));
    server->stop();
    QTRY_VERIFY_WITH_TIMEOUT(answer.done(), 15000);
    QCOMPARE(answer.messages, QStringList { QStringLiteral("播放地址%1异常!").arg(url) });
    QVERIFY(!play->isChecked());
    QVERIFY(address->text().isEmpty());

    // Back again: the same address plays.
    server = std::make_unique<LiveServer>();
    QVERIFY(server->start(QStringLiteral("http"), port));
    const int before = status.size();
    QVERIFY(playFromMenu());
    QTRY_VERIFY_WITH_TIMEOUT(status.size() > before && status.last().at(0).toInt() == 1, 15000);
    QVERIFY(play->isChecked());
    QCOMPARE(address->text(), url);
    QTRY_VERIFY_WITH_TIMEOUT(player->decoder() && player->decoder()->framesDecoded() >= 10, 15000);
    player->close();
}

QTEST_MAIN(tst_Player)
#include "tst_player.moc"
