// The output of a curl command (a device's JSON reply to a write or a control action), as the
// window's and the Item's command runners judge it.
// libfuzzer: -detect_leaks=0 (Qt's JSON parser leaks on duplicate keys, see scripts/fuzz)
#include "controlsequences.h"
#include "deviceapi.h"
#include "fuzzsupport.h"
#include "jsonutil.h"

using namespace DeviceApi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QVariantMap reply = jsonToMap(output);

    const bool set = isSetSuccess(output);
    const bool success = isSuccess(output);
    const bool contains = containsSuccess(output);
    FUZZ_CHECK(set == isSetSuccess(reply) && success == isSuccess(reply) && contains == containsSuccess(reply));
    FUZZ_CHECK(!(set && success));
    FUZZ_CHECK(!set || contains);
    FUZZ_CHECK(!success || contains);
    FUZZ_CHECK(ControlSequences::stepSucceeded(output) == contains);
    FUZZ_CHECK(contains == status(reply).contains(QLatin1String("success")));

    const QString action = reply.value(Key::action).toString();
    for (const QString &a : { ControlAction::reboot, ControlAction::restart, ControlAction::ota,
             ControlAction::record_on, ControlAction::record_del, action })
        FUZZ_CHECK(actionSucceeded(reply, a) == (a == action && success));
    return 0;
}
