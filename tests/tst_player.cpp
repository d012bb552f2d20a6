#include <QtTest>

#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/resource.h>

#include "ffmpegthread.h"
#include "ffmpegwidget.h"

namespace {

// CPU seconds (user and system) used by this process so far.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool isRed(const QColor &c)
{
    return c.red() > 180 && c.green() < 80 && c.blue() < 80;
}

bool isBlack(const QColor &c)
{
    return c.red() < 30 && c.green() < 30 && c.blue() < 30;
}

// A server that takes connections and then holds them: it answers nothing, or a reply head and the
// first part of a body, and then stays silent.
class StallingServer : public QTcpServer
{
public:
    QByteArray head;
    QByteArray body;

    StallingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                m_held << socket;
                if (head.isEmpty())
                    continue;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(head + body);
                });
            }
        });
    }

private:
    QList<QTcpSocket *> m_held;
};

} // namespace

// The stream player with real media made by ffmpeg at test time, painted under the virtual display.
class tst_Player : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void localFilePlaysCentred_data();
    void localFilePlaysCentred();
    void endOfFileIdlesOnLastFrame();
    void undecodableAudioFailsAsAWhole();
    void unreachableAddressFails();
    void closeEndsStalledInput_data();
    void closeEndsStalledInput();
    void pauseStopsAndReports();

private:
    QString makeClip(const QString &name, const QStringList &args);

    QTemporaryDir m_dir;
    QString m_red;
    QString m_sonic;
    QString m_ts;
};

QString tst_Player::makeClip(const QString &name, const QStringList &args)
{
    const QString path = m_dir.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"), QStringList { "-nostdin", "-loglevel", "error", "-y" } + args + QStringList { path });
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return QString();
    }
    return path;
}

void tst_Player::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_red = makeClip(
        "red.mp4", { "-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p" });
    QVERIFY(!m_red.isEmpty());
    // Sonic audio is muxed by this FFmpeg build but not decoded by it (experimental decoder).
    m_sonic = makeClip("sonic.mkv",
        { "-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=1", "-f", "lavfi", "-i", "sine=d=1", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", "-c:a", "sonicls", "-strict", "-2" });
    QVERIFY(!m_sonic.isEmpty());
    m_ts = makeClip("clip.ts",
        { "-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mpegts" });
    QVERIFY(!m_ts.isEmpty());
}

void tst_Player::localFilePlaysCentred_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("inside");
    QTest::addColumn<QList<QPoint>>("bars");
    // 64x48 scaled by 1.25 into 320x60: 80x60 at x 120; by 0.9375 into 60x300: 60x45 at y 127.
    QTest::newRow("wide: bars left and right")
        << QSize(320, 60) << QPoint(160, 30) << QList<QPoint> { { 10, 30 }, { 115, 30 }, { 205, 30 }, { 310, 30 } };
    QTest::newRow("tall: bars above and below")
        << QSize(60, 300) << QPoint(30, 150) << QList<QPoint> { { 30, 10 }, { 30, 122 }, { 30, 177 }, { 30, 290 } };
}

void tst_Player::localFilePlaysCentred()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, inside);
    QFETCH(QList<QPoint>, bars);

    FFmpegWidget widget;
    widget.setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    widget.resize(size);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    widget.open(m_red);
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
    QCOMPARE(status.at(0).at(0).toInt(), 1);
    QCOMPARE(status.at(0).at(1).toString(), m_red);
    QTRY_VERIFY_WITH_TIMEOUT(!widget.currentImage().isNull(), 10000);
    QCOMPARE(widget.currentImage().size(), QSize(64, 48));

    const QImage shot = widget.grab().toImage();
    QVERIFY2(isRed(shot.pixelColor(inside)), qPrintable(shot.pixelColor(inside).name()));
    for (const QPoint &p : bars)
        QVERIFY2(isBlack(shot.pixelColor(p)),
            qPrintable(QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(shot.pixelColor(p).name())));
    widget.close();
}

void tst_Player::endOfFileIdlesOnLastFrame()
{
    FFmpegWidget widget;
    widget.resize(128, 96);
    widget.show();
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    widget.open(m_red);
    QPointer<FFmpegThread> decoder = widget.decoder();
    QVERIFY(decoder);
    QTRY_VERIFY_WITH_TIMEOUT(decoder->atEnd(), 15000);
    // Every frame of the clip was converted, the ones the decoder held at the end included.
    QCOMPARE(decoder->framesDecoded(), quint64(25));

    const double before = processCpuSeconds();
    QTest::qWait(1000);
    const double used = processCpuSeconds() - before;
    QVERIFY2(used < 0.3, qPrintable(QStringLiteral("%1 s of CPU in 1 s at the end of the input").arg(used)));
    // The last frame stays, the decoder still runs, and nothing but the start was reported.
    QVERIFY(!widget.currentImage().isNull());
    QVERIFY(decoder && decoder->isRunning());
    QCOMPARE(status.size(), 1);

    widget.close();
    QTRY_VERIFY_WITH_TIMEOUT(!decoder, 2000); // destroyed once its thread has finished
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(1).at(0).toInt(), 2);
    QTRY_VERIFY(widget.currentImage().isNull());
}

void tst_Player::undecodableAudioFailsAsAWhole()
{
    FFmpegWidget widget;
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    QPointer<FFmpegThread> decoder;
    widget.open(m_sonic);
    decoder = widget.decoder();
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
    QCOMPARE(status.at(0).at(0).toInt(), 0);
    QCOMPARE(status.at(0).at(1).toString(), m_sonic);
    QTRY_VERIFY_WITH_TIMEOUT(!decoder, 2000);
    QVERIFY(widget.currentImage().isNull());
}

void tst_Player::unreachableAddressFails()
{
    FFmpegWidget widget;
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nothing listens there now: the connection is refused
    const QString url = QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port);
    widget.open(url);
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
    QCOMPARE(status.at(0).at(0).toInt(), 0);
    QCOMPARE(status.at(0).at(1).toString(), url);
}

void tst_Player::closeEndsStalledInput_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("readStall"); // the open succeeds, then the data stops
    QTest::newRow("rtsp open") << "rtsp" << false;
    QTest::newRow("http open") << "http" << false;
    QTest::newRow("http read") << "http" << true;
}

void tst_Player::closeEndsStalledInput()
{
    QFETCH(QString, scheme);
    QFETCH(bool, readStall);
    StallingServer server;
    if (readStall) {
        QFile ts(m_ts);
        QVERIFY(ts.open(QIODevice::ReadOnly));
        const QByteArray bytes = ts.readAll();
        server.head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n";
        server.body = bytes.left(bytes.size() / 2);
    }
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("%1://127.0.0.1:%2/clip.ts").arg(scheme).arg(server.serverPort());

    FFmpegWidget widget;
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    widget.open(url);
    QPointer<FFmpegThread> decoder = widget.decoder();
    if (readStall) {
        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
        QCOMPARE(status.at(0).at(0).toInt(), 1);
        // Part of the clip is played at its pace, then the read waits for data that never comes
        // (the input's own time-out, 3 s, has not passed yet when the frames stop).
        QTRY_VERIFY_WITH_TIMEOUT(decoder && decoder->framesDecoded() >= 10, 10000);
        quint64 seen = 0;
        for (int i = 0; i < 10 && decoder && decoder->framesDecoded() != seen; ++i) {
            seen = decoder->framesDecoded();
            QTest::qWait(500);
        }
    } else {
        QTest::qWait(300);
        QCOMPARE(status.size(), 0); // still opening
    }
    QVERIFY(decoder && decoder->isRunning());
    QElapsedTimer timer;
    timer.start();
    widget.close();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // The input's own time-out is 3 s; the stop ends the blocked call at once.
    QTRY_VERIFY_WITH_TIMEOUT(!decoder, 1500);
    QVERIFY(status.size() >= 1);
    QCOMPARE(status.last().at(0).toInt(), 2);
}

void tst_Player::pauseStopsAndReports()
{
    FFmpegWidget widget;
    QSignalSpy status(&widget, &FFmpegWidget::playstatus);
    widget.open(m_ts);
    QPointer<FFmpegThread> decoder = widget.decoder();
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!widget.currentImage().isNull(), 10000);
    widget.pause();
    QTRY_COMPARE(status.size(), 2);
    QCOMPARE(status.at(1).at(0).toInt(), 2);
    // Paused: the decoder ends on its own, the picture stays.
    QTRY_VERIFY_WITH_TIMEOUT(!decoder, 2000);
    QVERIFY(!widget.currentImage().isNull());
    QVERIFY(!widget.decoder());
}

QTEST_MAIN(tst_Player)
#include "tst_player.moc"
