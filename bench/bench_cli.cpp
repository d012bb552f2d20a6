// corvane-cli in a lab of 250 simulated MIREL devices, each figure beside a reference measured in
// the same run: discover --json against fping of the same network (goal: within 1 s of it); a
// configuration file of 3 values applied to 50 devices against the same writes by curl in a shell
// loop (goal: at most its time); the start-up of --version against curl --version (goal: <= 3x); the
// upgrade of 20 devices against the same uploads and update commands by curl, started at once from a
// shell loop (corvane-cli also waits for each device to answer again after its update).
#include <QtTest>

#include <algorithm>
#include <cstdio>

#include "configfile.h"
#include "deviceapi.h"
#include "lab.h"
#include "testpaths.h"

namespace {

constexpr int kDevices = 250;
constexpr int kApplied = 50;
constexpr int kRounds = 3;
constexpr int kStarts = 20;
constexpr int kUpgraded = 20;
constexpr int kPackageBytes = 1 << 20;

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

// Milliseconds until the program ends; -1 when it failed (an exit status above `maxStatus`). Its
// output in *out.
double timed(const QString &program, const QStringList &args, QByteArray *out = nullptr, int maxStatus = 0)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() > maxStatus) {
        fprintf(stderr, "bench: %s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (out)
        *out = p.readAllStandardOutput();
    return ms;
}

void line(const char *what, double ours, const char *reference, double theirs, const char *goal)
{
    printf("%-44s %9.1f ms   %-28s %9.1f ms   ratio %5.2f   difference %+8.1f ms   (%s)\n", what, ours, reference,
        theirs, theirs > 0 ? ours / theirs : -1, ours - theirs, goal);
    fflush(stdout);
}

int body(int, char **)
{
    Lab *lab = Lab::current();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("APPDATA", home.filePath("appdata").toUtf8());
    const QString cli = TestPaths::binaryDir() + "/corvane-cli";
    const QStringList ips = lab->addresses("MIREL");
    if (ips.size() != kDevices) {
        fprintf(stderr, "bench: %d devices, not %d\n", int(ips.size()), kDevices);
        return 1;
    }

    // 1. discover against fping of the same network.
    QVector<double> discover, fping;
    for (int i = 0; i < kRounds; ++i) {
        QByteArray out;
        discover << timed(cli, { "--json", "discover", "--no-saved" }, &out);
        const int found = QJsonDocument::fromJson(out).object().value("devices").toArray().size();
        if (found != kDevices) {
            fprintf(stderr, "bench: discover found %d of %d\n", found, kDevices);
            return 1;
        }
        // fping ends with status 1 when some addresses of the network did not answer.
        fping << timed("fping", { "-a", "-q", "-r", "0", "-t", "100", "-g", "10.77.0.0/24" }, nullptr, 1);
    }
    line("discover --json, 250 devices", median(discover), "fping -g 10.77.0.0/24", median(fping),
        "goal: within 1000 ms");

    // 2. config apply of 3 values to 50 devices against curl in a shell loop.
    const QStringList targets = ips.mid(0, kApplied);
    QVector<double> apply, loop;
    for (int i = 0; i < kRounds; ++i) {
        ConfigFile::File file;
        file.model = DeviceApi::mirelModel();
        file.values = { { "eParam_NDIName", QStringLiteral("Bench %1").arg(i) },
            { "eParam_NDIHXBitRate", QString::number(8000 + 1000 * i) }, { "eParam_SDIVolume", QString::number(10 + i) } };
        const QString path = home.filePath(QStringLiteral("bench%1.json").arg(i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(ConfigFile::write(file)) <= 0)
            return 1;
        f.close();
        apply << timed(cli, QStringList { "config", "apply", path } + targets);
        // Every device changes every round: both sides send the same 150 writes.
        QString script = QStringLiteral("for ip in %1; do\n").arg(targets.join(' '));
        for (auto it = file.values.constBegin(); it != file.values.constEnd(); ++it)
            script += QStringLiteral("  curl -s -d 'action=set&param_name=%1&value=%2' -X POST \"http://$ip:8081/config?\" "
                                     ">/dev/null\n")
                          .arg(it.key(), DeviceApi::formEncode(it.value()));
        script += QStringLiteral("done\n");
        loop << timed("bash", { "-c", script });
    }
    line("config apply, 3 values to 50 devices", median(apply), "curl in a shell loop", median(loop),
        "goal: ratio <= 1");

    // 3. start-up.
    QVector<double> version, curl;
    for (int i = 0; i < kStarts; ++i) {
        version << timed(cli, { "--version" });
        curl << timed("curl", { "--version" });
    }
    line("corvane-cli --version", median(version), "curl --version", median(curl), "goal: ratio <= 3");

    // 4. upgrade of 20 devices against their uploads and update commands by curl, all at once.
    const QStringList upgraded = ips.mid(kApplied, kUpgraded);
    QVector<double> upgrade, uploads;
    for (int i = 0; i < kRounds; ++i) {
        const QString package = home.filePath(QStringLiteral("MIREL_26123%1%2.dat").arg(i).arg(i));
        QFile f(package);
        QByteArray bytes(kPackageBytes, '\0');
        for (int k = 0; k < bytes.size(); ++k)
            bytes[k] = char((k * 131) ^ (k >> 9) ^ i);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
        f.close();
        upgrade << timed(cli, QStringList { "upgrade", package, "--yes" } + upgraded);
        const QString script = QStringLiteral("for ip in %1; do\n"
                                              "  (curl -s -X POST -F \"ota_file=@%2\" \"http://$ip:8081/upload\" >/dev/null &&\n"
                                              "   curl -s -d action=ota -X POST \"http://$ip:8081/control?\" >/dev/null) &\n"
                                              "done\nwait\n")
                                   .arg(upgraded.join(' '), package);
        uploads << timed("bash", { "-c", script });
        // The devices of the curl round restart too: each answers again before the next round.
        QTest::qWait(3000);
    }
    line("upgrade, 20 devices (until back)", median(upgrade), "curl uploads+ota at once", median(uploads),
        "printed: ratio");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return Lab::main(argc, argv, { "--mirel", QString::number(kDevices), "--atelier", "0", "--rivulet", "0", "--lumo", "0",
                                  "--reboot-seconds", "1" },
        body);
}
