#include "corvane.h"

void Corvane::R_readyReadStandardOutput() {}
void Corvane::R_stateChanged(QProcess::ProcessState) {}
