#include <QtTest>

#include <QJsonDocument>
#include <QNetworkInterface>
#include <QWidget>

#include <sys/stat.h>

#include "lab.h"

// The lab as the program sees it from its namespace: what a real sweep finds, devices that
// leave the network and come back, and a device that moves to a new address.
namespace {

int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr, int timeoutMs = 60000)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.start();
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QSet<QString> lines(const QByteArray &text)
{
    QSet<QString> set;
    for (const QByteArray &l : text.split('\n')) {
        if (!l.trimmed().isEmpty())
            set.insert(QString::fromLatin1(l.trimmed()));
    }
    return set;
}

// The lab's whole network, a silent address given up after one retry: fping's default of three
// retries with back-off makes each sweep seconds longer, for replies a veth link does not lose.
const QStringList kSweep = { "-a", "-r", "1", "-t", "300", "-g", "10.77.0.0/24" };

bool pingable(const QString &address)
{
    return runTool("fping", { "-r", "0", "-t", "300", address }) == 0;
}

// The discovery probe of a device: its name, or an empty text when it does not answer.
QString deviceName(const QString &address)
{
    QByteArray body;
    const QString url = QStringLiteral("http://%1:8081/config?action=get&param_name=eParam_DeviceName").arg(address);
    if (runTool("curl", { "-s", "--max-time", "2", url }, &body) != 0)
        return QString();
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    if (o.value("param_name").toString() != QLatin1String("eParam_DeviceName"))
        return QString();
    return o.value("value").toString();
}

bool answers(const QString &address)
{
    return pingable(address) && !deviceName(address).isEmpty();
}

bool silent(const QString &address)
{
    return !pingable(address) && deviceName(address).isEmpty();
}

// Polls cond until it holds once. (QTRY_VERIFY evaluates its expression again after the loop,
// which a probe that takes seconds against a device that is back by then would fail.)
bool within(int timeoutMs, const std::function<bool()> &cond)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

} // namespace

class TestLab : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(Lab::current());
        QCOMPARE(Lab::current()->addresses("MIREL").size(), 5);
        QCOMPARE(Lab::current()->devices().size(), 8);
    }

    // What the scanner collects: the lab's one address besides loopback.
    void onlyTheLabIsVisible()
    {
        QStringList ipv4;
        for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                ipv4 << a.toString();
        }
        QCOMPARE(ipv4, QStringList { "10.77.0.1" });
    }

    void sweepFindsExactlyTheLab()
    {
        QByteArray out;
        const int rc = runTool("fping", kSweep, &out, 120000);
        QVERIFY2(rc == 0 || rc == 1, "fping failed to run"); // 1: some targets were unreachable
        QSet<QString> expected { "10.77.0.1" };
        for (const QString &a : Lab::current()->addresses())
            expected.insert(a);
        QCOMPARE(lines(out), expected);
    }

    void threadsAndChildrenLiveInTheLab()
    {
        struct stat lab;
        QCOMPARE(stat(qPrintable("/run/netns/" + Lab::current()->pcNamespace()), &lab), 0);
        ino_t seen = 0;
        QThread *t = QThread::create([&seen] {
            struct stat s;
            if (stat("/proc/thread-self/ns/net", &s) == 0)
                seen = s.st_ino;
        });
        t->start();
        QVERIFY(t->wait(10000));
        delete t;
        QCOMPARE(seen, lab.st_ino);

        QByteArray out;
        QCOMPARE(runTool("stat", { "-L", "-c", "%i", "/proc/self/ns/net" }, &out), 0);
        QCOMPARE(out.trimmed().toULongLong(), static_cast<qulonglong>(lab.st_ino));
    }

    void windowComesUp()
    {
        QWidget w;
        w.resize(200, 100);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 10000));
    }

    void everyDeviceAnswersAndIsLogged()
    {
        Lab *lab = Lab::current();
        for (const LabDevice &d : lab->devices()) {
            const int from = lab->requests().size();
            const QString name = deviceName(d.address);
            if (d.model == "MIREL")
                QVERIFY2(!name.isEmpty(), qPrintable(d.address));
            // Every device serves its dashboard on port 80, whatever its model.
            QCOMPARE(runTool("curl",
                         { "-sf", "-o", "/dev/null", "--max-time", "5",
                             "http://" + d.address + "/cgi-bin/set-dashboard.cgi" }),
                0);
            const QJsonObject r = lab->waitForRequest(
                [&](const QJsonObject &o) {
                    return o.value("device").toString() == d.address && o.value("path").toString() == "/config";
                },
                10000, from);
            QVERIFY2(!r.isEmpty(), qPrintable(d.address));
            QCOMPARE(r.value("method").toString(), QString("GET"));
        }
    }

    // The first device holds the subnet's first address: its leaving must not take the others along.
    void rebootedDeviceLeavesAndReturns()
    {
        Lab *lab = Lab::current();
        const QString addr = lab->addresses("MIREL").first();
        const QString other = lab->addresses("MIREL").at(1);
        QVERIFY(answers(addr));
        QByteArray reply;
        QCOMPARE(
            runTool("curl",
                { "-s", "--max-time", "5", "-d", "action=reboot", "-X", "POST", "http://" + addr + ":8081/control?" },
                &reply),
            0);
        QVERIFY(within(15000, [&] { return silent(addr); }));
        QVERIFY(answers(other));
        QVERIFY(within(60000, [&] { return answers(addr); }));
        QVERIFY(!lab->requests(addr, "/control").isEmpty());
    }

    void offlineDeviceAnswersNothing()
    {
        Lab *lab = Lab::current();
        const QString addr = lab->addresses("MIREL").at(2);
        QVERIFY(answers(addr));
        QVERIFY(lab->ctl({ "offline", addr }));
        QVERIFY(within(15000, [&] { return silent(addr); }));
        QVERIFY(runTool("curl", { "-s", "--max-time", "2", "http://" + addr + "/cgi-bin/set-dashboard.cgi" }) != 0);
        QVERIFY(lab->ctl({ "online", addr }));
        QVERIFY(within(15000, [&] { return answers(addr); }));
    }

    void movedDeviceAnswersAtItsNewAddress()
    {
        Lab *lab = Lab::current();
        const QString addr = lab->addresses("MIREL").last();
        const QString moved = "10.77.0.200";
        const QString name = deviceName(addr);
        QVERIFY(!name.isEmpty());
        QVERIFY(!pingable(moved));
        QVERIFY(lab->ctl({ "move", addr, moved }));
        QVERIFY(within(15000, [&] { return answers(moved); }));
        QCOMPARE(deviceName(moved), name);
        QVERIFY(silent(addr));
        QVERIFY(!lab->requests(moved, "/config").isEmpty());

        QByteArray out;
        runTool("fping", kSweep, &out, 120000);
        QVERIFY(lines(out).contains(moved));
        QVERIFY(!lines(out).contains(addr));
    }
};

CORVANE_LAB_MAIN(TestLab, "--mirel", "5", "--reboot-seconds", "8")
#include "lab_lab.moc"
