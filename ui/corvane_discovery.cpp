#include "corvane.h"

void Corvane::refreshLocalIP() {}
void Corvane::refreshDeviceState() {}
void Corvane::R_findDeviceIP(QStringList) {}
void Corvane::R_refreshDeviceIP(QStringList) {}
void Corvane::on_refreshDevice_clicked() {}
void Corvane::addDevice(QString, QString) {}
