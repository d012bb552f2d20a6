// Writes lines with every writer held, then returns from main: the lines must all reach the file.
// The writers are let go only once main has returned, or after a second when main waits for them
// itself, so a program that leaves its writers to the statics' destruction loses lines every time.
// argv[1]: number of held lines.
#include <QDateTime>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "operatelog_threads.h"

namespace {
std::atomic<bool> s_open { false };
std::atomic<bool> s_returned { false };

QDateTime heldClock()
{
    while (!s_open.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return QDateTime::currentDateTime();
}
} // namespace

int main(int argc, char *argv[])
{
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : kOperateLogWriters;
    // One line first, as a running program has written many: the globals Qt's writers use are then
    // set up during main, and so torn down before the pool.
    writeOperateLog(QStringLiteral("10.77.0.9"), QStringLiteral("first line"));
    waitOperateLogWriters();

    std::atexit([] { s_returned.store(true); });
    setOperateLogClock(heldClock);
    for (int i = 0; i < lines; ++i)
        writeOperateLog(QStringLiteral("10.77.0.9"), QStringLiteral("exit line %1").arg(i));
    std::thread([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!s_returned.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Once main has returned, give the statics' destruction time to reach the pool.
        if (s_returned.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        s_open.store(true);
    }).detach();
    // As the program's main does: the writers finish before the statics they use are torn down.
    waitOperateLogWriters();
    return 0;
}
