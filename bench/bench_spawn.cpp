// What a start of a child program costs the thread that starts it, in a process of the window's
// size: QProcess (a fork of the whole process) against ChildProcess (posix_spawn), 50 starts in a
// row each, at a small size and with 200 MiB resident. Runs on loopback only: the child is `true`.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "childprocess.h"

namespace {

constexpr int kStarts = 50;

struct Figures
{
    double totalMs = 0; // the starting thread's time
    double worstMs = 0;
    double endedMs = 0; // until every child has ended
};

template <typename Start>
Figures measure(Start start)
{
    Figures f;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < kStarts; ++i) {
        QElapsedTimer one;
        one.start();
        start();
        f.worstMs = std::max(f.worstMs, one.nsecsElapsed() / 1e6);
    }
    f.totalMs = all.nsecsElapsed() / 1e6;
    return f;
}

void run(const char *size, const QString &program)
{
    QElapsedTimer all;
    all.start();
    std::vector<std::unique_ptr<QProcess>> forked;
    Figures fork = measure([&] {
        forked.push_back(std::make_unique<QProcess>());
        forked.back()->start(program, QStringList());
    });
    for (auto &p : forked)
        p->waitForFinished(10000);
    fork.endedMs = all.nsecsElapsed() / 1e6;
    all.restart();
    std::vector<std::unique_ptr<ChildProcess>> spawned;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Figures spawn = measure([&] {
        spawned.push_back(std::make_unique<ChildProcess>());
        spawned.back()->start(program, QStringList(), environment);
    });
    for (auto &p : spawned)
        p->waitForFinished(10000);
    spawn.endedMs = all.nsecsElapsed() / 1e6;
    std::printf("  %s: QProcess %.1f ms for %d starts (worst %.2f ms, all ended after %.1f ms); ChildProcess %.1f ms "
                "(worst %.2f ms, all ended after %.1f ms); ratio of the starting thread's time %.3f\n",
        size, fork.totalMs, kStarts, fork.worstMs, fork.endedMs, spawn.totalMs, spawn.worstMs, spawn.endedMs,
        spawn.totalMs / fork.totalMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("true"));
    std::printf("bench_spawn (the starting thread's time for %d starts of %s)\n", kStarts, qPrintable(program));
    run("small process", program);
    // The window's resident size with the web view and the decoders loaded.
    std::vector<char> ballast(200u << 20);
    for (size_t i = 0; i < ballast.size(); i += 4096)
        ballast[i] = char(i / 4096);
    asm volatile("" : : "r"(ballast.data()) : "memory"); // the pages stay written
    run("200 MiB resident", program);
    return 0;
}
