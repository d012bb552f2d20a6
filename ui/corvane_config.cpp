#include "corvane.h"

void Corvane::on_save_clicked() {}
