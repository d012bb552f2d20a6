#pragma once

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>

// A broken rule is a finding: print it and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace Fuzz {

// Inputs made of several values separate them with the byte 0x1f, which text never holds;
// missing values are empty.
inline QList<QByteArray> fields(const uint8_t *data, size_t size, int count)
{
    QList<QByteArray> out = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\x1f');
    while (out.size() > count) {
        out[count - 1] += '\x1f' + out.takeAt(count);
    }
    while (out.size() < count)
        out << QByteArray();
    return out;
}

} // namespace Fuzz
