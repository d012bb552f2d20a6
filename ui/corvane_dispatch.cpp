#include "corvane.h"

void Corvane::R_finished(QVariantMap) {}
