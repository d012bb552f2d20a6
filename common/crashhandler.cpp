#include "crashhandler.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

// Everything the signal handler touches is prepared here beforehand: it only formats into fixed
// buffers and calls async-signal-safe system calls (open, read, write, close, sigaction, raise)
// and the local unwinder.
namespace {
// SIGTRAP: GLib's fatal errors (g_error) end in a breakpoint instruction, not in abort().
constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP };
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 256;

char g_reportPrefix[4096]; // "<dump folder>/corvane-crash-"
std::atomic<bool> g_reportsOn { false };
char g_versionLine[128];
struct sigaction g_previous[kSignalCount];
std::atomic<bool> g_handling { false };
// Descriptors held back for the report, the module list and the unwinder's reading of symbols: a
// process that ran out of open files (a common cause of fatal errors) would otherwise write none.
int g_spareFds[4] = { -1, -1, -1, -1 };

void writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n <= 0)
            return;
        data += n;
        length -= size_t(n);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, strlen(text));
}

// Formats into a caller's buffer; returns the number of characters.
size_t formatNumber(char *out, unsigned long value, unsigned base)
{
    char digits[32];
    size_t n = 0;
    do {
        const unsigned d = value % base;
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value != 0 && n < sizeof(digits));
    for (size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return n;
}

void writeDecimal(int fd, long value)
{
    char buffer[32];
    if (value < 0) {
        writeText(fd, "-");
        value = -value;
    }
    writeAll(fd, buffer, formatNumber(buffer, (unsigned long)value, 10));
}

void writeHex(int fd, unsigned long value)
{
    char buffer[32];
    writeText(fd, "0x");
    writeAll(fd, buffer, formatNumber(buffer, value, 16));
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "signal";
    }
}

int openReport()
{
    char path[sizeof(g_reportPrefix) + 64];
    size_t length = strlen(g_reportPrefix);
    memcpy(path, g_reportPrefix, length);
    length += formatNumber(path + length, (unsigned long)time(nullptr), 10);
    path[length++] = '-';
    length += formatNumber(path + length, (unsigned long)getpid(), 10);
    memcpy(path + length, ".txt", 5);
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

void writeBacktrace(int fd)
{
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) {
        writeText(fd, "  (no backtrace)\n");
        return;
    }
    int frame = 0;
    do {
        unw_word_t ip = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        char name[512];
        unw_word_t offset = 0;
        writeText(fd, "#");
        writeDecimal(fd, frame);
        writeText(fd, " ");
        writeHex(fd, (unsigned long)ip);
        writeText(fd, " ");
        if (unw_get_proc_name(&cursor, name, sizeof(name), &offset) == 0) {
            writeText(fd, name);
            writeText(fd, "+");
            writeHex(fd, (unsigned long)offset);
        } else {
            writeText(fd, "??");
        }
        writeText(fd, "\n");
    } while (++frame < kMaxFrames && unw_step(&cursor) > 0);
    if (frame == kMaxFrames)
        writeText(fd, "  (more frames not shown)\n");
}

// Copies the executable mappings of /proc/self/maps: the loaded modules and where they sit.
void writeModules(int fd)
{
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) {
        writeText(fd, "  (no module list)\n");
        return;
    }
    char chunk[4096];
    char line[1024];
    size_t used = 0;
    bool overlong = false;
    ssize_t n;
    while ((n = read(maps, chunk, sizeof(chunk))) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (c != '\n') {
                if (used < sizeof(line))
                    line[used++] = c;
                else
                    overlong = true;
                continue;
            }
            // "start-end perms offset dev inode path": keep lines whose permissions include x.
            size_t space = 0;
            while (space < used && line[space] != ' ')
                ++space;
            if (space + 3 < used && line[space + 3] == 'x') {
                writeAll(fd, line, used);
                writeText(fd, overlong ? "...\n" : "\n");
            }
            used = 0;
            overlong = false;
        }
    }
    close(maps);
}

void restoreDefaultAndRaise(int sig)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    // Still blocked in the handler: delivered with its default action once the handler returns
    // (a real fault would also fault again on return).
    raise(sig);
}

void crashSignalHandler(int sig, siginfo_t *info, void *)
{
    if (g_handling.exchange(true) || !g_reportsOn.load()) {
        restoreDefaultAndRaise(sig);
        return;
    }
    for (int &spare : g_spareFds) {
        if (spare >= 0)
            close(spare);
        spare = -1;
    }
    const int fd = openReport();
    if (fd >= 0) {
        writeText(fd, "Corvane crash report\n");
        writeText(fd, g_versionLine);
        writeText(fd, "Signal: ");
        writeText(fd, signalName(sig));
        writeText(fd, " (");
        writeDecimal(fd, sig);
        writeText(fd, "), code ");
        writeDecimal(fd, info ? info->si_code : 0);
        writeText(fd, "\nAddress: ");
        writeHex(fd, info ? (unsigned long)info->si_addr : 0);
        writeText(fd, "\nProcess: ");
        writeDecimal(fd, getpid());
        writeText(fd, "\nThread: ");
        writeDecimal(fd, long(syscall(SYS_gettid)));
        char threadName[17] = {};
        if (prctl(PR_GET_NAME, threadName, 0, 0, 0) == 0) {
            writeText(fd, " ");
            writeText(fd, threadName);
        }
        writeText(fd, "\n\nBacktrace of the crashing thread:\n");
        writeBacktrace(fd);
        writeText(fd, "\nLoaded modules:\n");
        writeModules(fd);
        close(fd);
    }
    restoreDefaultAndRaise(sig);
}
} // namespace

CrashHandler *CrashHandler::instance()
{
    static CrashHandler handler;
    return &handler;
}

bool CrashHandler::setDumpPath(const QString &dumpPath)
{
    m_dumpPath = dumpPath;
    QByteArray prefix = QFile::encodeName(QDir::cleanPath(dumpPath)) + "/corvane-crash-";
    if (dumpPath.isEmpty() || !QDir(dumpPath).exists() || prefix.size() >= int(sizeof(g_reportPrefix))) {
        qDebug("Failed to set dump path which not exists: %s", qPrintable(dumpPath));
        g_reportsOn.store(false);
        uninstall();
        return false;
    }
    g_reportsOn.store(false);
    memcpy(g_reportPrefix, prefix.constData(), size_t(prefix.size()) + 1);
    const QByteArray version = QByteArrayLiteral("Version: Corvane " CORVANE_VERSION "\n");
    qstrncpy(g_versionLine, version.constData(), sizeof(g_versionLine));
    install();
    g_reportsOn.store(true);
    return true;
}

QString CrashHandler::dumpPath() const
{
    return m_dumpPath;
}

void CrashHandler::install()
{
    if (m_installed)
        return;
    // Own stack for the handler, so that a stack overflow of this thread can still be reported.
    void *stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack != MAP_FAILED) {
        stack_t alt;
        alt.ss_sp = stack;
        alt.ss_size = kAltStackSize;
        alt.ss_flags = 0;
        sigaltstack(&alt, nullptr);
    }

    // The unwinder sets itself up on first use; do that now rather than inside the handler.
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
        char name[64];
        unw_word_t offset;
        unw_get_proc_name(&cursor, name, sizeof(name), &offset);
        unw_step(&cursor);
    }

    for (int &spare : g_spareFds) {
        if (spare < 0)
            spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_sigaction = crashSignalHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(kFatalSignals[i], &action, &g_previous[i]);
    }
    m_installed = true;
}

void CrashHandler::uninstall()
{
    if (!m_installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    m_installed = false;
}
