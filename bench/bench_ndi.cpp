// The NDI view at scale: the real window in a lab with mDNS daemons on both sides, while the
// simulator announces 500 foreign NDI sources at once. Measures the time from the announcement
// (the simulator has handed all 500 to its daemon) to all 500 listed in the view, beside the time `avahi-browse -rp _ndi._tcp` (running at the same
// time, on the same daemon) takes to resolve them, and the GUI thread's longest stall while they
// arrive. Goals: listed within 2 s, longest stall at most 16 ms.
//
// Needs root and an X display; run it as `scripts/bench ndi`.

#include <QtTest>

#include <QProcess>
#include <QSet>

#include "corvane.h"
#include "guistall.h"
#include "lab.h"
#include "ndiview.h"
#include "treeview.h"

namespace {

constexpr int kSources = 500;
constexpr qint64 kGoalMs = 2000;
constexpr qint64 kStallGoalMs = 16;
constexpr int kTimeoutMs = 60000;

int benchRows(const NdiView *view)
{
    int n = 0;
    for (const NdiRules::Row &r : view->model()->rows())
        n += (r.announced && r.source.name.startsWith(QLatin1String("BENCH-PC-"))) ? 1 : 0;
    return n;
}

int run()
{
    Lab *lab = Lab::current();
    auto *window = new Corvane;
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    auto *view = window->findChild<NdiView *>(QStringLiteral("ndiView"));
    view->show();
    const QString device = lab->addresses(QStringLiteral("MIREL")).value(0);
    if (!QTest::qWaitFor([&] { return view->model()->rowCount() >= 1; }, kTimeoutMs)) {
        fprintf(stderr, "bench_ndi: the encoder's source never showed\n");
        return 1;
    }

    // The reference: avahi-browse on the same daemon, reading its lines as they come.
    QProcess browse;
    QSet<QByteArray> resolved;
    QElapsedTimer clock;
    qint64 browseMs = -1;
    QByteArray pending;
    QObject::connect(&browse, &QProcess::readyReadStandardOutput, [&] {
        pending += browse.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const QList<QByteArray> f = line.split(';');
            if (f.size() > 3 && f.at(0) == "=" && f.at(3).startsWith("BENCH-PC-"))
                resolved.insert(f.at(3));
            if (browseMs < 0 && resolved.size() >= kSources && clock.isValid())
                browseMs = clock.elapsed();
        }
    });
    browse.start(QStringLiteral("avahi-browse"), { "-rp", "_ndi._tcp" });
    if (!browse.waitForStarted()) {
        fprintf(stderr, "bench_ndi: avahi-browse did not start\n");
        return 1;
    }
    QTest::qWait(1500); // it has listed what is there already

    GuiStallMeter meter;
    QProcess announce;
    announce.setProgram(qEnvironmentVariable("CORVANE_BINARY_DIR") + QStringLiteral("/mirel-sim"));
    announce.setArguments({ "--ctl", lab->dir() + QStringLiteral("/sim.sock"), "ndi-foreign-many",
        QString::number(kSources) });
    qint64 announcedMs = -1;
    QObject::connect(&announce, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
        [&] { announcedMs = clock.elapsed(); });
    announce.start();
    // Timed from the start of the command that announces, once it has started (its start is not ours).
    announce.waitForStarted();
    meter.start();
    clock.start();
    qint64 oursMs = -1;
    while (clock.elapsed() < kTimeoutMs && (oursMs < 0 || browseMs < 0)) {
        QTest::qWait(2);
        if (oursMs < 0 && benchRows(view) >= kSources)
            oursMs = clock.elapsed();
    }
    meter.stop();
    announce.waitForFinished(10000);
    browse.terminate();
    browse.waitForFinished(5000);

    printf("NDI sources announced at once: %d (beside the encoder at %s)\n", kSources, qPrintable(device));
    printf("all handed to the devices' daemon after %lld ms; from then on:\n", announcedMs);
    printf("listed in the view:        %6lld ms (goal %lld ms)\n", oursMs - announcedMs, kGoalMs);
    printf("avahi-browse -rp resolved: %6lld ms (same run, same daemon)\n", browseMs - announcedMs);
    if (oursMs > 0 && browseMs > 0)
        printf("ratio view / avahi-browse, from the first announcement: %.2f (%lld / %lld ms)\n",
            double(oursMs) / double(browseMs), oursMs, browseMs);
    printf("longest GUI stall:         %6lld ms (goal %lld ms; %lld ms before taking off run-queue waits)\n",
        meter.longest(), kStallGoalMs, meter.longestRaw());
    const bool met = oursMs >= 0 && announcedMs >= 0 && oursMs - announcedMs <= kGoalMs
        && meter.longest() <= kStallGoalMs;
    printf("goals met: %s\n", met ? "yes" : "no");
    delete window;
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return Lab::main(argc, argv, { "--mirel", "1", "--atelier", "0", "--rivulet", "0", "--lumo", "0", "--avahi" },
        [](int, char **) { return run(); });
}
