#include "corvane.h"

void Corvane::on_language_clicked() {}
void Corvane::on_collapse_clicked() {}
void Corvane::on_expand_clicked() {}
void Corvane::on_full_clicked() {}
void Corvane::on_colsefull_clicked() {}
void Corvane::on_switch_monitor_clicked(bool) {}
