#include "ffmpegwidget.h"

FFmpegWidget::FFmpegWidget(QWidget *parent) : QWidget(parent) {}
