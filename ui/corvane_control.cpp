#include "corvane.h"

void Corvane::R_timerSliderout() {}
void Corvane::on_HB_clicked(bool) {}
void Corvane::on_HX2_clicked(bool) {}
void Corvane::on_HX3_clicked(bool) {}
void Corvane::on_H264_clicked(bool) {}
void Corvane::on_H265_clicked(bool) {}
void Corvane::on_eParam_SDIVolumeSlider_valueChanged(int) {}
void Corvane::on_eParam_LineinVolumeSlider_valueChanged(int) {}
void Corvane::on_eParam_LineinDelaySlider_valueChanged(int) {}
void Corvane::on_pushButton_hxdec_on_clicked() {}
void Corvane::on_pushButton_live_on_clicked() {}
void Corvane::on_recode_clicked(bool) {}
