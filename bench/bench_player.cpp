// The stream player's costs, each beside a reference measured in the same run:
//  1. unpaced decode and convert of a 1080p H.264 clip (testsrc2, 20 s, 60 fps) through
//     FFmpegThread, in frames per second, against `ffmpeg -i clip -pix_fmt bgra -f null -`;
//  2. paced playing of the clip in the real widget: process CPU seconds per played second, GUI
//     thread time per painted frame, frames late, superseded and dropped, against
//     `ffplay -autoexit -an`;
//  3. CPU use in the 5 s after the end of the clip, the last frame on screen;
//  4. painting a 1080p frame fast and smooth at the sizes the widget chooses between;
//  5. time from a record-list reply with 10,000 names to the list painted.
// Run: scripts/bench player [SECONDS] (SECONDS: length of the clip, 20 by default).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include "corvane.h"
#include "ffmpegthread.h"
#include "ffmpegwidget.h"

namespace {

QTextStream out(stdout);

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The decoder without its pacing: every frame as soon as it is converted.
class UnpacedThread : public FFmpegThread
{
protected:
    void pace(qint64, int, int) override { }
};

// The real widget, with the time its paint events take on the GUI thread.
class TimedWidget : public FFmpegWidget
{
public:
    qint64 paintNs = 0;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QElapsedTimer t;
        t.start();
        FFmpegWidget::paintEvent(event);
        paintNs += t.nsecsElapsed();
        ++paints;
    }
};

bool run(const QString &program, const QStringList &args, int timeoutMs, double *wallSeconds = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    const bool ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (wallSeconds)
        *wallSeconds = t.nsecsElapsed() / 1e9;
    if (!ok)
        out << program << " failed\n";
    return ok;
}

// Runs the event loop, sleeping between events, until done() or the time-out (the waiting itself
// must not spend the CPU that is measured).
void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() >= timeoutMs)
            loop.quit();
    });
    tick.start(20);
    if (!done())
        loop.exec();
}

void unpacedDecode(const QString &clip, int frames)
{
    double reference = 0;
    if (!run("ffmpeg", { "-nostdin", "-loglevel", "error", "-i", clip, "-pix_fmt", "bgra", "-f", "null", "-" }, 300000,
            &reference))
        return;

    UnpacedThread decoder;
    std::atomic<int> received { 0 };
    // Taken on the decoder's thread and dropped there: only decoding and converting are measured.
    QObject::connect(
        &decoder, &FFmpegThread::receiveImage, &decoder, [&received](const QImage &) { ++received; },
        Qt::DirectConnection);
    decoder.setUrl(clip);
    QElapsedTimer t;
    t.start();
    decoder.play();
    waitFor([&] { return decoder.atEnd() || decoder.isFinished(); }, 300000);
    const double ours = t.nsecsElapsed() / 1e9;
    decoder.requestStop();
    decoder.wait();
    const double oursFps = received / ours;
    const double refFps = frames / reference;
    out << QStringLiteral("1. unpaced decode+convert of %1 frames 1080p60: FFmpegThread %2 fps (%3 frames), "
                          "ffmpeg -f null %4 fps; ratio %5 (goal >= 0.9)\n")
               .arg(frames)
               .arg(oursFps, 0, 'f', 1)
               .arg(received.load())
               .arg(refFps, 0, 'f', 1)
               .arg(oursFps / refFps, 0, 'f', 2);
    out.flush();
}

void pacedPlaying(const QString &clip, double seconds)
{
    TimedWidget widget;
    widget.setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    widget.resize(960, 540);
    widget.show();
    waitFor([&] { return widget.isVisible(); }, 5000);

    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    widget.open(clip);
    FFmpegThread *decoder = widget.decoder();
    waitFor([&] { return !decoder || decoder->atEnd(); }, int(seconds * 3000) + 30000);
    const double played = t.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    if (!decoder)
        return;
    const quint64 decoded = decoder->framesDecoded();
    const quint64 shown = decoder->framesShown();
    const quint64 superseded = decoder->framesSuperseded();
    const quint64 late = decoder->framesLate();
    const quint64 dropped = decoder->framesDropped();

    // 3. The last frame stays; the decoder must idle.
    const double idleBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer idle;
    idle.start();
    waitFor([] { return false; }, 5000);
    const double idleShare = (cpuSeconds(RUSAGE_SELF) - idleBefore) / (idle.nsecsElapsed() / 1e9);
    widget.close();

    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    double ffplayWall = 0;
    const bool ffplayOk = run("ffplay", { "-loglevel", "error", "-autoexit", "-an", "-x", "960", "-y", "540", clip },
        int(seconds * 3000) + 60000, &ffplayWall);
    const double ffplayCpu = cpuSeconds(RUSAGE_CHILDREN) - childBefore;

    out << QStringLiteral("2. paced playing in the widget (960x540): %1 s for %2 s of clip, CPU %3 s per played s; "
                          "GUI paint %4 ms per painted frame (%5 paints); frames decoded %6, shown %7, superseded %8, "
                          "late %9, dropped (%10 in flight at most) %11\n")
               .arg(played, 0, 'f', 2)
               .arg(seconds, 0, 'f', 0)
               .arg(cpu / played, 0, 'f', 3)
               .arg(widget.paints ? widget.paintNs / 1e6 / widget.paints : 0.0, 0, 'f', 2)
               .arg(widget.paints)
               .arg(decoded)
               .arg(shown)
               .arg(superseded)
               .arg(late)
               .arg(FFmpegThread::kMaxFramesInFlight)
               .arg(dropped);
    if (ffplayOk) {
        out << QStringLiteral("   ffplay -autoexit -an: %1 s, CPU %2 s per played s; CPU ratio %3 (goal <= 1.0)\n")
                   .arg(ffplayWall, 0, 'f', 2)
                   .arg(ffplayCpu / ffplayWall, 0, 'f', 3)
                   .arg((cpu / played) / (ffplayCpu / ffplayWall), 0, 'f', 2);
    }
    out << QStringLiteral("3. after the end, last frame shown: CPU %1 % of one core over 5 s (goal < 2 %)\n")
               .arg(idleShare * 100, 0, 'f', 2);
    out.flush();
}

void paintCosts()
{
    QImage frame(1920, 1080, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    QImage target(960, 540, QImage::Format_RGB32);
    auto cost = [&](const QSize &size, bool smooth) {
        QElapsedTimer t;
        t.start();
        const int n = 30;
        for (int i = 0; i < n; ++i) {
            QPainter p(&target);
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            p.drawImage(QRect(QPoint(0, 0), size), frame);
        }
        return t.nsecsElapsed() / 1e6 / n;
    };
    out << QStringLiteral("4. painting a 1080p frame: into 960x540 (half size, drawn fast) fast %1 ms, smooth %2 ms; "
                          "into 640x360 (below half, drawn smooth) fast %3 ms, smooth %4 ms\n")
               .arg(cost(QSize(960, 540), false), 0, 'f', 2)
               .arg(cost(QSize(960, 540), true), 0, 'f', 2)
               .arg(cost(QSize(640, 360), false), 0, 'f', 2)
               .arg(cost(QSize(640, 360), true), 0, 'f', 2);
    out.flush();
}

void recordListToPainted()
{
    Corvane window;
    window.show();
    waitFor([&] { return window.isVisible(); }, 5000);
    waitFor([] { return false; }, 300); // the deferred start-up
    auto *list = window.findChild<QListWidget *>(QStringLiteral("storageWidget"));
    window.findChild<QWidget *>(QStringLiteral("monitor_bottom"))->show();
    QStringList names;
    for (int i = 0; i < 10000; ++i)
        names << QStringLiteral("\"Corvane_Recode%1.%2\"").arg(20250101000000LL + i).arg(i % 2 ? "mp4" : "mov");
    const QString body = QStringLiteral("{\"param_name\":\"eParam_RecordList\",\"value\":[%1]}").arg(names.join(','));
    const QVariantMap reply { { "type", "getDeviceRecordList" }, { "id", "0" }, { "deviceip", "10.77.0.2" },
        { "body", body } };
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer t;
        t.start();
        window.R_finished(reply);
        const double handled = t.nsecsElapsed() / 1e6;
        // A long list comes in over some turns of the event loop.
        while (list->count() < 10000 && t.elapsed() < 30000)
            QCoreApplication::processEvents();
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        out << QStringLiteral("5. record list of 10,000 names to painted (%1): %2 ms (reply handled in %3 ms), "
                              "%4 tiles\n")
                   .arg(round ? "replacing the list" : "first list")
                   .arg(t.nsecsElapsed() / 1e6, 0, 'f', 1)
                   .arg(handled, 0, 'f', 1)
                   .arg(list->count());
    }
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());
    const int seconds = argc > 1 ? qMax(2, atoi(argv[1])) : 20;
    const QString clip = dir.filePath(QStringLiteral("clip1080p60.mp4"));
    out << "making the clip: testsrc2 1920x1080, 60 fps, " << seconds << " s\n";
    out.flush();
    if (!run("ffmpeg",
            { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("testsrc2=size=1920x1080:rate=60:duration=%1").arg(seconds), "-c:v", "libx264",
                "-preset", "veryfast", "-threads", "4", "-pix_fmt", "yuv420p", clip },
            600000))
        return 1;
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));
    unpacedDecode(clip, seconds * 60);
    pacedPlaying(clip, seconds);
    paintCosts();
    recordListToPainted();
    return 0;
}
