#pragma once

#include <QWidget>

// The video area of the monitor: plays RTSP, HTTP and local media.
class FFmpegWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FFmpegWidget(QWidget *parent = nullptr);

signals:
    void playstatus(int s, QString url);
};
