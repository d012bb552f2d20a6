#include "operatelog_threads.h"

operatelog_Threads::~operatelog_Threads() = default;
void operatelog_Threads::run() {}
void writeOperateLog(QString, QString) {}
