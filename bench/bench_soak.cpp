// A fleet soak: the real window in a lab of 250 simulated MIREL devices for 10 minutes (or the
// minutes given as the first argument, e.g. `scripts/bench soak 2` for a quick run). The window runs
// as it does all day (discovery sweeps, the 5 s status poll) and every 5 s each device is probed the
// way discovery probes it (the configuration read and the dashboard page) through the HTTP engine.
// Printed: resident memory and heap at each sample (each minute; ten samples in a shorter run) with
// the slope of a least-squares line and the noise around it; the GUI thread's busy share and its
// longest stall; every probe answered or why not; every device shown online at every poll.
// The references are the run's own: the first sample, and the noise of the samples.
// The stalls' causes (tests/support/eventwatch.h): what the GUI thread handled during each late tick
// and every single event over 20 ms, by receiver and event type, with the CPU time against the wall
// time and the wait for a core, so that a shared machine's load is told apart from the program's work.
#include <QtNetwork>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "corvane.h"
#include "deviceapi.h"
#include "eventwatch.h"
#include "item.h"
#include "lab.h"
#include "magic_http.h"
#include "operatelog_threads.h"
#include "procfigures.h"
#include "treeview.h"

namespace {

constexpr int kDevices = 250;
constexpr int kRoundMs = 5000;

// Slope (per minute) of the least-squares line through (minute, value), and the standard deviation
// of the values around that line.
void fit(const QVector<double> &minutes, const QVector<double> &values, double *slope, double *noise)
{
    const int n = minutes.size();
    *slope = 0;
    *noise = 0;
    if (n < 2)
        return;
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += minutes[i] / n;
        my += values[i] / n;
    }
    double sxy = 0, sxx = 0;
    for (int i = 0; i < n; ++i) {
        sxy += (minutes[i] - mx) * (values[i] - my);
        sxx += (minutes[i] - mx) * (minutes[i] - mx);
    }
    *slope = sxx > 0 ? sxy / sxx : 0;
    double ss = 0;
    for (int i = 0; i < n; ++i) {
        const double r = values[i] - (my + *slope * (minutes[i] - mx));
        ss += r * r;
    }
    *noise = n > 2 ? std::sqrt(ss / (n - 2)) : 0;
}

using namespace ProcFigures;

// The window runs in an event loop all day; QTest::qWait sleeps up to 10 ms between its turns, which
// the stall tick would count as the window's.
void runEventLoop(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Probes
{
    int sent = 0;
    int answered = 0;
    EmptyCauses empty;
    QSet<QString> pending; // ids of this bench's probes still out
};

int soak(double minutes)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir appdata;
    qputenv("APPDATA", appdata.path().toUtf8());
    const QStringList addresses = Lab::current()->addresses(QStringLiteral("MIREL"));
    const qint64 durationMs = qint64(minutes * 60000);
    const qint64 sampleMs = std::min<qint64>(60000, durationMs / 10);
    printf("bench_soak: %d devices for %.1f min, probes every %d s, a sample every %lld s\n", int(addresses.size()),
        minutes, kRoundMs / 1000, qlonglong(sampleMs / 1000));
    fflush(stdout);

    auto *window = new Corvane;
    window->resize(1600, 1000);
    window->show();
    TreeView *list = window->findChild<TreeView *>(QStringLiteral("listView"));
    auto listedOnline = [list](int *listed) {
        const QVector<Item *> devices = list->rootItem()->devices(QString());
        *listed = devices.size();
        return int(
            std::count_if(devices.cbegin(), devices.cend(), [](Item *d) { return d->value("online").toBool(); }));
    };
    int listed = 0;
    QElapsedTimer clock;
    clock.start();
    while ((listedOnline(&listed), listed) < addresses.size() && clock.elapsed() < 120000)
        QTest::qWait(50);
    if (listed < addresses.size()) {
        printf("bench_soak: only %d of %d devices listed after 2 min\n", listed, int(addresses.size()));
        return 1;
    }
    printf("all %d devices listed after %lld ms\n", listed, qlonglong(clock.elapsed()));
    QTest::qWait(5000); // the information reads of the new rows

    // The probes: counted by their id; the cause of an empty one read from its network reply.
    Magic_Http *http = Magic_Http::instance();
    Probes probes;
    QObject::connect(http, &Magic_Http::S_finished, window, [&probes](const QVariantMap &map) {
        if (probes.pending.remove(map.value(QStringLiteral("id")).toString())
            && !map.value(QStringLiteral("body")).toString().isEmpty())
            ++probes.answered;
    });
    QObject::connect(http->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished, window,
        [&probes](QNetworkReply *reply) {
            if (reply->property("type").toString() == QLatin1String("soak"))
                probes.empty.count(reply);
        });
    // Same requests as discovery's, under a type the window's dispatcher ignores.
    QTimer rounds;
    rounds.setObjectName(QStringLiteral("soak probe rounds"));
    qint64 worstRoundMs = 0;
    QObject::connect(&rounds, &QTimer::timeout, window, [&] {
        QElapsedTimer sending;
        sending.start();
        for (const QString &ip : addresses) {
            for (const QString &url :
                { DeviceApi::configReadUrl(ip, DeviceApi::Param::eParam_DeviceName), DeviceApi::dashboardUrl(ip) }) {
                probes.pending.insert(http->get(QStringLiteral("soak"), url, false));
                ++probes.sent;
            }
        }
        worstRoundMs = std::max(worstRoundMs, sending.elapsed());
    });

    // The GUI thread's stalls and what caused them: a watch of every event it handles.
    EventWatch &watch = static_cast<WatchedApplication *>(qApp)->watch();

    // Every device online at every status poll: looked at once per poll period.
    int fewestOnline = int(addresses.size());
    QTimer looks;
    looks.setObjectName(QStringLiteral("soak online looks"));
    QObject::connect(&looks, &QTimer::timeout, window, [&] {
        int n = 0;
        fewestOnline = std::min(fewestOnline, listedOnline(&n));
    });

    QVector<double> sampleMinutes, rss, heap, busy;
    printf("%8s %10s %10s %10s %10s %12s\n", "minute", "RSS MiB", "heap MiB", "GUI busy%", "probes", "answered");
    auto sample = [&](double minute, double busyPercent) {
        sampleMinutes << minute;
        rss << rssKiB();
        heap << heapKiB();
        busy << busyPercent;
        printf("%8.2f %10.1f %10.1f %10.1f %10d %12d\n", minute, rss.last() / 1024, heap.last() / 1024, busyPercent,
            probes.sent, probes.answered);
        fflush(stdout);
    };

    clock.restart();
    double cpu = threadCpuMs();
    qint64 wall = 0;
    sample(0, 0);
    rounds.start(kRoundMs);
    looks.start(kRoundMs);
    watch.start();
    while (clock.elapsed() < durationMs) {
        runEventLoop(std::min<qint64>(sampleMs, durationMs - clock.elapsed()));
        const double cpuNow = threadCpuMs();
        const qint64 wallNow = clock.elapsed();
        sample(wallNow / 60000.0, 100.0 * (cpuNow - cpu) / std::max<qint64>(1, wallNow - wall));
        cpu = cpuNow;
        wall = wallNow;
    }
    rounds.stop();
    looks.stop();
    if (!QTest::qWaitFor([&probes] { return probes.pending.isEmpty(); }, 10000))
        printf("bench_soak: %d probes never ended\n", int(probes.pending.size()));
    watch.stop();

    // The first sample is the reference; the slope is taken from the second on (the window has then
    // seen every device and every kind of reply once).
    double rssSlope = 0, rssNoise = 0, heapSlope = 0, heapNoise = 0;
    fit(sampleMinutes.mid(1), rss.mid(1), &rssSlope, &rssNoise);
    fit(sampleMinutes.mid(1), heap.mid(1), &heapSlope, &heapNoise);
    const double span = sampleMinutes.last() - sampleMinutes.value(1);
    double busyMean = 0;
    for (int i = 1; i < busy.size(); ++i)
        busyMean += busy[i] / (busy.size() - 1);
    printf("RSS : first %.1f MiB, last %.1f MiB; slope %.1f KiB/min (%.1f KiB over %.1f min), noise %.1f KiB -> %s\n",
        rss.first() / 1024, rss.last() / 1024, rssSlope, rssSlope * span, span, rssNoise,
        std::abs(rssSlope * span) <= 2 * rssNoise + 1024 ? "flat within noise" : "GROWING");
    printf("heap: first %.1f MiB, last %.1f MiB; slope %.1f KiB/min (%.1f KiB over %.1f min), noise %.1f KiB\n",
        heap.first() / 1024, heap.last() / 1024, heapSlope, heapSlope * span, span, heapNoise);
    printf("GUI thread busy %.1f%% of the time (mean of the samples), longest stall %.0f ms at minute %.2f,"
           " %d stalls over 50 ms (sending a round of %d probes: at most %lld ms)\n",
        busyMean, watch.longestStallMs(), watch.longestStallMinute(), watch.stallsOver(50), int(addresses.size()) * 2,
        qlonglong(worstRoundMs));
    printf("less the waits for a core: longest stall %.0f ms, %d stalls over 50 ms\n", watch.longestOwnStallMs(),
        watch.ownStallsOver(50));
    watch.print();
    printf("probes: %d sent, %d answered, %d empty (time-out %d, refused %d, reset %d, other %d)\n", probes.sent,
        probes.answered, probes.empty.total(), probes.empty.timedOut, probes.empty.refused, probes.empty.reset,
        probes.empty.other);
    printf("devices online at every poll: fewest %d of %d\n", fewestOnline, int(addresses.size()));
    fflush(stdout);
    delete window;
    waitOperateLogWriters();
    return probes.answered == probes.sent && fewestOnline == addresses.size() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the window's web view, as root
    bool ok = true;
    const double minutes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble(&ok) : 10.0;
    if (!ok || minutes <= 0 || minutes > 120) {
        fprintf(stderr, "usage: bench_soak [MINUTES]   (default 10, at most 120)\n");
        return 2;
    }
    return Lab::main(
        argc, argv, { "--mirel", QString::number(kDevices), "--atelier", "0", "--rivulet", "0", "--lumo", "0" },
        [minutes](int, char **) { return soak(minutes); },
        [](int &c, char **v) -> std::unique_ptr<QApplication> { return std::make_unique<WatchedApplication>(c, v); });
}
