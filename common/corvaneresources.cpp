#include "corvaneresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerCorvaneResources()
{
    Q_INIT_RESOURCE(corvane);
}

void initCorvaneResources()
{
    static std::once_flag once;
    std::call_once(once, registerCorvaneResources);
}
