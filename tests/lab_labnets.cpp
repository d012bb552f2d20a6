#include <QtTest>

#include <QJsonDocument>
#include <QNetworkInterface>

#include "lab.h"

// A lab with a link-local address and a second subnet: the program's side has three networks,
// and the devices of the second subnet answer there.
namespace {

int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QSet<QString> sweep(const QString &network)
{
    QByteArray out;
    runTool("fping", { "-a", "-r", "1", "-t", "200", "-g", network }, &out);
    QSet<QString> set;
    for (const QByteArray &l : out.split('\n')) {
        if (!l.trimmed().isEmpty())
            set.insert(QString::fromLatin1(l.trimmed()));
    }
    return set;
}

// Pings one address until it answers or the time is up. A sweep right after a move can miss it
// while the program side still holds the unanswered neighbour entry of the old state.
bool answersWithin(const QString &address, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (runTool("fping", { "-r", "2", "-t", "300", address }) == 0)
            return true;
        QTest::qWait(200);
    }
    return false;
}

// A sweep takes seconds: try a few, each evaluated once (a QTRY macro would run it again and again).
bool sweepFinds(const QString &network, const QString &address)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (sweep(network).contains(address))
            return true;
    }
    return false;
}

} // namespace

class TestLabNets : public QObject
{
    Q_OBJECT
private slots:
    void programSideHasThreeNetworks()
    {
        QSet<QString> ipv4;
        for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                ipv4.insert(a.toString());
        }
        QCOMPARE(ipv4, (QSet<QString> { "10.77.0.1", "169.254.0.1", "10.77.1.1" }));
    }

    void devicesAlternateBetweenTheSubnets()
    {
        const QStringList all = Lab::current()->addresses();
        QCOMPARE(all, (QStringList { "10.77.0.2", "10.77.1.2", "10.77.0.3", "10.77.1.3", "10.77.0.4", "10.77.1.4" }));
    }

    void sweepsFindEachSubnetsDevices_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("own");
        QTest::newRow("first") << "10.77.0.0/24"
                               << "10.77.0.1";
        QTest::newRow("second") << "10.77.1.0/24"
                                << "10.77.1.1";
        QTest::newRow("link-local /24 of the own address") << "169.254.0.0/24"
                                                           << "169.254.0.1";
    }
    void sweepsFindEachSubnetsDevices()
    {
        QFETCH(QString, network);
        QFETCH(QString, own);
        const QString prefix = network.section('.', 0, 2) + ".";
        QSet<QString> expected { own };
        for (const QString &a : Lab::current()->addresses()) {
            if (a.startsWith(prefix))
                expected.insert(a);
        }
        QCOMPARE(sweep(network), expected);
    }

    // The first /24 of the link-local range is where a sweep of it starts.
    void deviceMovedIntoLinkLocalAnswersThere()
    {
        Lab *lab = Lab::current();
        const QString addr = lab->addresses("MIREL").last();
        const QString moved = "169.254.0.9";
        QVERIFY(lab->ctl({ "move", addr, moved }));
        QVERIFY(answersWithin(moved, 30000));
        QVERIFY(sweepFinds("169.254.0.0/24", moved));
        QByteArray body;
        QCOMPARE(
            runTool("curl",
                { "-s", "--max-time", "5", "http://" + moved + ":8081/config?action=get&param_name=eParam_DeviceName" },
                &body),
            0);
        QVERIFY(!QJsonDocument::fromJson(body).object().value("value").toString().isEmpty());
        QVERIFY(lab->ctl({ "move", moved, addr }));
        QVERIFY(answersWithin(addr, 30000));
        QVERIFY(sweepFinds("10.77.0.0/24", addr));
    }

    void secondSubnetDeviceAnswersHttp()
    {
        const QString addr = "10.77.1.2";
        QByteArray body;
        QCOMPARE(
            runTool("curl",
                { "-s", "--max-time", "5", "http://" + addr + ":8081/config?action=get&param_name=eParam_DeviceName" },
                &body),
            0);
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        QCOMPARE(o.value("param_name").toString(), QString("eParam_DeviceName"));
        QVERIFY(!o.value("value").toString().isEmpty());
        QVERIFY(!Lab::current()->requests(addr, "/config").isEmpty());
    }
};

CORVANE_LAB_MAIN(
    TestLabNets, "--mirel", "3", "--atelier", "1", "--rivulet", "1", "--lumo", "1", "--second-subnet", "--link-local")
#include "lab_labnets.moc"
