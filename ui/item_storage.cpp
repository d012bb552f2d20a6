#include "item.h"

void Item::storageOutput(QProcess *, const QVariantMap &, const QString &) {}
void Item::storageEnded(QProcess *) {}
