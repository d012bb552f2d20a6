#include "ffmpegthread.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QTime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace {

QMutex libraryMutex;
bool libraryReady = false;

void trace(const QString &text)
{
    qDebug().noquote() << QTime::currentTime().toString(QStringLiteral("HH:mm:ss zzz")) << text;
}

// A timestamp jump further ahead than this is a discontinuity, not a reason to freeze the picture.
constexpr qint64 kMaxPaceAheadUs = 2000000;
// A failed read that is not the end of the input is tried again after this pause.
constexpr qint64 kReadRetryUs = 10000;

} // namespace

FFmpegThread::FFmpegThread(QObject *parent)
    : QThread(parent)
    , url(QStringLiteral("rtsp://192.168.1.128:554/1"))
{
    setObjectName(QStringLiteral("FFmpegThread"));
    QMutexLocker locker(&libraryMutex);
    if (!libraryReady) {
        avformat_network_init();
        libraryReady = true;
        trace(QStringLiteral("init ffmpeg lib ok version: ") + QString::fromUtf8(av_version_info()));
    }
}

FFmpegThread::~FFmpegThread()
{
    if (isRunning()) {
        requestStop();
        wait();
    }
    free();
}

void FFmpegThread::setUrl(QString url)
{
    this->url = url;
}

void FFmpegThread::play()
{
    needInit = true;
    start();
}

void FFmpegThread::stop()
{
    requestStop();
    emit playstatus(2, url);
}

void FFmpegThread::requestStop()
{
    stopped = true;
    QMutexLocker locker(&m_waitMutex);
    m_wake.wakeAll();
}

int FFmpegThread::interruptCallback(void *opaque)
{
    // A stop ends a blocked open or read of a dead network source at once.
    return static_cast<FFmpegThread *>(opaque)->stopped ? 1 : 0;
}

bool FFmpegThread::idle(qint64 micros)
{
    QMutexLocker locker(&m_waitMutex);
    if (stopped)
        return false;
    if (micros < 0)
        m_wake.wait(&m_waitMutex);
    else
        m_wake.wait(&m_waitMutex, QDeadlineTimer(micros / 1000 + (micros % 1000 ? 1 : 0), Qt::PreciseTimer));
    return !stopped;
}

bool FFmpegThread::init()
{
    av_dict_set(&options, "buffer_size", "8192000", 0);
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "timeout", "3000000", 0);
    av_dict_set(&options, "max_delay", "1000000", 0);
    av_dict_set(&options, "threads", "auto", 0);

    formatCtx = avformat_alloc_context();
    if (!formatCtx) {
        trace(QStringLiteral("open input error ") + url);
        return false;
    }
    formatCtx->interrupt_callback.callback = &FFmpegThread::interruptCallback;
    formatCtx->interrupt_callback.opaque = this;
    if (avformat_open_input(&formatCtx, url.toUtf8().constData(), nullptr, &options) < 0) {
        trace(QStringLiteral("open input error ") + url);
        return false;
    }
    av_dict_free(&options);
    m_network = !(formatCtx->iformat->flags & AVFMT_NOFILE) && url.contains(QLatin1String("://"))
        && !url.startsWith(QLatin1String("file:"));

    if (avformat_find_stream_info(formatCtx, nullptr) < 0) {
        trace(QStringLiteral("find stream info error"));
        return false;
    }
    videoStreamIndex = av_find_best_stream(formatCtx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoStreamIndex < 0) {
        trace(QStringLiteral("find video stream index error"));
        return false;
    }
    AVStream *video = formatCtx->streams[videoStreamIndex];
    videoDecoder = avcodec_find_decoder(video->codecpar->codec_id);
    if (!videoDecoder) {
        trace(QStringLiteral("video decoder not found"));
        return false;
    }
    // Streams carry parameters only; the decoder's context is ours to make and to free.
    videoCodecCtx = avcodec_alloc_context3(videoDecoder);
    if (!videoCodecCtx || avcodec_parameters_to_context(videoCodecCtx, video->codecpar) < 0) {
        trace(QStringLiteral("open video codec error"));
        return false;
    }
    videoCodecCtx->lowres = videoDecoder->max_lowres;
    videoCodecCtx->flags2 |= AV_CODEC_FLAG2_FAST;
    videoCodecCtx->thread_count = 0; // as many decoding threads as the machine has cores
    videoCodecCtx->pkt_timebase = video->time_base;
    if (avcodec_open2(videoCodecCtx, videoDecoder, nullptr) < 0) {
        trace(QStringLiteral("open video codec error"));
        return false;
    }
    videoWidth = videoCodecCtx->width;
    videoHeight = videoCodecCtx->height;
    if (videoWidth == 0 || videoHeight == 0) {
        trace(QStringLiteral("find width height error"));
        return false;
    }
    trace(QStringLiteral("视频流信息 -> 索引: %1  解码: %2  格式: %3  时长: %4 秒  分辨率: %5*%6")
              .arg(videoStreamIndex)
              .arg(QString::fromUtf8(videoDecoder->name))
              .arg(QString::fromUtf8(formatCtx->iformat->name))
              .arg(formatCtx->duration > 0 ? formatCtx->duration / 1000000 : 0)
              .arg(videoWidth)
              .arg(videoHeight));

    for (unsigned i = 0; i < formatCtx->nb_streams && audioStreamIndex < 0; ++i) {
        if (formatCtx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audioStreamIndex = int(i);
    }
    if (audioStreamIndex < 0) {
        trace(QStringLiteral("find audio stream index error"));
    } else {
        const AVCodecParameters *audio = formatCtx->streams[audioStreamIndex]->codecpar;
        audioDecoder = avcodec_find_decoder(audio->codec_id);
        if (!audioDecoder) {
            trace(QStringLiteral("audio codec not found"));
            return false;
        }
        audioCodecCtx = avcodec_alloc_context3(audioDecoder);
        if (!audioCodecCtx || avcodec_parameters_to_context(audioCodecCtx, audio) < 0
            || avcodec_open2(audioCodecCtx, audioDecoder, nullptr) < 0) {
            trace(QStringLiteral("open audio codec error"));
            return false;
        }
        trace(QStringLiteral("音频流信息 -> 索引: %1  解码: %2  比特率: %3  声道数: %4  采样: %5")
                  .arg(audioStreamIndex)
                  .arg(QString::fromUtf8(audioDecoder->name))
                  .arg(formatCtx->bit_rate)
                  .arg(audioCodecCtx->ch_layout.nb_channels)
                  .arg(audioCodecCtx->sample_rate));
    }

    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) {
        trace(QStringLiteral("alloc frame error"));
        return false;
    }
    // Each frame is converted straight into the image that is sent (emitFrame), so there is no
    // conversion buffer of our own; the scaler follows the frames' own size and format.
    if (videoCodecCtx->pix_fmt != AV_PIX_FMT_NONE) {
        swsCtx = sws_getContext(videoWidth, videoHeight, videoCodecCtx->pix_fmt, videoWidth, videoHeight,
            AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        m_swsWidth = videoWidth;
        m_swsHeight = videoHeight;
        m_swsFormat = videoCodecCtx->pix_fmt;
    }
    av_dump_format(formatCtx, 0, url.toUtf8().constData(), 0);
    trace(QStringLiteral("init ffmpeg finsh"));
    return true;
}

bool FFmpegThread::emitFrame()
{
    const int w = frame->width;
    const int h = frame->height;
    if (w <= 0 || h <= 0)
        return false;
    if (!swsCtx || w != m_swsWidth || h != m_swsHeight || frame->format != m_swsFormat) {
        swsCtx = sws_getCachedContext(swsCtx, w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGRA,
            SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        m_swsWidth = w;
        m_swsHeight = h;
        m_swsFormat = frame->format;
    }
    if (!swsCtx)
        return false;
    // BGRA bytes are QImage::Format_RGB32 on a little-endian machine; the image owns its pixels and
    // is handed on without a copy.
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    uint8_t *planes[4] = { image.bits(), nullptr, nullptr, nullptr };
    const int strides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    sws_scale(swsCtx, frame->data, frame->linesize, 0, h, planes, strides);
    ++m_decoded;
    emit receiveImage(std::move(image));
    return true;
}

void FFmpegThread::pace(qint64 timestamp, int timeBaseNum, int timeBaseDen)
{
    if (timestamp == AV_NOPTS_VALUE || timeBaseDen == 0)
        return;
    const qint64 due = av_rescale_q(timestamp, AVRational { timeBaseNum, timeBaseDen }, AVRational { 1, 1000000 });
    if (m_startTime == 0) {
        // The clock starts with the first frame, at its timestamp: opening the input takes no
        // frames' time, and streams whose timestamps do not start at 0 do not wait.
        m_startTime = av_gettime_relative() - due;
        return;
    }
    const qint64 elapsed = av_gettime_relative() - m_startTime;
    const qint64 ahead = due - elapsed;
    if (ahead > kMaxPaceAheadUs || ahead < -kMaxPaceAheadUs * 5) {
        m_startTime = av_gettime_relative() - due;
        return;
    }
    if (ahead > 0)
        idle(ahead);
    else if (ahead < -40000)
        ++m_late;
}

void FFmpegThread::run()
{
    m_startTime = 0;
    while (!stopped) {
        if (needInit) {
            if (!init()) {
                // An open that a stop interrupted is no fault of the address.
                if (!stopped)
                    emit playstatus(0, url);
                break;
            }
            needInit = false;
            emit playstatus(1, url);
            continue;
        }
        const int read = av_read_frame(formatCtx, packet);
        if (read >= 0) {
            if (packet->stream_index == videoStreamIndex && avcodec_send_packet(videoCodecCtx, packet) >= 0) {
                const AVRational base = formatCtx->streams[videoStreamIndex]->time_base;
                while (!stopped && avcodec_receive_frame(videoCodecCtx, frame) >= 0) {
                    pace(frame->best_effort_timestamp, base.num, base.den);
                    if (!stopped)
                        emitFrame();
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(packet);
        } else if (read == AVERROR_EOF) {
            // The frames the decoder still holds, then the last one stays on screen: idle (no
            // busy reading) until the player is stopped.
            const AVRational base = formatCtx->streams[videoStreamIndex]->time_base;
            if (avcodec_send_packet(videoCodecCtx, nullptr) >= 0) {
                while (!stopped && avcodec_receive_frame(videoCodecCtx, frame) >= 0) {
                    pace(frame->best_effort_timestamp, base.num, base.den);
                    if (!stopped)
                        emitFrame();
                    av_frame_unref(frame);
                }
            }
            m_atEnd = true;
            trace(QStringLiteral("end of input ") + url);
            idle(-1);
        } else {
            av_packet_unref(packet);
            idle(kReadRetryUs);
        }
    }
    free();
    trace(QStringLiteral("stop ffmpeg thread  decoded: %1  shown: %2  superseded: %3  late: %4")
              .arg(m_decoded.load())
              .arg(m_shown.load())
              .arg(m_superseded.load())
              .arg(m_late.load()));
    stopped = false;
    needInit = false;
}

void FFmpegThread::free()
{
    const bool any = swsCtx || packet || frame || videoCodecCtx || audioCodecCtx || formatCtx || options;
    if (swsCtx)
        sws_freeContext(swsCtx);
    if (packet)
        av_packet_free(&packet);
    if (frame)
        av_frame_free(&frame);
    if (videoCodecCtx)
        avcodec_free_context(&videoCodecCtx);
    if (audioCodecCtx)
        avcodec_free_context(&audioCodecCtx);
    if (formatCtx)
        avformat_close_input(&formatCtx);
    if (options)
        av_dict_free(&options);
    swsCtx = nullptr;
    packet = nullptr;
    frame = nullptr;
    videoCodecCtx = nullptr;
    audioCodecCtx = nullptr;
    formatCtx = nullptr;
    options = nullptr;
    videoDecoder = nullptr;
    audioDecoder = nullptr;
    if (any)
        trace(QStringLiteral("close ffmpeg ok"));
}
