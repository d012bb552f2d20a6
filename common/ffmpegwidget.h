#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "ffmpegthread.h"

class QMenu;

// The video area of the monitor: plays RTSP, HTTP and local media through one decoder at a time and
// paints the latest frame scaled into its area with the aspect ratio kept.
class FFmpegWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FFmpegWidget(QWidget *parent = nullptr);
    ~FFmpegWidget() override;

    // The current decoder, null when none (also once a failed one has finished).
    FFmpegThread *decoder() const { return thread; }
    // The last frame received (null after clear()).
    QImage currentImage() const { return image; }
    // The rectangle the picture is drawn into for an image of the given size.
    static QRect pictureRect(const QSize &area, const QSize &picture);

signals:
    void playstatus(int s, QString url);

public slots:
    void open(QString url);
    void pause();
    void close();
    void clear();
    void next() { }

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void updateImage(QImage image);
    void R_customContextMenuRequested(QPoint pos);

private:
    void playLocalFile();
    void playNetworkAddress();

    QPointer<FFmpegThread> thread;
    QImage image;
    QMenu *menu = nullptr;
    bool m_unpainted = false; // the image arrived and was not painted yet
};
