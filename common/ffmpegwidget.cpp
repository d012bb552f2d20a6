/*
 * Shows one video source at a time and lets the user pick it from a context menu. open() starts a
 * decoder thread whose frames and status arrive through queued connections; updateImage() keeps
 * the latest frame and paintEvent() draws it. close() stops the decoder, drops the pointer and
 * clears the picture shortly afterwards. open() does not stop a decoder that is already running,
 * so both menu paths call close() first. The flag m_unpainted links arrival and painting, so that
 * the decoder can count frames shown and frames replaced before they were painted.
 */
#include "ffmpegwidget.h"

#include "ffmpegthread.h"
#include "messagebox.h"

#include <QCursor>
#include <QDebug>
#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>

namespace {

void widgetTrace(const QString &text)
{
    qDebug().noquote() << QTime::currentTime().toString(QStringLiteral("HH:mm:ss zzz")) << text;
}

const QStringList kVideoPatterns = { QStringLiteral("*.mov"), QStringLiteral("*.mp4"), QStringLiteral("*.m4a"),
    QStringLiteral("*.3gp"), QStringLiteral("*.3g2"), QStringLiteral("*.mj2") };

} // namespace

FFmpegWidget::FFmpegWidget(QWidget *parent)
    : QWidget(parent)
{
    // The form's black background is a style sheet: a plain QWidget subclass paints it only so.
    setAttribute(Qt::WA_StyledBackground);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &FFmpegWidget::R_customContextMenuRequested);
}

FFmpegWidget::~FFmpegWidget()
{
    close();
}

// Scales by the smaller of the two ratios and centres the rest. A 1920x1080 picture in a 960x600
// area: the ratios are 0.5 and 0.556, so it becomes 960x540 at x 0, y 30.
QRect FFmpegWidget::pictureRect(const QSize &area, const QSize &picture)
{
    // A zero width or height would divide by zero below.
    if (picture.isEmpty())
        return QRect();
    const double s = qMin(double(area.width()) / picture.width(), double(area.height()) / picture.height());
    const int w = int(picture.width() * s);
    const int h = int(picture.height() * s);
    return QRect(int((area.width() - picture.width() * s) / 2), int((area.height() - picture.height() * s) / 2), w, h);
}

void FFmpegWidget::open(QString url)
{
    widgetTrace(QStringLiteral("open video ") + url);
    // No parent: the widget would delete a child still running, and destroying a running QThread
    // ends the program.
    auto *decoder = new FFmpegThread;
    thread = decoder;
    connect(decoder, &FFmpegThread::receiveImage, this, &FFmpegWidget::updateImage, Qt::QueuedConnection);
    connect(decoder, &FFmpegThread::playstatus, this, &FFmpegWidget::playstatus, Qt::QueuedConnection);
    // A decoder is destroyed only once its thread has finished, current or dropped.
    connect(decoder, &QThread::finished, decoder, &QObject::deleteLater);
    // Both are set before start(), while no second thread can be reading them.
    decoder->setUrl(url);
    decoder->needInit = true;
    decoder->start();
}

void FFmpegWidget::close()
{
    widgetTrace(QStringLiteral("close video ") + objectName());
    if (thread && thread->isRunning()) {
        thread->requestStop();
        // Emitted here on the decoder's behalf; the queued connection passes it on through the
        // widget's own playstatus once the event loop runs.
        emit thread->playstatus(2, thread->address());
        thread->quit();
        // Blocks the caller for half a second at most. A decoder that needs longer ends on its
        // own, and its finished signal deletes it.
        thread->wait(500);
    }
    thread = nullptr;
    // Clearing at once would let a frame already queued put the old picture back. The call is
    // bound to this widget, so it lapses when close() runs from the destructor.
    QTimer::singleShot(1, this, &FFmpegWidget::clear);
}

// Unlike close(), this neither waits nor drops the pointer, and the last picture stays on screen.
void FFmpegWidget::pause()
{
    if (!thread)
        return;
    thread->requestStop();
    emit thread->playstatus(2, thread->address());
}

void FFmpegWidget::clear()
{
    image = QImage();
    // A frame thrown away here must not count as superseded when the next one arrives.
    m_unpainted = false;
    update();
}

void FFmpegWidget::updateImage(QImage image)
{
    // Late frames of a dropped decoder still arrive (queued); only the current one is counted.
    FFmpegThread *from = qobject_cast<FFmpegThread *>(sender());
    if (from && from == thread && m_unpainted)
        thread->countSuperseded();
    this->image = std::move(image);
    m_unpainted = true;
    update();
}

void FFmpegWidget::paintEvent(QPaintEvent *)
{
    if (image.isNull())
        return;
    const QRect target = pictureRect(size(), image.size());
    QPainter painter(this);
    // Smooth scaling costs several times the fast one; it only pays off well below half size.
    if (target.width() * 2 < image.width())
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    // Repaints of the same frame, after a resize for example, are not counted again.
    if (m_unpainted) {
        m_unpainted = false;
        if (thread)
            thread->countShown();
    }
}

void FFmpegWidget::R_customContextMenuRequested(QPoint)
{
    if (!menu) {
        menu = new QMenu(this);
        menu->addAction(tr("播放本地文件"))->setData(1);
        menu->addAction(tr("网络拉流地址"))->setData(2);
    } else {
        // The menu is built once, so its texts are set again at each opening to follow a change of
        // language. The indexes rely on the order in which the actions were added.
        const QList<QAction *> actions = menu->actions();
        actions.at(0)->setText(tr("播放本地文件"));
        actions.at(1)->setText(tr("网络拉流地址"));
    }
    QAction *chosen = menu->exec(QCursor::pos());
    if (!chosen)
        return;
    // Told apart by the number stored with the action, since the text depends on the language.
    if (chosen->data().toInt() == 1)
        playLocalFile();
    else if (chosen->data().toInt() == 2)
        playNetworkAddress();
}

void FFmpegWidget::playLocalFile()
{
    const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    // A child of the window, not of this widget: the monitor's dark style sheet would reach into it.
    QFileDialog dialog(window(), tr("选择视频文件"), pictures.isEmpty() ? QString() : pictures.last());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, tr("选择视频文件"));
    dialog.setLabelText(QFileDialog::Reject, tr("取消"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The first filter joins all the patterns; after it each pattern can be chosen alone.
    dialog.setNameFilters(
        QStringList { tr("视频文件 (%1)").arg(kVideoPatterns.join(QLatin1Char(' '))) } + kVideoPatterns);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().constFirst();
    close();
    open(file);
}

void FFmpegWidget::playNetworkAddress()
{
    const QString address = messageBox::getInputText(tr("请输入拉流的网络地址."), QString());
    // Tested before close(), so an empty address leaves the current playback running.
    if (address.isEmpty())
        return;
    close();
    open(address);
}
