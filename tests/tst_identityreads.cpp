#include <QtTest>

#include "identityreads.h"

// When a listed device's MAC address is read again: while its row does not know it, and when the
// address answers again after being away; never more than one read per address within the pause.
class tst_identityreads : public QObject
{
    Q_OBJECT

public:
    // At ms `at`, address `ip` answers (`known`: its row knows the MAC address, `back`: it was
    // offline until now); `read`: whether it is read now.
    struct Step
    {
        qint64 at;
        QString ip;
        bool known;
        bool back;
        bool read;
    };

private:
    static constexpr qint64 P = IdentityReads::kPauseMs;

private slots:
    void rules_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<bool>("listed"); // the first read was sent at 0 with the row's listing
        const QString a = QStringLiteral("10.77.0.10"), b = QStringLiteral("10.77.0.200");
        QTest::newRow("known: never") << QList<Step> { { 0, a, true, false, false }, { 2 * P, a, true, false, false } } << false;
        QTest::newRow("unknown: once per pause")
            << QList<Step> { { 0, a, false, false, true }, { 5000, a, false, false, false },
                   { P - 1, a, false, false, false }, { P, a, false, false, true } } << false;
        QTest::newRow("back: read although known")
            << QList<Step> { { 0, a, true, true, true }, { 5000, a, true, false, false } } << false;
        // Known once the read came back: the next time it is away and back it is read at once.
        QTest::newRow("known after a read, then back")
            << QList<Step> { { 0, a, false, false, true }, { 5000, a, true, false, false },
                   { 10000, a, true, true, true } } << false;
        QTest::newRow("back again within the pause") << QList<Step> { { 0, a, true, true, true }, { 5000, a, true, true, false } } << false;
        QTest::newRow("addresses apart")
            << QList<Step> { { 0, a, false, false, true }, { 0, b, false, false, true }, { 5000, b, false, true, false } } << false;
        // The listing's own read is out: not again until its time-out has passed.
        QTest::newRow("listed: its first read counts")
            << QList<Step> { { 5000, a, false, false, false }, { P, a, false, false, true } } << true;
    }
    void rules()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(bool, listed);
        IdentityReads reads;
        if (listed)
            reads.sent(steps.first().ip, 0);
        for (int i = 0; i < steps.size(); ++i) {
            const Step &s = steps.at(i);
            QVERIFY2(reads.due(s.ip, s.known, s.back, s.at) == s.read, qPrintable(QStringLiteral("step %1").arg(i)));
        }
    }
};

Q_DECLARE_METATYPE(QList<tst_identityreads::Step>)

QTEST_GUILESS_MAIN(tst_identityreads)
#include "tst_identityreads.moc"
