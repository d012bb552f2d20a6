// Configuration read and save in the lab, through the real window:
//  - from the click on a device row to the last configuration field filled (median over selections),
//  - the longest stall of the GUI thread while a save runs (a 10 ms timer measuring its own lateness),
// each printed beside the same reads / writes made by one `curl --parallel` run.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "configvalues.h"
#include "corvane.h"
#include "deviceapi.h"
#include "jsonutil.h"
#include "lab.h"
#include "magic_http.h"
#include "modalanswerer.h"
#include "windowdriver.h"

namespace {

constexpr int kSelections = 21;
constexpr int kSaves = 5;

double median(QList<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

// One curl process doing every request of `urls` in parallel (optionally as form POSTs); its wall time in ms.
double curlParallel(const QStringList &urls, const QStringList &bodies = {})
{
    QStringList args = { "--parallel", "--parallel-max", "64", "-s" };
    for (int i = 0; i < urls.size(); ++i) {
        if (i)
            args << "--next"
                 << "--parallel"
                 << "--parallel-max"
                 << "64"
                 << "-s";
        if (i < bodies.size())
            args << "-d" << bodies.at(i) << "-X"
                 << "POST";
        args << "-o"
             << "/dev/null" << urls.at(i);
    }
    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.start("curl", args);
    curl.waitForFinished(30000);
    return t.nsecsElapsed() / 1e6;
}

int runBench()
{
    Lab *lab = Lab::current();
    const QStringList mirel = lab ? lab->addresses("MIREL") : QStringList();
    if (mirel.size() < 2) {
        std::fprintf(stderr, "bench_config: the lab did not come up\n");
        return 1;
    }
    Corvane window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    for (const LabDevice &d : lab->devices()) {
        if (!QTest::qWaitFor([&] { return WindowDriver::deviceItem(&window, d.address) != nullptr; }, 120000)) {
            std::fprintf(stderr, "bench_config: %s was not discovered\n", qPrintable(d.address));
            return 1;
        }
    }

    // The dispatcher is connected first, so this sees each reply after the window has handled it.
    QElapsedTimer clock;
    clock.start();
    QString selected;
    QSet<QString> filled;
    qint64 lastFilledNs = 0;
    QObject::connect(Magic_Http::instance(), &Magic_Http::S_finished, &window, [&](const QVariantMap &map) {
        if (map.value("type").toString() != DeviceApi::RequestType::getConfigDeviceinfo
            || map.value("deviceip").toString() != selected)
            return;
        filled << jsonToMap(map.value("body").toString()).value("param_name").toString();
        lastFilledNs = clock.nsecsElapsed();
    });

    const int expected = ConfigValues::configParams(true).size();
    // Warm-up selection, not timed: the first click into a fresh list may need a second one.
    selected = mirel.at(1);
    if (!WindowDriver::selectDevice(&window, selected)
        || !QTest::qWaitFor([&] { return filled.size() >= expected; }, 20000)) {
        std::fprintf(stderr, "bench_config: the warm-up selection filled %d fields\n", int(filled.size()));
        return 1;
    }
    QList<double> selectMs;
    QList<double> curlMs;
    for (int i = 0; i < kSelections; ++i) {
        const QString ip = mirel.at(i % 2);
        selected = ip;
        filled.clear();
        const qint64 start = clock.nsecsElapsed();
        if (!WindowDriver::clickDevice(&window, ip))
            return 1;
        if (!QTest::qWaitFor([&] { return filled.size() >= expected; }, 20000)) {
            std::fprintf(
                stderr, "bench_config: selection %d: only %d of %d fields filled\n", i, int(filled.size()), expected);
            return 1;
        }
        selectMs << (lastFilledNs - start) / 1e6;

        QStringList urls;
        for (const ConfigValues::InfoFact &f : ConfigValues::infoFacts())
            urls << DeviceApi::configReadUrl(ip, f.param);
        for (const QString &p : ConfigValues::configParams(true))
            urls << DeviceApi::configReadUrl(ip, p);
        curlMs << curlParallel(urls);
        QTest::qWait(50);
    }

    // Saves on the selected device; the form stays as read, so no restart is sent.
    QList<double> stallMs, saveMs, curlSaveMs;
    QTimer ticker;
    ticker.setInterval(10);
    qint64 lastTick = 0;
    double worst = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick)
            worst = std::max(worst, (now - lastTick) / 1e6 - ticker.interval());
        lastTick = now;
    });
    auto *saveButton = window.findChild<QAbstractButton *>("save");
    const QString ip = selected;
    for (int i = 0; i < kSaves; ++i) {
        ModalAnswerer answerer(5);
        worst = 0;
        lastTick = 0;
        ticker.start();
        const qint64 start = clock.nsecsElapsed();
        // The click returns once the save and its closing message are done.
        QTest::mouseClick(saveButton, Qt::LeftButton);
        saveMs << (clock.nsecsElapsed() - start) / 1e6;
        ticker.stop();
        stallMs << worst;
        if (answerer.shown.isEmpty() || !answerer.shown.first().contains(QStringLiteral("设置参数成功."))) {
            std::fprintf(stderr, "bench_config: save %d: %s\n", i, qPrintable(answerer.shown.join(" / ")));
            return 1;
        }
        QStringList urls, bodies;
        for (const QStringList &args : { DeviceApi::configWrite("eParam_NDIHXGopLength", "60", ip) }) {
            for (int n = 0; n < 12; ++n) {
                urls << args.last();
                bodies << args.at(1);
            }
        }
        curlSaveMs << curlParallel(urls, bodies);
    }

    std::printf("bench_config (%d selections, %d saves, devices %s and %s)\n", kSelections, kSaves,
        qPrintable(mirel.at(0)), qPrintable(mirel.at(1)));
    std::printf("  selection to last field filled: median %.1f ms (min %.1f, max %.1f)\n", median(selectMs),
        *std::min_element(selectMs.begin(), selectMs.end()), *std::max_element(selectMs.begin(), selectMs.end()));
    std::printf("  same 23 reads by curl --parallel: median %.1f ms; ratio window/curl %.2f\n", median(curlMs),
        median(selectMs) / median(curlMs));
    std::printf("  save (12 waited writes): median %.1f ms; 12 writes by curl --parallel: median %.1f ms; ratio %.2f\n",
        median(saveMs), median(curlSaveMs), median(saveMs) / median(curlSaveMs));
    std::printf("  longest GUI stall during a save: median %.1f ms, worst %.1f ms (10 ms timer lateness)\n",
        median(stallMs), *std::max_element(stallMs.begin(), stallMs.end()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return Lab::main(argc, argv, { "--mirel", "2" }, [](int c, char **v) {
        Q_UNUSED(c)
        Q_UNUSED(v)
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir appData;
        qputenv("APPDATA", appData.path().toLocal8Bit());
        return runBench();
    });
}
