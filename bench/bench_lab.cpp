// Lab figures: time for a lab of 50 and of 250 devices to be ready, the simulator's memory per
// device, and how many configuration reads per second it answers under `curl --parallel`, each
// against a one-device lab measured in the same run. Needs root and a private network namespace,
// as the tests have (scripts/test-inner):
//   unshare --net --mount bash -c 'mount --make-rprivate / && mkdir -p /run/netns &&
//     mount -t tmpfs tmpfs /run/netns && ip link set lo up && build/bench/bench_lab'
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QTextStream>
#include <QVector>

#include <algorithm>
#include <cstdio>

#include "lab.h"

namespace {

const int kReads = 3000; // per lab: bounded load
const int kParallel = 32; // transfers in flight
const char *kParams[] = { "eParam_DeviceName", "eParam_FirmVersion", "eParam_MACAddress", "eParam_NDIName",
    "eParam_NDIHXBitRate", "eParam_DiskSpace" };

qint64 rssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

struct Figures
{
    int devices = 0;
    double readyMs = 0;
    qint64 rssReady = 0;
    qint64 rssLoaded = 0;
    int answered = 0;
    int slowConnects = 0; // connects that took a SYN retransmission (a full listen queue)
    double p50 = 0, p99 = 0, maxMs = 0;
    double loadMs = 0;
    double rate() const { return loadMs > 0 ? answered * 1000.0 / loadMs : 0; }
};

bool measure(int mirel, int others, Figures *f)
{
    Lab lab;
    const QStringList args { "--mirel", QString::number(mirel), "--atelier", QString::number(others), "--rivulet",
        QString::number(others), "--lumo", QString::number(others) };
    QElapsedTimer t;
    t.start();
    if (!lab.up(QStringLiteral("b%1").arg(QCoreApplication::applicationPid()), args)) {
        fprintf(stderr, "bench_lab: %s\n", qPrintable(lab.errorString()));
        return false;
    }
    f->readyMs = t.nsecsElapsed() / 1e6;
    f->devices = lab.devices().size();
    f->rssReady = rssKiB(lab.simPid());

    // One curl run with every read in its config file, spread over the MIREL devices.
    QTemporaryFile config;
    if (!config.open())
        return false;
    {
        QTextStream out(&config);
        const QStringList targets = lab.addresses("MIREL");
        for (int i = 0; i < kReads; ++i) {
            out << "url = \"http://" << targets.at(i % targets.size())
                << ":8081/config?action=get&param_name=" << kParams[i % (sizeof kParams / sizeof *kParams)] << "\"\n"
                << "output = \"/dev/null\"\n";
        }
    }
    config.close();
    QByteArray codes;
    t.restart();
    const bool ran
        = lab.exec({ "curl", "-s", "--parallel", "--parallel-max", QString::number(kParallel), "--max-time", "10", "-w",
                       "%{http_code} %{time_connect} %{time_total}\\n", "-K", config.fileName() },
            &codes, 300000);
    f->loadMs = t.nsecsElapsed() / 1e6;
    if (!ran)
        fprintf(stderr, "bench_lab: curl reported failures\n");
    QVector<double> totals;
    for (const QByteArray &line : codes.split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() != 3)
            continue;
        if (w[0] == "200")
            ++f->answered;
        if (w[1].toDouble() > 0.9)
            ++f->slowConnects;
        totals.append(w[2].toDouble() * 1000);
    }
    std::sort(totals.begin(), totals.end());
    if (!totals.isEmpty()) {
        f->p50 = totals.at(totals.size() / 2);
        f->p99 = totals.at(totals.size() * 99 / 100);
        f->maxMs = totals.last();
    }
    f->rssLoaded = rssKiB(lab.simPid());
    return lab.down();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Figures ref;
    Figures small;
    Figures large;
    if (!measure(1, 0, &ref) || !measure(47, 1, &small) || !measure(247, 1, &large))
        return 1;

    printf("%-10s %10s %12s %14s %14s %10s %12s\n", "devices", "ready ms", "RSS KiB", "KiB/device", "KiB/extra dev",
        "answered", "reads/s");
    for (const Figures *f : { &ref, &small, &large }) {
        const double perExtra = f->devices > 1 ? double(f->rssReady - ref.rssReady) / (f->devices - 1) : 0;
        printf("%-10d %10.0f %12lld %14.1f %14.1f %6d/%-4d %12.0f\n", f->devices, f->readyMs,
            static_cast<long long>(f->rssReady), double(f->rssReady) / f->devices, perExtra, f->answered, kReads,
            f->rate());
    }
    printf("read latency ms (p50 / p99 / max), connects that needed a SYN retransmission:\n");
    for (const Figures *f : { &ref, &small, &large })
        printf("  %3d devices: %.1f / %.1f / %.1f, %d\n", f->devices, f->p50, f->p99, f->maxMs, f->slowConnects);
    printf("RSS after the load: %lld / %lld / %lld KiB\n", static_cast<long long>(ref.rssLoaded),
        static_cast<long long>(small.rssLoaded), static_cast<long long>(large.rssLoaded));
    printf("ratios to the 1-device lab: ready %.2f (50) %.2f (250); read rate %.2f (50) %.2f (250)\n",
        small.readyMs / ref.readyMs, large.readyMs / ref.readyMs, small.rate() / ref.rate(), large.rate() / ref.rate());
    return (ref.answered == kReads && small.answered == kReads && large.answered == kReads) ? 0 : 2;
}
