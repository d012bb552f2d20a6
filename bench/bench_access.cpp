// Device access figures: 23 asynchronous reads per device through the HTTP engine for 250 devices,
// against one `curl --parallel` run of the same reads; and 12 waited configuration writes through
// the window's runner, against a shell loop of the same 12 curl runs. Both references are measured
// in the same run. With build/mirel-sim present the devices are the lab's simulated devices;
// otherwise a stand-in device server answers on 127.0.1.1-250:8081 in a private network namespace.
//
// Run as root inside a private namespace, e.g.
//   unshare --net --mount bash -c 'mount --make-rprivate /; mkdir -p /run/netns;
//     mount -t tmpfs tmpfs /run/netns; ip link set lo up; QT_QPA_PLATFORM=offscreen build/bench/bench_access'

#include "corvane.h"
#include "curltool.h"
#include "deviceapi.h"
#include "lab.h"
#include "magic_http.h"
#include "operatelog_threads.h"
#include "privatenetwork.h"
#include "procfigures.h"
#include "testpaths.h"

#include <httplib.h>

#include <QtCore>
#include <QtNetwork>
#include <QtWidgets>

#include <thread>

using namespace DeviceApi;

namespace {

const int kDevices = 250;
const int kReadsPerDevice = 23;
const int kWrites = 12;

// The 23 parameters read per device: every readable one but the decode-source list.
QStringList readParams()
{
    using namespace Param;
    return { eParam_DeviceName, eParam_FirmVersion, eParam_HardVersion, eParam_SdkVersion, eParam_DiskSpace,
        eParam_MACAddress, eParam_RecordList, eParam_NDIName, eParam_NDIEncMode, eParam_NDIHXFormat,
        eParam_NDIHXQuality, eParam_HXEncProfile, eParam_HXControlRate, eParam_NDIHXGopLength, eParam_NDIHXBitRate,
        eParam_DHCP, eParam_IPAddress, eParam_NetMask, eParam_NTPServer, eParam_NDIHDR, eParam_SDIVolume,
        eParam_LineinVolume, eParam_LineinDelay };
}

// Stand-in for the simulator: answers configuration reads and writes of every address it serves.
class StandInDevices
{
public:
    StandInDevices()
    {
        m_server.Get("/config", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content(
                "{\"param_name\":\"" + req.get_param_value("param_name") + "\",\"value\":\"1\"}", "application/json");
        });
        m_server.Post("/config", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"status":"set success"})", "application/json");
        });
        // One thread per open connection; the engine keeps up to 6 per device open, so connections
        // are closed after each answer to keep the pool free for everyone.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(128); };
        m_server.set_keep_alive_max_count(1);
        m_ok = m_server.bind_to_port("0.0.0.0", 8081);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~StandInDevices()
    {
        m_server.stop();
        m_thread.join();
    }
    bool ok() const { return m_ok; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    bool m_ok = false;
};

struct Figures
{
    qint64 wallMs = 0;
    qint64 guiCpuMs = 0;
    qint64 lastAnswerMs = 0;
    int answered = 0;
    ProcFigures::EmptyCauses empty; // why each empty reply ended empty
    qint64 lastEmptyMs = 0;
};

Figures engineReads(const QStringList &urls)
{
    Magic_Http *http = Magic_Http::instance();
    Figures f;
    QElapsedTimer clock;
    int pending = urls.size();
    QEventLoop loop;
    // The engine's reply map carries only the body; the cause of an empty one is on the reply.
    auto *manager = http->findChild<QNetworkAccessManager *>();
    QObject::connect(manager, &QNetworkAccessManager::finished, &loop, [&](QNetworkReply *reply) {
        if (f.empty.count(reply))
            f.lastEmptyMs = clock.elapsed();
    });
    QObject::connect(http, &Magic_Http::S_finished, &loop, [&](const QVariantMap &map) {
        if (!map.value(QStringLiteral("body")).toString().isEmpty()) {
            ++f.answered;
            f.lastAnswerMs = clock.elapsed();
        }
        if (--pending == 0)
            loop.quit();
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit); // bounded
    clock.start();
    const double cpu0 = ProcFigures::threadCpuMs();
    for (const QString &url : urls)
        http->get(QStringLiteral("bench"), url, false);
    loop.exec();
    f.wallMs = clock.elapsed();
    f.guiCpuMs = qint64(ProcFigures::threadCpuMs() - cpu0);
    QObject::disconnect(http, &Magic_Http::S_finished, &loop, nullptr);
    QObject::disconnect(manager, &QNetworkAccessManager::finished, &loop, nullptr);
    return f;
}

qint64 curlParallel(const QStringList &urls, int *answered)
{
    QTemporaryFile config;
    config.open();
    QTextStream out(&config);
    for (const QString &url : urls)
        out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    out.flush();
    QProcess curl;
    curl.setProgram(CurlTool::program());
    curl.setArguments({ "--parallel", "--parallel-max", "300", "-s", "-H",
        "Content-Type: application/xhtml+xml;chatset=utf-8", "-w", "%{http_code}\\n", "-K", config.fileName() });
    QElapsedTimer clock;
    clock.start();
    curl.start();
    curl.waitForFinished(300000);
    const qint64 ms = clock.elapsed();
    *answered = QString::fromLatin1(curl.readAllStandardOutput()).count(QStringLiteral("200"));
    return ms;
}

int runBench(const QStringList &devices, const QString &where)
{
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    const QStringList params = readParams();
    QStringList urls;
    for (const QString &ip : devices)
        for (const QString &p : params)
            urls << configReadUrl(ip, p);
    printf("bench_access: %d devices (%s), %d reads each, %lld reads\n", int(devices.size()), qPrintable(where),
        int(params.size()), qlonglong(urls.size()));

    int curlAnswered = 0;
    curlParallel(urls.mid(0, 100), &curlAnswered); // warm-up (ARP, caches)
    const Figures engine = engineReads(urls);
    waitOperateLogWriters();
    const qint64 curlMs = curlParallel(urls, &curlAnswered);
    printf(
        "  Magic_Http async : total %6lld ms, GUI thread busy %6lld ms (%.0f%% of the total), last answer at %lld ms\n",
        qlonglong(engine.wallMs), qlonglong(engine.guiCpuMs), 100.0 * engine.guiCpuMs / qMax<qint64>(1, engine.wallMs),
        qlonglong(engine.lastAnswerMs));
    printf("  answered %d/%lld, empty %d (time-out %d, refused %d, reset %d, other %d; last empty at %lld ms)\n",
        engine.answered, qlonglong(urls.size()), engine.empty.total(), engine.empty.timedOut, engine.empty.refused,
        engine.empty.reset, engine.empty.other, qlonglong(engine.lastEmptyMs));
    printf("  GUI thread per answered read (reply map and its two log lines): %.3f ms\n",
        double(engine.guiCpuMs) / qMax(1, engine.answered));
    printf("  curl --parallel  : total %6lld ms, %d/%lld answered\n", qlonglong(curlMs), curlAnswered,
        qlonglong(urls.size()));
    printf("  ratio engine/curl total: %.2f, GUI busy/curl total: %.2f\n",
        double(engine.wallMs) / qMax<qint64>(1, curlMs), double(engine.guiCpuMs) / qMax<qint64>(1, curlMs));

    // Waited writes: one device, 12 configuration writes one after the other.
    const QString ip = devices.first();
    QList<QStringList> writes;
    for (int i = 0; i < kWrites; ++i)
        writes << configWrite(Param::eParam_NDIName, QStringLiteral("Studio %1").arg(i), ip);
    Corvane window;
    QElapsedTimer clock;
    clock.start();
    int ok = 0;
    for (const QStringList &w : qAsConst(writes))
        ok += isSetSuccess(window.execCurlWait(ip, w)) ? 1 : 0;
    const qint64 runnerMs = clock.elapsed();

    QStringList loopArgs { "-c", "for a in \"$@\"; do \"$CURL\" -s -d \"$a\" -X POST \"$URL\"; echo; done", "bench" };
    for (const QStringList &w : qAsConst(writes))
        loopArgs << w.at(w.indexOf(QStringLiteral("-d")) + 1);
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CURL"), CurlTool::program());
    env.insert(QStringLiteral("URL"), writes.first().last());
    shell.setProcessEnvironment(env);
    clock.restart();
    shell.start(QStringLiteral("bash"), loopArgs);
    shell.waitForFinished(120000);
    const qint64 loopMs = clock.elapsed();
    const int loopOk = QString::fromLatin1(shell.readAllStandardOutput()).count(QStringLiteral("set success"));
    printf("  execCurlWait x%d : total %6lld ms (%d set success)\n", kWrites, qlonglong(runnerMs), ok);
    printf("  shell loop   x%d : total %6lld ms (%d set success)\n", kWrites, qlonglong(loopMs), loopOk);
    printf("  ratio runner/shell loop: %.2f\n", double(runnerMs) / qMax<qint64>(1, loopMs));
    waitOperateLogWriters();
    return engine.answered == urls.size() && ok == kWrites ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the window's web view, as root
    if (QFileInfo::exists(TestPaths::simulator())) {
        return Lab::main(argc, argv,
            { "--mirel", QString::number(kDevices), "--atelier", "0", "--rivulet", "0", "--lumo", "0" },
            [](int, char **) {
                return runBench(Lab::current()->addresses(QStringLiteral("MIREL")), QStringLiteral("lab, mirel-sim"));
            });
    }
    if (!enterPrivateNetwork()) {
        fprintf(stderr, "bench_access: needs root for a private network namespace\n");
        return 1;
    }
    StandInDevices server;
    if (!server.ok()) {
        fprintf(stderr, "bench_access: port 8081 is taken\n");
        return 1;
    }
    QApplication app(argc, argv);
    QStringList devices;
    for (int i = 1; i <= kDevices; ++i)
        devices << QStringLiteral("127.0.1.%1").arg(i);
    return runBench(devices, QStringLiteral("stand-in server on loopback, no simulator built"));
}
