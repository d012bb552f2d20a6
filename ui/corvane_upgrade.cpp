#include "corvane.h"

void Corvane::on_firmwareUpdate_clicked() {}
void Corvane::on_md5_clicked() {}
