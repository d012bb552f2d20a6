#include <QtTest>

#include <QTextDocument>

#include <QLabel>
#include <QPlainTextEdit>

#include <unistd.h>

#include "faultlabwindow.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {
// Resident memory of this process in MiB. The address sanitizer keeps freed memory aside (256 MiB)
// to catch late uses: it is handed back first, or the resident memory grows until that is full.
double residentMiB()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
} // namespace

// The selected device floods both status channels with 1,000 messages a second for a minute: the
// window keeps handling its events, its memory stays flat and the text areas keep a bounded tail.
class lab_fault_flood : public FaultLabWindow
{
    Q_OBJECT

private slots:
    void initTestCase() { setUp(); }
    void cleanupTestCase() { tearDown(); }
    void init() { begin(); }
    void cleanup() { end(); }
    void statusChannelFlood();
};

void lab_fault_flood::statusChannelFlood()
{
    const QString ip = m_mirel.at(0);
    auto *stream = child<QPlainTextEdit>("plainTextEdit_Stream");
    auto *media = child<QPlainTextEdit>("plainTextEdit_Media");
    QVERIFY(selectAndHear(ip));
    const QString marker = statusMarker(ip);

    // Lines of one burst are shown together, so what came through is counted in characters and
    // turned into messages by the area's mean line length at the end.
    qint64 received = 0;
    QObject counting; // ends the count with this case
    connect(stream->document(), &QTextDocument::contentsChange, &counting,
        [&](int, int, int added) { received += added; });
    QVERIFY(m_lab->ctl({ "fault", ip, "flood", "1000" }));
    // The first seconds fill the areas up to their cap; memory is measured from then on.
    QTest::qWait(10000);
    m_meter.start();
    QList<double> resident { residentMiB() };
    const int before = received;
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(10000);
        resident << residentMiB();
    }
    const qint64 floodedChars = received - before;
    QVERIFY(m_lab->ctl({ "fault", ip, "none" }));
    checkStall("status flood");
    const double meanLine = double(stream->document()->characterCount()) / qMax(1, stream->blockCount());
    const qint64 flooded = qint64(floodedChars / meanLine);
    qInfo("about %lld Stream messages shown in 50 s; resident MiB every 10 s: %s", flooded,
        qPrintable(QStringList([&] {
            QStringList out;
            for (double r : resident)
                out << QString::number(r, 'f', 1);
            return out;
        }())
                       .join(' ')));
    // Most of what the device sent came through, nothing piled up.
    QVERIFY2(flooded > 25000, qPrintable(QString::number(flooded)));
    QVERIFY2(resident.last() - resident.first() < 20.0,
        qPrintable(QStringLiteral("%1 -> %2 MiB").arg(resident.first()).arg(resident.last())));
    QVERIFY2(stream->blockCount() <= 2000, qPrintable(QString::number(stream->blockCount())));
    QVERIFY2(media->blockCount() <= 2000, qPrintable(QString::number(media->blockCount())));
    QVERIFY(stream->toPlainText().contains(marker));
}

CORVANE_LAB_MAIN(lab_fault_flood, "--mirel", "1")
#include "lab_fault_flood.moc"
