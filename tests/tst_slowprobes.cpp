#include <QtTest>

#include "slowprobes.h"

// When a discovery probe is sent once more with the long time-out: only after running out of time,
// one at a time per address, never for a listed address.
class tst_slowprobes : public QObject
{
    Q_OBJECT

    using Step = QStringList; // id, address, kind, outcome (timeout|failed|listed), kind expected back
    static const QString A, B;
    static QString cfg() { return QStringLiteral("findDevice"); }
    static QString web() { return QStringLiteral("findDevice_webui"); }

private slots:
    void rules_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<int>("left"); // addresses still held at the end

        // The slow probes sent are named slow1, slow2, ... in order.
        QTest::newRow("timed out: once more") << QList<Step> { { "p1", A, cfg(), "timeout", cfg() } } << 1;
        QTest::newRow("refused or no device: not again")
            << QList<Step> { { "p1", A, cfg(), "failed", "" }, { "p2", A, web(), "failed", "" } } << 0;
        QTest::newRow("listed: not again") << QList<Step> { { "p1", A, web(), "listed", "" } } << 0;
        QTest::newRow("slow probe answers: done")
            << QList<Step> { { "p1", A, cfg(), "timeout", cfg() }, { "slow1", A, cfg(), "listed", "" } } << 0;
        QTest::newRow("slow probe times out too: given up")
            << QList<Step> { { "p1", A, cfg(), "timeout", cfg() }, { "slow1", A, cfg(), "timeout", "" } } << 0;
        // The next report of the address starts again.
        QTest::newRow("given up, reported again")
            << QList<Step> { { "p1", A, cfg(), "timeout", cfg() }, { "slow1", A, cfg(), "timeout", "" },
                   { "p2", A, cfg(), "timeout", cfg() } }
            << 1;
        QTest::newRow("one at a time per address")
            << QList<Step> { { "p1", A, cfg(), "timeout", cfg() }, { "p2", A, web(), "timeout", "" },
                   { "p3", A, cfg(), "timeout", "" }, { "p4", A, web(), "timeout", "" } }
            << 1;
        QTest::newRow("addresses apart")
            << QList<Step> { { "p1", A, cfg(), "timeout", cfg() }, { "p2", B, web(), "timeout", web() } } << 2;
        // The other kind that timed out meanwhile has its turn when the first answers no device.
        QTest::newRow("other kind next")
            << QList<Step> { { "p1", A, web(), "timeout", web() }, { "p2", A, cfg(), "timeout", "" },
                   { "slow1", A, web(), "failed", cfg() }, { "slow2", A, cfg(), "listed", "" } }
            << 0;
        QTest::newRow("other kind dropped when the address is silent")
            << QList<Step> { { "p1", A, web(), "timeout", web() }, { "p2", A, cfg(), "timeout", "" },
                   { "slow1", A, web(), "timeout", "" } }
            << 0;
        QTest::newRow("listed by the other probe meanwhile")
            << QList<Step> { { "p1", A, cfg(), "timeout", cfg() }, { "p2", A, web(), "listed", "" },
                   { "slow1", A, cfg(), "listed", "" } }
            << 0;
        // A normal probe's reply is no end of the slow one.
        QTest::newRow("normal reply while the slow one is out")
            << QList<Step> { { "p1", A, cfg(), "timeout", cfg() }, { "p2", A, cfg(), "failed", "" },
                   { "p3", A, cfg(), "timeout", "" }, { "slow1", A, cfg(), "failed", "" } }
            << 0;
    }

    void rules()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(int, left);
        SlowProbes probes;
        int sent = 0;
        for (const Step &s : steps) {
            const QString again = probes.ended(s.at(0), s.at(1), s.at(2), s.at(3) == "timeout", s.at(3) == "listed");
            QCOMPARE(again, s.at(4));
            if (!again.isEmpty()) {
                const QString id = QStringLiteral("slow%1").arg(++sent);
                probes.sent(s.at(1), id);
                QVERIFY(probes.isSlow(s.at(1), id));
            }
        }
        QCOMPARE(probes.addresses(), left);
    }

    void urls()
    {
        QCOMPARE(SlowProbes::url(cfg(), "10.77.0.2"),
            QStringLiteral("http://10.77.0.2:8081/config?action=get&param_name=eParam_DeviceName"));
        QCOMPARE(SlowProbes::url(web(), "10.77.0.2"), QStringLiteral("http://10.77.0.2/cgi-bin/set-dashboard.cgi"));
        QVERIFY(SlowProbes::kTimeoutMs > 2000);
    }
};

const QString tst_slowprobes::A = QStringLiteral("10.77.0.2");
const QString tst_slowprobes::B = QStringLiteral("10.77.0.3");

QTEST_GUILESS_MAIN(tst_slowprobes)
#include "tst_slowprobes.moc"
