// Crashes on purpose after giving the crash handler its dump folder.
// crasher <dump folder> <segv|abort|fpe|ill|bus|thread|overflow|trap|nofiles|none>
#include <QByteArray>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

#include "crashhandler.h"

namespace {
int *volatile g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_one = 1;
volatile int g_sink = 0;
} // namespace

__attribute__((noinline)) void corvaneCrashSegv()
{
    *g_nowhere = 42;
}

__attribute__((noinline)) void corvaneCrashAbort()
{
    abort();
}

__attribute__((noinline)) void corvaneCrashFpe()
{
#if defined(__x86_64__) || defined(__i386__)
    g_sink = g_one / g_zero;
#else
    raise(SIGFPE); // integer division does not trap here
    g_sink = 1;
#endif
}

__attribute__((noinline)) void corvaneCrashIll()
{
    __builtin_trap();
}

__attribute__((noinline)) void corvaneCrashBus()
{
    raise(SIGBUS);
    g_sink = 1; // keeps this frame: no tail call into raise
}

// What g_error does: a breakpoint instruction.
__attribute__((noinline)) void corvaneCrashTrap()
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ __volatile__("int $03");
#else
    raise(SIGTRAP);
#endif
    g_sink = 1;
}

// Every descriptor taken, then a fatal error, as GLib's when it cannot make its wake-up pipe.
__attribute__((noinline)) void corvaneCrashNoFiles()
{
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &files);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    abort();
}

__attribute__((noinline)) void corvaneCrashInThread()
{
    *g_nowhere = 7;
}

// Endless on purpose: the stack overflow is the crash under test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int corvaneCrashOverflow(int depth)
{
    volatile char pad[512];
    pad[0] = char(depth);
    return corvaneCrashOverflow(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    // The test looks at the report, not at a core file.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    CrashHandler::instance()->setDumpPath(QString::fromLocal8Bit(argv[1]));
    const QByteArray mode(argv[2]);
    if (mode == "segv")
        corvaneCrashSegv();
    else if (mode == "abort")
        corvaneCrashAbort();
    else if (mode == "fpe")
        corvaneCrashFpe();
    else if (mode == "ill")
        corvaneCrashIll();
    else if (mode == "bus")
        corvaneCrashBus();
    else if (mode == "thread")
        std::thread(corvaneCrashInThread).join();
    else if (mode == "trap")
        corvaneCrashTrap();
    else if (mode == "nofiles")
        corvaneCrashNoFiles();
    else if (mode == "overflow")
        g_sink = corvaneCrashOverflow(0);
    return 0;
}
