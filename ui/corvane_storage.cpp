#include "corvane.h"

void Corvane::R_download(QList<QListWidgetItem *>) {}
void Corvane::R_delete(QList<QListWidgetItem *>) {}
void Corvane::R_playstatus(int, QString) {}
void Corvane::on_video_play_clicked(bool) {}
void Corvane::on_video_after_clicked() {}
void Corvane::on_video_front_clicked() {}
void Corvane::requestRecordList() {}
void Corvane::handleRecordListReply(QString, QString) {}
