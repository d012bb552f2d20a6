#include "corvane.h"

void Corvane::on_firmwareUpdate_clicked() {}
void Corvane::on_md5_clicked() {}
void Corvane::handleAppUpdateReply(QString) {}
void Corvane::handleFirmwareUpdateReply(QString) {}
void Corvane::startFirmwareUpgrade(QStringList) {}
