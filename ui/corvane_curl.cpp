#include "corvane.h"

void Corvane::R_readyReadStandardOutput() {}
void Corvane::R_stateChanged(QProcess::ProcessState) {}
void Corvane::execCurl(QString, QStringList, QVariantMap) {}
QString Corvane::execCurlWait(QString, QStringList) { return QString(); }
