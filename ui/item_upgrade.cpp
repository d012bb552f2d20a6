#include "item.h"

void Item::upgradeOutput(QProcess *, const QVariantMap &, const QString &) {}
void Item::upgradeEnded(QProcess *) {}
