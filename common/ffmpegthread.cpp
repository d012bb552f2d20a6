#include "ffmpegthread.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QStringList>
#include <QTime>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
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
// Rows of the images sent start at this alignment, which the scaler's vector code wants.
constexpr int kRowAlign = 64;

// The pixels of one image sent; released with the last copy of the image, wherever that is.
struct FramePixels
{
    std::shared_ptr<std::atomic<int>> inFlight;
    uint8_t *data;
};

void releasePixels(void *info)
{
    auto *pixels = static_cast<FramePixels *>(info);
    av_free(pixels->data);
    --*pixels->inFlight;
    delete pixels;
}

// The clockwise turn (0, 90, 180 or 270) a display matrix asks for; 0 for other angles.
int clockwiseTurn(const int32_t *matrix)
{
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterClockwise))
        return 0;
    const int turn = ((int(std::lround(-counterClockwise)) % 360) + 360) % 360;
    return turn % 90 == 0 ? turn : 0;
}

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
    // A stop ends a blocked open or read at once; so does a network source silent for too long.
    auto *self = static_cast<FFmpegThread *>(opaque);
    return self->stopped || self->stalled() ? 1 : 0;
}

bool FFmpegThread::retryNetwork()
{
    AVIOContext *io = formatCtx ? formatCtx->pb : nullptr;
    if (!m_network || !io || io->error == 0)
        return false;
    // The input's own time-out (or another error) marks its buffer as ended for good: a network
    // source that resumes within the limit must be read on.
    io->error = 0;
    io->eof_reached = 0;
    return true;
}

bool FFmpegThread::stalled() const
{
    const qint64 since = m_silentSince;
    return since > 0 && av_gettime_relative() - since >= kStallLimitUs;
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
    m_network = url.contains(QLatin1String("://")) && !url.startsWith(QLatin1String("file:"));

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
    // Full size: a reduced decode (lowres) would show MJPEG, MPEG-2 and MPEG-4 at an eighth of it.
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
    m_rotation = clockwiseTurn(
        reinterpret_cast<const int32_t *>(av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr)));
    // A live source has no end: when it ends its server has stopped. A file or a recording (seekable,
    // or of known length) ends with its last frame.
    m_endIsFinal
        = !m_network || formatCtx->duration > 0 || (formatCtx->pb && (formatCtx->pb->seekable & AVIO_SEEKABLE_NORMAL));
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
    m_filtered = av_frame_alloc();
    if (!packet || !frame || !m_filtered) {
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

bool FFmpegThread::makeFilters(const AVFrame *decoded, int timeBaseNum, int timeBaseDen, bool deinterlace)
{
    QStringList chain;
    // Only the frames marked interlaced are deinterlaced, one picture per frame as the stream paces it.
    if (deinterlace)
        chain << QStringLiteral("bwdif=mode=send_frame:parity=auto:deint=interlaced");
    // Fields are rows of the coded picture: the turn comes after the deinterlacing.
    if (m_rotation == 90)
        chain << QStringLiteral("transpose=clock");
    else if (m_rotation == 180)
        chain << QStringLiteral("hflip") << QStringLiteral("vflip");
    else if (m_rotation == 270)
        chain << QStringLiteral("transpose=cclock");
    if (chain.isEmpty())
        return false;

    m_graph = avfilter_graph_alloc();
    if (!m_graph)
        return false;
    const AVRational sar = decoded->sample_aspect_ratio.num > 0 ? decoded->sample_aspect_ratio : AVRational { 1, 1 };
    const QByteArray source = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                                  .arg(decoded->width)
                                  .arg(decoded->height)
                                  .arg(decoded->format)
                                  .arg(timeBaseNum)
                                  .arg(timeBaseDen)
                                  .arg(sar.num)
                                  .arg(sar.den)
                                  .toUtf8();
    if (avfilter_graph_create_filter(
            &m_source, avfilter_get_by_name("buffer"), "in", source.constData(), nullptr, m_graph)
            < 0
        || avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, m_graph)
            < 0)
        return false;
    // The chain's open input is fed by the source, its open output feeds the sink.
    AVFilterInOut *fromSource = avfilter_inout_alloc();
    AVFilterInOut *toSink = avfilter_inout_alloc();
    int made = -1;
    if (fromSource && toSink) {
        fromSource->name = av_strdup("in");
        fromSource->filter_ctx = m_source;
        toSink->name = av_strdup("out");
        toSink->filter_ctx = m_sink;
        made = avfilter_graph_parse_ptr(
            m_graph, chain.join(QLatin1Char(',')).toUtf8().constData(), &toSink, &fromSource, nullptr);
    }
    avfilter_inout_free(&fromSource);
    avfilter_inout_free(&toSink);
    if (made < 0 || avfilter_graph_config(m_graph, nullptr) < 0)
        return false;
    m_graphDeinterlaces = deinterlace;
    m_graphWidth = decoded->width;
    m_graphHeight = decoded->height;
    m_graphFormat = decoded->format;
    trace(QStringLiteral("filters ") + chain.join(QLatin1Char(',')));
    return true;
}

void FFmpegThread::freeFilters()
{
    if (m_graph)
        avfilter_graph_free(&m_graph);
    m_graph = nullptr;
    m_source = nullptr;
    m_sink = nullptr;
    m_graphDeinterlaces = false;
    m_graphWidth = 0;
    m_graphHeight = 0;
    m_graphFormat = -1;
}

void FFmpegThread::deliver(AVFrame *decoded, int timeBaseNum, int timeBaseDen)
{
    const bool interlaced = decoded->interlaced_frame;
    const bool deinterlace = interlaced || m_graphDeinterlaces;
    if (!m_filtersFailed && (m_rotation != 0 || deinterlace)
        && (!m_graph || deinterlace != m_graphDeinterlaces || decoded->width != m_graphWidth
            || decoded->height != m_graphHeight || decoded->format != m_graphFormat)) {
        drainFilters();
        freeFilters();
        if (!makeFilters(decoded, timeBaseNum, timeBaseDen, deinterlace)) {
            // Shown as decoded rather than not at all.
            trace(QStringLiteral("filters error"));
            freeFilters();
            m_filtersFailed = true;
        }
    }
    if (!m_graph) {
        show(decoded, decoded->best_effort_timestamp, timeBaseNum, timeBaseDen);
        return;
    }
    if (interlaced)
        ++m_deinterlaced;
    decoded->pts = decoded->best_effort_timestamp;
    if (av_buffersrc_add_frame_flags(m_source, decoded, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        return;
    const AVRational base = av_buffersink_get_time_base(m_sink);
    while (!stopped && av_buffersink_get_frame(m_sink, m_filtered) >= 0) {
        show(m_filtered, m_filtered->pts, base.num, base.den);
        av_frame_unref(m_filtered);
    }
}

void FFmpegThread::drainFilters()
{
    if (!m_graph || av_buffersrc_add_frame(m_source, nullptr) < 0)
        return;
    const AVRational base = av_buffersink_get_time_base(m_sink);
    while (!stopped && av_buffersink_get_frame(m_sink, m_filtered) >= 0) {
        show(m_filtered, m_filtered->pts, base.num, base.den);
        av_frame_unref(m_filtered);
    }
}

void FFmpegThread::show(AVFrame *picture, qint64 timestamp, int timeBaseNum, int timeBaseDen)
{
    pace(timestamp, timeBaseNum, timeBaseDen);
    if (!stopped)
        emitFrame(picture);
}

bool FFmpegThread::emitFrame(const AVFrame *picture)
{
    const int w = picture->width;
    const int h = picture->height;
    if (w <= 0 || h <= 0)
        return false;
    ++m_decoded;
    // The GUI thread has not taken the frames sent before: this one is dropped rather than queued.
    if (*m_inFlight >= kMaxFramesInFlight) {
        ++m_dropped;
        return false;
    }
    if (!swsCtx || w != m_swsWidth || h != m_swsHeight || picture->format != m_swsFormat) {
        swsCtx = sws_getCachedContext(swsCtx, w, h, AVPixelFormat(picture->format), w, h, AV_PIX_FMT_BGRA,
            SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        m_swsWidth = w;
        m_swsHeight = h;
        m_swsFormat = picture->format;
    }
    if (!swsCtx)
        return false;
    const int stride = FFALIGN(w * 4, kRowAlign);
    auto *data = static_cast<uint8_t *>(av_malloc(size_t(stride) * size_t(h)));
    if (!data)
        return false;
    // BGRA bytes are QImage::Format_RGB32 on a little-endian machine; the image owns its pixels, is
    // converted into directly and is handed on without a copy.
    const int inFlight = ++*m_inFlight;
    auto *pixels = new FramePixels { m_inFlight, data };
    QImage image(data, w, h, stride, QImage::Format_RGB32, releasePixels, pixels);
    if (image.isNull()) {
        releasePixels(pixels);
        return false;
    }
    if (inFlight > m_inFlightPeak)
        m_inFlightPeak = inFlight;
    uint8_t *planes[4] = { data, nullptr, nullptr, nullptr };
    const int strides[4] = { stride, 0, 0, 0 };
    sws_scale(swsCtx, picture->data, picture->linesize, 0, h, planes, strides);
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
    bool alive = true; // the last read gave a packet that the network had delivered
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
        if (m_network && alive)
            m_silentSince = av_gettime_relative();
        const int read = av_read_frame(formatCtx, packet);
        const bool ioFailed = retryNetwork();
        alive = read >= 0 && !ioFailed;
        if (read >= 0) {
            if (packet->stream_index == videoStreamIndex && avcodec_send_packet(videoCodecCtx, packet) >= 0) {
                const AVRational base = formatCtx->streams[videoStreamIndex]->time_base;
                while (!stopped && avcodec_receive_frame(videoCodecCtx, frame) >= 0) {
                    deliver(frame, base.num, base.den);
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(packet);
        } else if (read == AVERROR_EOF && !ioFailed && m_endIsFinal) {
            // The frames the decoder and the filters still hold, then the last one stays on screen:
            // idle (no busy reading) until the player is stopped.
            const AVRational base = formatCtx->streams[videoStreamIndex]->time_base;
            if (avcodec_send_packet(videoCodecCtx, nullptr) >= 0) {
                while (!stopped && avcodec_receive_frame(videoCodecCtx, frame) >= 0) {
                    deliver(frame, base.num, base.den);
                    av_frame_unref(frame);
                }
            }
            drainFilters();
            m_atEnd = true;
            trace(QStringLiteral("end of input ") + url);
            idle(-1);
        } else {
            av_packet_unref(packet);
            if (stopped)
                break;
            // A live source that ended, or a network source silent past the limit (the interrupt
            // ended the read, or reads kept failing): its server stopped or went away.
            if ((read == AVERROR_EOF && !ioFailed) || stalled()) {
                trace(QStringLiteral("input stalled ") + url);
                emit playstatus(0, url);
                break;
            }
            idle(kReadRetryUs);
        }
    }
    m_silentSince = 0;
    free();
    trace(QStringLiteral("stop ffmpeg thread  decoded: %1  shown: %2  superseded: %3  dropped: %4  late: %5")
              .arg(m_decoded.load())
              .arg(m_shown.load())
              .arg(m_superseded.load())
              .arg(m_dropped.load())
              .arg(m_late.load()));
    stopped = false;
    needInit = false;
}

void FFmpegThread::free()
{
    const bool any
        = swsCtx || packet || frame || m_filtered || m_graph || videoCodecCtx || audioCodecCtx || formatCtx || options;
    freeFilters();
    m_filtersFailed = false;
    m_rotation = 0;
    if (m_filtered)
        av_frame_free(&m_filtered);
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
