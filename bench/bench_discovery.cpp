// Discovery and the device list at scale: the real window in a lab of N simulated MIREL devices
// on one /24. For each N (25 as the reference, then 250) a child process brings up its own lab
// and measures: time from start to all N listed (median of several starts), the GUI thread's
// busy share during steady polling, one full repaint of the list, resident memory once all are
// listed, and the heap's growth per listed device from the empty list to all listed.
// The parent prints each figure beside the reference as a ratio.
//
// Needs root and an X display; run it inside a private network namespace, e.g.
//   unshare --net --mount bash -c 'mount --make-rprivate /; mkdir -p /run/netns;
//     mount -t tmpfs tmpfs /run/netns; ip link set lo up; xvfb-run -a build/bench/bench_discovery'

#include <QtTest>

#include <algorithm>

#include "corvane.h"
#include "item.h"
#include "lab.h"
#include "procfigures.h"
#include "treeview.h"

namespace {

constexpr int kStarts = 5;
constexpr int kSteadySeconds = 30;

using namespace ProcFigures;

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

int listed(Corvane *w)
{
    // Looked up once per window: a search of the whole widget tree at every look would be the
    // bench's own GUI work.
    static QPointer<Corvane> window;
    static TreeView *list = nullptr;
    if (window != w) {
        window = w;
        list = w->findChild<TreeView *>("listView");
    }
    return list->rootItem()->devices(QString()).size();
}

// Waits for n rows; *heapBefore is the heap in use at the last look that found none yet.
bool waitListed(Corvane *w, int n, int timeoutMs, double *heapBefore)
{
    QElapsedTimer t;
    t.start();
    int now = 0;
    while ((now = listed(w)) < n && t.elapsed() < timeoutMs) {
        if (now == 0)
            *heapBefore = heapKiB();
        QTest::qWait(5);
    }
    return listed(w) >= n;
}

void result(const char *key, double value)
{
    printf("RESULT %s %.4f\n", key, value);
    fflush(stdout);
}

int child(int, char **)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir appdata;
    qputenv("APPDATA", appdata.path().toUtf8());
    const int n = Lab::current()->devices().size();
    fprintf(stderr, "bench: %d devices\n", n);

    const QStringList addresses = Lab::current()->addresses();
    auto setOnline = [&](bool online) {
        for (const QString &address : addresses)
            if (!Lab::current()->ctl(
                    online ? QStringList { "online", address } : QStringList { "offline", address, "3600" }))
                return false;
        return true;
    };

    // Memory: a window that has settled with an empty list (the devices kept off the network),
    // then the same window once they are all back and listed.
    double heapEmpty = 0, heapListed = 0, rssListed = 0, unused = 0;
    {
        if (!setOnline(false))
            return 1;
        auto *w = new Corvane;
        w->resize(1600, 1000);
        w->show();
        QTest::qWait(8000);
        if (listed(w) != 0)
            return 1;
        heapEmpty = heapKiB();
        if (!setOnline(true) || !waitListed(w, n, 120000, &unused))
            return 1;
        QTest::qWait(5000); // the device information replies of the new rows
        heapListed = heapKiB();
        rssListed = rssKiB();
        delete w;
    }

    QVector<double> startMs, startCpuMs;
    Corvane *w = nullptr;
    for (int run = 0; run < kStarts; ++run) {
        delete w;
        QTest::qWait(500);
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = threadCpuMs();
        w = new Corvane;
        w->resize(1600, 1000);
        w->show();
        if (!waitListed(w, n, 120000, &unused)) {
            fprintf(stderr, "bench: only %d of %d listed\n", listed(w), n);
            return 1;
        }
        startMs << clock.elapsed();
        startCpuMs << threadCpuMs() - cpu0;
        fprintf(stderr, "bench: start %d: %lld ms\n", run + 1, clock.elapsed());
    }
    result("start_ms", median(startMs));
    result("start_gui_cpu_ms", median(startCpuMs));
    result("rss_listed_mib", rssListed / 1024);
    result("heap_per_device_kib", (heapListed - heapEmpty) / n);

    // Steady polling: sweeps and status polls go on, nothing changes.
    QTest::qWait(5000);
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    QTest::qWait(kSteadySeconds * 1000);
    result("gui_busy_percent", 100.0 * (threadCpuMs() - cpu0) / wall.elapsed());

    // One full repaint: the model's full layout change, then painting the list with every group
    // open, once with the rows a window shows and once with all rows on screen.
    auto *list = w->findChild<TreeView *>("listView");
    list->expandAll();
    QTest::qWait(200);
    auto repaintMs = [list] {
        QVector<double> v;
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer t;
            t.start();
            list->refresh();
            list->viewport()->repaint();
            v << t.nsecsElapsed() / 1e6;
        }
        return median(v);
    };
    result("repaint_window_ms", repaintMs());
    w->resize(1600, 600 + (n + 8) * 28);
    QTest::qWait(500);
    fprintf(stderr, "bench: list viewport %d px high for %d rows\n", list->viewport()->height(), n + 4);
    result("repaint_all_rows_ms", repaintMs());
    delete w;
    return 0;
}

QMap<QString, double> runChild(const QString &self, int n)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, { "--size", QString::number(n) });
    QMap<QString, double> out;
    if (!p.waitForFinished(15 * 60 * 1000)) {
        p.kill();
        p.waitForFinished();
    }
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3 && f[0] == "RESULT")
            out.insert(QString::fromLatin1(f[1]), f[2].toDouble());
    }
    if (p.exitCode() != 0)
        fprintf(stderr, "bench: run with %d devices failed (exit %d)\n", n, p.exitCode());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // The lab needs root, and the window's web view refuses its sandbox as root.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (argc == 3 && QByteArray(argv[1]) == "--size")
        return Lab::main(1, argv,
            { "--mirel", QString::fromLatin1(argv[2]), "--atelier", "0", "--rivulet", "0", "--lumo", "0" }, child);

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const int small = 25, large = 250;
    const QMap<QString, double> ref = runChild(self, small);
    const QMap<QString, double> big = runChild(self, large);
    const QList<QPair<QString, QString>> rows { { "start_ms", "start to all listed, median of 5 (ms)" },
        { "start_gui_cpu_ms", "GUI thread CPU during that start (ms)" },
        { "gui_busy_percent", "GUI thread busy, steady polling (%)" },
        { "repaint_window_ms", "refresh + repaint, window-high list (ms)" },
        { "repaint_all_rows_ms", "refresh + repaint, all rows shown (ms)" },
        { "rss_listed_mib", "resident memory with all listed (MiB)" },
        { "heap_per_device_kib", "heap growth per listed device (KiB)" } };
    printf("%-44s %12s %12s %8s\n", "figure", "25 devices", "250 devices", "ratio");
    bool complete = true;
    for (const auto &row : rows) {
        const bool have = ref.contains(row.first) && big.contains(row.first);
        complete &= have;
        const double a = ref.value(row.first), b = big.value(row.first);
        printf("%-44s %12.3f %12.3f %8s\n", qPrintable(row.second), a, b,
            have && a > 0 ? qPrintable(QString::number(b / a, 'f', 2)) : "-");
    }
    return complete ? 0 : 1;
}
