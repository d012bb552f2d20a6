#pragma once

#include <QImage>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

extern "C" {
struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
}

// One decoder per opened address: opens the input with FFmpeg, decodes its video stream, converts
// each frame to a 32-bit RGB image and paces the frames by their timestamps.
class FFmpegThread : public QThread
{
    Q_OBJECT
public:
    explicit FFmpegThread(QObject *parent = nullptr);
    ~FFmpegThread() override;

    // Frame counters of this decoder; the widget adds the painted and the superseded ones.
    quint64 framesDecoded() const { return m_decoded; }
    quint64 framesShown() const { return m_shown; }
    quint64 framesSuperseded() const { return m_superseded; }
    quint64 framesLate() const { return m_late; }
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
    bool emitFrame();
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
    // Size and pixel format the scaler was made for; a frame of another size remakes it.
    int m_swsWidth = 0;
    int m_swsHeight = 0;
    int m_swsFormat = -1;
    std::atomic_bool m_atEnd { false };
    std::atomic<quint64> m_decoded { 0 };
    std::atomic<quint64> m_shown { 0 };
    std::atomic<quint64> m_superseded { 0 };
    std::atomic<quint64> m_late { 0 };
    QMutex m_waitMutex;
    QWaitCondition m_wake;
};
