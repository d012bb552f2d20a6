#pragma once

#include <QImage>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <memory>

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
}

// One decoder per opened address: opens the input with FFmpeg, decodes its video stream, turns and
// deinterlaces it where the stream asks for it, converts each frame to a 32-bit RGB image and paces
// the frames by their timestamps.
class FFmpegThread : public QThread
{
    Q_OBJECT
public:
    explicit FFmpegThread(QObject *parent = nullptr);
    ~FFmpegThread() override;

    // At most this many images of one decoder are alive at once (on their way to the GUI thread or
    // held by it); a frame beyond them is dropped unconverted.
    static constexpr int kMaxFramesInFlight = 3;
    // A network input that delivers nothing for this long while playing ends with status 0.
    static constexpr qint64 kStallLimitUs = 5000000;

    // Frame counters of this decoder (decoded: dropped ones included); the widget adds the painted and
    // the superseded ones.
    quint64 framesDecoded() const { return m_decoded; }
    quint64 framesShown() const { return m_shown; }
    quint64 framesSuperseded() const { return m_superseded; }
    quint64 framesLate() const { return m_late; }
    quint64 framesDropped() const { return m_dropped; }
    quint64 framesDeinterlaced() const { return m_deinterlaced; }
    // Images sent and still alive now, and the most that were alive at any time.
    int framesInFlight() const { return *m_inFlight; }
    int framesInFlightPeak() const { return m_inFlightPeak; }
    void countShown() { ++m_shown; }
    void countSuperseded() { ++m_superseded; }
    // True once the input ended and the decoder idles on its last frame.
    bool atEnd() const { return m_atEnd; }
    QString address() const { return url; }
    // Sets `stopped` and wakes a paced sleep, an end-of-input wait or a blocked read at once.
    void requestStop();

    std::atomic_bool stopped { false };
    std::atomic_bool needInit { false };

signals:
    void receiveImage(QImage image);
    void playstatus(int s, QString url);

public slots:
    void setUrl(QString url);
    bool init();
    void free();
    void play();
    void stop();
    void pause() { }
    void next() { }

protected:
    void run() override;
    // Holds a frame back until its time (timestamp in the stream's time base) on the decoder's clock.
    virtual void pace(qint64 timestamp, int timeBaseNum, int timeBaseDen);
    // Waits up to `micros` (forever when negative); false when a stop ended the wait.
    bool idle(qint64 micros);

private:
    void deliver(AVFrame *decoded, int timeBaseNum, int timeBaseDen);
    void drainFilters();
    void show(AVFrame *picture, qint64 timestamp, int timeBaseNum, int timeBaseDen);
    bool emitFrame(const AVFrame *picture);
    bool makeFilters(const AVFrame *decoded, int timeBaseNum, int timeBaseDen, bool deinterlace);
    void freeFilters();
    // Clears a network read error so that the next read tries again; true when there was one.
    bool retryNetwork();
    bool stalled() const;
    static int interruptCallback(void *opaque);

    int videoWidth = 0;
    int videoHeight = 0;
    int videoStreamIndex = -1;
    int audioStreamIndex = -1;
    QString url;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVFormatContext *formatCtx = nullptr;
    AVCodecContext *videoCodecCtx = nullptr;
    AVCodecContext *audioCodecCtx = nullptr;
    SwsContext *swsCtx = nullptr;
    AVDictionary *options = nullptr;
    const AVCodec *videoDecoder = nullptr;
    const AVCodec *audioDecoder = nullptr;

    qint64 m_startTime = 0;
    bool m_network = false;
    // The end of the input is the end of the media (a file, a recording); else a live source ended.
    bool m_endIsFinal = true;
    // Since when a network input has delivered no packet (0: not waiting).
    std::atomic<qint64> m_silentSince { 0 };
    // Clockwise display rotation of the stream, a multiple of 90 degrees.
    int m_rotation = 0;
    // Deinterlacing and rotation; made for the first frame that needs them.
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_source = nullptr;
    AVFilterContext *m_sink = nullptr;
    AVFrame *m_filtered = nullptr;
    bool m_graphDeinterlaces = false;
    bool m_filtersFailed = false;
    int m_graphWidth = 0;
    int m_graphHeight = 0;
    int m_graphFormat = -1;
    // Size and pixel format the scaler was made for; a frame of another size remakes it.
    int m_swsWidth = 0;
    int m_swsHeight = 0;
    int m_swsFormat = -1;
    std::atomic_bool m_atEnd { false };
    std::atomic<quint64> m_decoded { 0 };
    std::atomic<quint64> m_shown { 0 };
    std::atomic<quint64> m_superseded { 0 };
    std::atomic<quint64> m_late { 0 };
    std::atomic<quint64> m_dropped { 0 };
    std::atomic<quint64> m_deinterlaced { 0 };
    // Shared with every image sent: an image can outlive its decoder (the last frame stays shown).
    std::shared_ptr<std::atomic<int>> m_inFlight { std::make_shared<std::atomic<int>>(0) };
    std::atomic<int> m_inFlightPeak { 0 };
    QMutex m_waitMutex;
    QWaitCondition m_wake;
};
