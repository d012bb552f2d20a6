// Batch upload of one 64 MiB firmware package to 50 simulated devices (or as many as the first
// argument says) through the real window:
//  - from the confirmation of the upgrade to the last device's upload confirmed (status and MD5),
//    against a shell in the same run that does the same (ratio): it hashes the package with md5sum
//    from the moment it is known, waits as long as the window's user reads the question, then
//    starts 50 `curl` uploads of the same file at once and compares every answer with the digest.
//    Both wait at the confirmation as a user would (readQuestionMs()), so the hash computed
//    meanwhile is inside neither time, and the same way for both,
//  - the longest stall of the GUI thread meanwhile (a 10 ms timer measuring its own lateness),
//    with what the GUI thread handled in its late ticks (tests/support/eventwatch.h),
//  - where the time goes: when the devices took each upload up and had it in (the lab's request
//    log), for the window's run and the shell's, and when the window confirmed each one.
#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHash>
#include <QItemSelectionModel>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "corvane.h"
#include "eventwatch.h"
#include "item.h"
#include "lab.h"
#include "procfigures.h"
#include "treeview.h"
#include "updatecheck.h"
#include "windowdriver.h"

namespace {

constexpr int kDefaultDevices = 50;
constexpr qint64 kPackageBytes = 64LL * 1024 * 1024;
// How long a user takes to read "About to do firmware upgrade for 50 MIREL you selected, confirm or
// not?" and press the button (CORVANE_BENCH_READ_MS sets another, 0 for a press at once).
constexpr int kReadQuestionMs = 1500;

int readQuestionMs()
{
    return qEnvironmentVariableIsSet("CORVANE_BENCH_READ_MS") ? qEnvironmentVariableIntValue("CORVANE_BENCH_READ_MS")
                                                               : kReadQuestionMs;
}
// The simulated devices stand for machines of their own: they run behind the operator's programs
// (the window, its curls, the X server) on the cores they share here, alike in both runs.
constexpr int kDeviceNice = 19;

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 logMs(const QJsonValue &time)
{
    return QDateTime::fromString(time.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

double quantile(QVector<double> values, double q)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qBound(0, int(q * (values.size() - 1) + 0.5), int(values.size()) - 1));
}

QString spread(const QVector<double> &values)
{
    return QString::asprintf("%5.0f %5.0f %5.0f", quantile(values, 0), quantile(values, 0.5), quantile(values, 1));
}

// One run's uploads as the devices saw them, in ms after `fromWall`: when a worker took each upload
// up and when its body was in; with the other requests the devices got meanwhile.
struct Timeline
{
    QVector<double> started;
    QVector<double> received;
    QHash<QString, double> receivedBy;
    int otherRequests = 0;
    QHash<QString, int> otherKinds; // "POST /control action=ota": how many
};

Timeline timeline(const Lab *lab, qint64 fromWall, qint64 toWall)
{
    Timeline t;
    for (const QJsonObject &r : lab->requests()) {
        const qint64 at = logMs(r.value("time"));
        if (at < fromWall || at > toWall)
            continue;
        if (r.value("path").toString() != QLatin1String("/upload")) {
            ++t.otherRequests;
            QString kind = r.value("method").toString() + QLatin1Char(' ') + r.value("path").toString();
            const QJsonObject form = r.value("form").toObject();
            const QJsonObject query = r.value("query").toObject();
            for (const char *key : { "action", "param_name" }) {
                const QString v = form.contains(key) ? form.value(key).toString() : query.value(key).toString();
                if (!v.isEmpty())
                    kind += QStringLiteral(" %1=%2").arg(QLatin1String(key), v);
            }
            ++t.otherKinds[kind];
            continue;
        }
        t.started << double(logMs(r.value("started")) - fromWall);
        t.received << double(at - fromWall);
        t.receivedBy.insert(r.value("device").toString(), double(at - fromWall));
    }
    return t;
}

void printTimeline(const char *name, const Timeline &t)
{
    std::printf("  %-7s %2d uploads; taken up (first median last) %s; body in %s; %d other requests\n", name,
        int(t.started.size()), qPrintable(spread(t.started)), qPrintable(spread(t.received)), t.otherRequests);
    QList<QPair<int, QString>> kinds;
    for (auto it = t.otherKinds.constBegin(); it != t.otherKinds.constEnd(); ++it)
        kinds << qMakePair(it.value(), it.key());
    std::sort(kinds.begin(), kinds.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &k : kinds)
        std::printf("          %4d %s\n", k.first, qPrintable(k.second));
}

// Every thread of the simulator behind the operator's programs; threads it starts later take the
// priority of the thread that starts them.
bool niceDevices(qint64 pid, int nice)
{
    QSet<QString> done;
    for (int round = 0; round < 10; ++round) {
        const QStringList tids = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        bool more = false;
        for (const QString &tid : tids) {
            if (done.contains(tid))
                continue;
            more = true;
            if (setpriority(PRIO_PROCESS, id_t(tid.toInt()), nice) != 0)
                return false;
            done.insert(tid);
        }
        if (!more)
            return !done.isEmpty();
    }
    return false;
}

// CPU time spent so far (ms): by this program (all its threads, its GUI thread alone), by its
// children that have ended (curl, and the shell with its curls) and by the simulator.
struct CpuUse
{
    double program = 0;
    double gui = 0;
    double children = 0;
    double sim = 0;
    CpuUse operator-(const CpuUse &o) const
    {
        return { program - o.program, gui - o.gui, children - o.children, sim - o.sim };
    }
};

double rusageMs(int who)
{
    rusage u {};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

CpuUse cpuNow(const Lab *lab)
{
    CpuUse c { rusageMs(RUSAGE_SELF), ProcFigures::threadCpuMs(), rusageMs(RUSAGE_CHILDREN), 0 };
    QFile stat(QStringLiteral("/proc/%1/stat").arg(lab->simPid()));
    if (stat.open(QIODevice::ReadOnly)) {
        // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        c.sim = (f.value(11).toDouble() + f.value(12).toDouble()) * 1e3 / sysconf(_SC_CLK_TCK);
    }
    return c;
}

void printCpu(const char *name, const CpuUse &c, double wallMs)
{
    std::printf("  %-7s cpu ms: program %6.0f (GUI thread %5.0f), curl %6.0f, simulator %6.0f; all %6.0f = %.1f cores"
                " over %.0f ms\n",
        name, c.program, c.gui, c.children, c.sim, c.program + c.children + c.sim,
        (c.program + c.children + c.sim) / wallMs, wallMs);
}

// The shell's run: the package hashed by md5sum from the start, the user's wait, then 50 uploads
// started at once and every answer compared with the digest. The time from the end of the wait to
// the last answer compared, in ms; how many answers carried the digest.
struct ShellRun
{
    double ms = 0;
    int confirmed = 0;
    qint64 fromWall = 0; // the end of the wait, ms since the epoch
};

ShellRun shellUploads(const QString &package, const QStringList &ips)
{
    QTemporaryDir answers;
    // The answers are compared as the window does: status "success" and the package's digest.
    const QString script = QStringLiteral(R"(pkg=$1 dir=$2 wait_s=$3; shift 3
md5sum "$pkg" >"$dir/md5" &
sleep "$wait_s"; go=$(date +%s%N)
for ip; do curl -s -o "$dir/answer-$ip" -X POST -F "ota_file=@\"$pkg\"" "http://$ip:8081/upload" & done
wait
md5=$(cut -d' ' -f1 "$dir/md5")
ok=$(grep -l -F "\"file_md5\":\"$md5\"" "$dir"/answer-* | xargs -r grep -l -F '"status":"success"' | wc -l)
echo "$go $(date +%s%N) $ok")");
    QStringList args = { "-c", script, "uploads", package, answers.path(),
        QString::number(readQuestionMs() / 1000.0, 'f', 3) };
    args << ips;
    QProcess shell;
    shell.start("bash", args);
    shell.waitForFinished(300000);
    const QList<QByteArray> f = shell.readAllStandardOutput().trimmed().split(' ');
    ShellRun run;
    if (f.size() == 3) {
        run.fromWall = f.at(0).toLongLong() / 1000000;
        run.ms = (f.at(1).toLongLong() - f.at(0).toLongLong()) / 1e6;
        run.confirmed = f.at(2).toInt();
    }
    return run;
}

int runBench(int deviceCount)
{
    Lab *lab = Lab::current();
    const QStringList mirel = lab ? lab->addresses("MIREL") : QStringList();
    if (mirel.size() < deviceCount) {
        std::fprintf(stderr, "bench_upgrade: the lab did not come up\n");
        return 1;
    }
    QTemporaryDir files;
    const QString package = files.filePath("MIREL_BENCH_2612310.dat");
    {
        QFile f(package);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1024 * 1024, '\0');
        for (qint64 written = 0; written < kPackageBytes; written += block.size()) {
            for (int i = 0; i < block.size(); i += 64)
                block[i] = char(written / block.size() + i);
            f.write(block);
        }
    }

    Corvane window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    for (const QString &ip : mirel) {
        if (!QTest::qWaitFor([&] { return WindowDriver::deviceItem(&window, ip) != nullptr; }, 180000)) {
            std::fprintf(stderr, "bench_upgrade: %s was not discovered\n", qPrintable(ip));
            return 1;
        }
    }
    // The package's digest alone: both runs compute it while the question is read.
    QElapsedTimer md5Clock;
    md5Clock.start();
    const bool hashed = !UpdateCheck::fileMd5(package).isEmpty();
    const double md5Ms = md5Clock.nsecsElapsed() / 1e6;
    if (!hashed)
        return 1;
    // Both reference runs before the window's: after it the devices reboot into their update.
    // (A profiler attached from this line on sees the GUI thread only in the window's run.)
    const int deviceNice = qEnvironmentVariableIsSet("CORVANE_BENCH_DEVICE_NICE")
        ? qEnvironmentVariableIntValue("CORVANE_BENCH_DEVICE_NICE")
        : kDeviceNice;
    if (deviceNice != 0 && !niceDevices(lab->simPid(), deviceNice)) {
        std::fprintf(stderr, "bench_upgrade: the simulator's threads could not be set to nice %d\n", deviceNice);
        return 1;
    }
    std::fprintf(stderr, "bench_upgrade: the reference runs start\n");
    const ShellRun shell1 = shellUploads(package, mirel);
    const CpuUse shellCpuFrom = cpuNow(lab);
    const ShellRun shell2 = shellUploads(package, mirel);
    const CpuUse shellCpu = cpuNow(lab) - shellCpuFrom;
    const double reference1 = shell1.ms, reference2 = shell2.ms;
    if (reference1 <= 0 || reference2 <= 0 || shell1.confirmed != deviceCount || shell2.confirmed != deviceCount) {
        std::fprintf(stderr, "bench_upgrade: the shell's runs confirmed %d and %d of %d uploads\n", shell1.confirmed,
            shell2.confirmed, deviceCount);
        return 1;
    }
    const Timeline shellLine = timeline(lab, shell2.fromWall, shell2.fromWall + qint64(reference2) + 1);

    // Select every device (the selection itself is not measured): the first row by a click, then
    // the rows of all devices added to the view's selection.
    auto *view = window.findChild<TreeView *>("listView");
    if (!WindowDriver::selectDevice(&window, mirel.first()))
        return 1;
    QItemSelection all;
    for (const QString &ip : mirel) {
        const QModelIndex index = WindowDriver::deviceIndex(view, WindowDriver::deviceItem(&window, ip));
        all.select(index, index);
    }
    view->selectionModel()->select(all, QItemSelectionModel::Select);
    if (!QTest::qWaitFor([&] { return view->selectionOrder().size() == deviceCount; }, 5000)) {
        std::fprintf(stderr, "bench_upgrade: %d devices selected\n", int(view->selectionOrder().size()));
        return 1;
    }
    QList<Item *> devices;
    for (const QString &ip : mirel)
        devices << WindowDriver::deviceItem(&window, ip);

    QElapsedTimer clock;
    clock.start();
    qint64 confirmedAt = 0;
    qint64 confirmedWall = 0;
    EventWatch &events = static_cast<WatchedApplication *>(qApp)->watch();
    // CORVANE_BENCH_TRACE_MS=N lists the GUI thread's events of the first N ms after the confirmation.
    events.traceFirst(qEnvironmentVariableIntValue("CORVANE_BENCH_TRACE_MS"));
    CpuUse windowCpuFrom;
    QString question;
    // The confirmation is pressed once the user has read it (readMs after it shows); the
    // timing starts there. Later dialogs (the summary) are answered too.
    const int readMs = readQuestionMs();
    QTimer answer;
    answer.setInterval(2);
    qint64 askedAt = 0;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *ok = modal->findChild<QAbstractButton *>("okpushButton")) {
            if (!askedAt)
                askedAt = clock.nsecsElapsed();
            if (!confirmedAt && clock.nsecsElapsed() - askedAt < qint64(readMs) * 1000000)
                return;
            if (!confirmedAt) {
                for (const QLabel *l : modal->findChildren<QLabel *>())
                    question += l->text();
                confirmedAt = clock.nsecsElapsed();
                confirmedWall = wallMs();
                windowCpuFrom = cpuNow(lab);
                events.start();
                // Later dialogs are not timed: a 2 ms timer would wake the GUI thread 500 times a
                // second through the whole batch, the benchmark's load and not the window's.
                answer.setInterval(100);
            }
            ok->click();
        }
    });
    answer.start();
    QTimer ticker;
    ticker.setInterval(10);
    qint64 lastTick = 0;
    double worst = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick && confirmedAt)
            worst = std::max(worst, (now - lastTick) / 1e6 - ticker.interval());
        lastTick = now;
    });
    ticker.start();

    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(package) });
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QWidget *target = window.findChild<QWidget *>("device_list");
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    qint64 allConfirmedAt = 0;
    QHash<Item *, double> confirmedBy; // ms after the confirmation
    CpuUse windowCpu;
    // Watched by a timer of its own: the wait below may sit in a nested dialog meanwhile.
    QList<Item *> pending = devices;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (allConfirmedAt || !confirmedAt)
            return;
        const double now = (clock.nsecsElapsed() - confirmedAt) / 1e6;
        // Only the devices still uploading: the benchmark's own load on the GUI thread stays small.
        for (auto it = pending.begin(); it != pending.end();) {
            if ((*it)->value("upgrade_ota_file").toBool()) {
                confirmedBy.insert(*it, now);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        if (pending.isEmpty()) {
            allConfirmedAt = clock.nsecsElapsed();
            windowCpu = cpuNow(lab) - windowCpuFrom;
        }
    });
    watch.start();
    // A drop reaches the list only after the drag has entered it, as with a real drag. The watch
    // runs from here so that what the drop does after the confirmation (it counts anew from there)
    // is charged to the drop, not to the loop.
    events.start();
    QApplication::sendEvent(target, &drop);
    // The window runs in a plain event loop: QTest::qWaitFor sleeps up to 10 ms between its turns,
    // which the stall timers would count as the window's.
    QEventLoop waiting;
    QObject::connect(&watch, &QTimer::timeout, &waiting, [&] {
        if (allConfirmedAt)
            waiting.quit();
    });
    QTimer::singleShot(300000, &waiting, &QEventLoop::quit);
    if (!allConfirmedAt)
        waiting.exec();
    const bool done = allConfirmedAt != 0;
    watch.stop();
    ticker.stop();
    answer.stop();
    events.stop();
    if (!done || !confirmedAt) {
        int n = 0;
        for (Item *d : devices)
            n += d->value("upgrade_ota_file").toBool();
        std::fprintf(
            stderr, "bench_upgrade: %d of %d uploads confirmed (dialog: %s)\n", n, deviceCount, qPrintable(question));
        return 1;
    }
    const double windowMs = (allConfirmedAt - confirmedAt) / 1e6;
    const double reference = (reference1 + reference2) / 2;

    std::printf("bench_upgrade (one %lld MiB package, %d devices)\n", kPackageBytes / 1048576, deviceCount);
    std::printf("  both runs: the package known %d ms before the confirmation (a user reading the question),"
                " its MD5 computed meanwhile (window: off the GUI thread; shell: md5sum), timed from the"
                " confirmation to the last upload answer checked against it\n",
        readMs);
    if (deviceNice != 0)
        std::printf("  the simulated devices at nice %d in both runs (machines of their own; the window, curl and"
                    " the X server at nice 0)\n",
            deviceNice);
    std::printf("  window: confirmation to last upload confirmed: %.0f ms\n", windowMs);
    std::printf("  shell: %d curl uploads started at once, answers checked: %.0f ms (runs %.0f and %.0f); ratio"
                " window/shell %.2f (goal <= 1.1)\n",
        deviceCount, reference, reference1, reference2, windowMs / reference);
    std::printf("  the package's MD5 alone: %.0f ms (%s the wait at the confirmation)\n", md5Ms,
        md5Ms < readMs ? "inside" : "LONGER than");
    std::printf("  longest GUI stall meanwhile: %.1f ms (10 ms timer lateness; goal <= 50)\n", worst);
    // The simulator and the curls run on the same cores: on a machine without a free core the GUI
    // thread waits in the run queue, which is the machine's share of a stall, not the program's.
    std::printf("  longest stall of the event watch's 20 ms tick: %.1f ms; less its waits for a core: %.1f ms%s\n",
        events.longestStallMs(), events.longestOwnStallMs(), events.countsWait() ? "" : " (waits NOT COUNTED)");
    // The program's own work in its stalls, whatever the machine's share.
    double stallWall = 0, stallCpu = 0;
    for (const EventWatch::Tally &t : events.stallCauses()) {
        stallWall += t.total.wallMs;
        stallCpu += t.total.cpuMs;
    }
    std::printf("  the GUI thread in its late ticks: %.1f ms, of it its own cpu %.1f ms\n", stallWall, stallCpu);

    std::printf("where the time goes (ms after the start of each run, the devices' own clock):\n");
    const Timeline windowLine = timeline(lab, confirmedWall, confirmedWall + qint64(windowMs) + 1);
    printTimeline("window", windowLine);
    printTimeline("shell", shellLine);
    QVector<double> confirmed;
    QVector<double> replyPath;
    for (Item *d : devices) {
        confirmed << confirmedBy.value(d);
        const QString ip = d->value("deviceip").toString();
        if (windowLine.receivedBy.contains(ip))
            replyPath << confirmedBy.value(d) - windowLine.receivedBy.value(ip);
    }
    std::printf("  window confirmed (first median last) %s; from body in to confirmed %s\n",
        qPrintable(spread(confirmed)), qPrintable(spread(replyPath)));
    printCpu("window", windowCpu, windowMs);
    printCpu("shell", shellCpu, reference2);
    std::printf("what the GUI thread handled in its late ticks, from the confirmation on:\n");
    events.print(8);
    events.printTrace();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool ok = true;
    const int devices = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt(&ok) : kDefaultDevices;
    if (!ok || devices < 1 || devices > 200) {
        std::fprintf(stderr, "usage: bench_upgrade [DEVICES]   (default %d, at most 200)\n", kDefaultDevices);
        return 2;
    }
    return Lab::main(
        argc, argv, { "--mirel", QString::number(devices), "--reboot-seconds", "30" },
        [devices](int, char **) {
            QStandardPaths::setTestModeEnabled(true);
            QTemporaryDir appData;
            qputenv("APPDATA", appData.path().toLocal8Bit());
            return runBench(devices);
        },
        [](int &c, char **v) -> std::unique_ptr<QApplication> {
            // Late ticks from 25 ms on: the goal is a longest stall of 50 ms.
            return std::make_unique<WatchedApplication>(c, v, 20, 25);
        });
}
