#include "corvane.h"

void Corvane::on_save_clicked() {}
void Corvane::requestDeviceInfo(QString) {}
void Corvane::requestConfig(QString, QString) {}
void Corvane::handleDeviceInfoReply(QString, QString) {}
void Corvane::handleConfigReply(QString, QString) {}
void Corvane::handleConfigSnapshotReply(QString, QString, QString) {}
