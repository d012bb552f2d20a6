#pragma once

// Figures the benchmarks read from the process itself, and the cause of an empty reply of the
// HTTP engine read from the network reply behind it.

#include <QFile>
#include <QNetworkReply>

#include <ctime>
#include <malloc.h>
#include <unistd.h>

namespace ProcFigures {

// CPU time of the calling thread.
inline double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Resident size of the process.
inline double rssKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> f = statm.readAll().split(' ');
    return f.value(1).toDouble() * (sysconf(_SC_PAGESIZE) / 1024.0);
}

// Bytes the program holds on the C heap (Qt objects, items, replies), without the shared
// libraries and the web engine's own allocator that dominate the resident size.
inline double heapKiB()
{
    const struct mallinfo2 m = mallinfo2();
    return (m.uordblks + m.hblkhd) / 1024.0;
}

// Why replies ended empty.
struct EmptyCauses
{
    int timedOut = 0;
    int refused = 0;
    int reset = 0;
    int other = 0;

    int total() const { return timedOut + refused + reset + other; }
    // Counts a finished reply; false when it carried an answer.
    bool count(const QNetworkReply *reply)
    {
        switch (reply->error()) {
        case QNetworkReply::NoError:
            return false;
        case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
        case QNetworkReply::TimeoutError:
            ++timedOut;
            break;
        case QNetworkReply::ConnectionRefusedError:
            ++refused;
            break;
        case QNetworkReply::RemoteHostClosedError:
            ++reset;
            break;
        default:
            ++other;
        }
        return true;
    }
};

} // namespace ProcFigures
