// Every command line and read URL of the device interface, run for real (curl, the HTTP engine)
// against the lab's simulated devices, checked in the simulator's request log and device state.

#include "corvane.h"
#include "deviceapi.h"
#include "jsonutil.h"
#include "lab.h"
#include "magic_http.h"
#include "testpaths.h"

#include <QtTest>
#include <QtWidgets>

using namespace DeviceApi;

// Sends commands through the main window's curl runner and reads through Magic_Http, then compares
// three things: the reply, the request the simulator logged and the value the device now holds.
// One window, made in initTestCase, serves all tests, while a timer closes its message boxes and
// keeps their texts for streaming to wait on. Qt Test runs the slots in the order declared, and
// device state carries over from one to the next. The first MIREL device takes the settings,
// streams and recordings; the second takes the upload and the reboots, which is why
// dashboardModels, running last, leaves it out.
class lab_Access : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void configWrite_data();
    void configWrite();
    void fixedWrites();
    void encoderControls();
    void decoderControls();
    void streaming();
    void recordings();
    void uploadAndOta();
    void rebootAndRestart();
    void dashboardModels();

private:
    // An index past the end gives an empty string, which initTestCase uses to check that there are
    // enough devices.
    QString mirel(int i) const { return Lab::current()->addresses(QStringLiteral("MIREL")).value(i); }
    // The newest request of this method to the path (the window's own reads run alongside).
    QJsonObject lastRequest(const QString &ip, const QString &path, const QString &method = "POST") const;
    // Gives empty text when the reply is no JSON object or has no value; rebootAndRestart and
    // dashboardModels take that as "no answer".
    QString readValue(const QString &ip, const QString &param) const;
    void watchDialogs();

    // Declared before m_window, so the folder outlives the window when the members are destroyed.
    QTemporaryDir m_appData;
    std::unique_ptr<Corvane> m_window;
    // Grows over the whole run; a test that waits for a text or counts it has to clear the list
    // first.
    QStringList m_dialogTexts;
    QTimer m_dialogWatch;
};

void lab_Access::initTestCase()
{
    // Has to come before the window is made, so that the window starts with the temporary folder
    // already in place.
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    QVERIFY(Lab::current());
    // The second address is enough to check: if index 1 exists, so does index 0.
    QVERIFY(!mirel(1).isEmpty());
    m_window = std::make_unique<Corvane>();
    connect(&m_dialogWatch, &QTimer::timeout, this, &lab_Access::watchDialogs);
    // A modal dialog runs its own event loop, in which this timer still fires, so boxes get closed
    // even while the code that opened them is blocked.
    m_dialogWatch.start(50);
}

void lab_Access::cleanupTestCase()
{
    // No slot may use m_window after this point.
    m_window.reset();
}

void lab_Access::watchDialogs()
{
    QWidget *modal = QApplication::activeModalWidget();
    // Matches by class name, so other modal dialogs are left open and their texts are not
    // recorded.
    if (!modal || !modal->inherits("messageBox"))
        return;
    auto *label = modal->findChild<QLabel *>(QStringLiteral("m_tipContent"));
    // The text is taken before the box closes. A box without the label still adds an empty entry.
    m_dialogTexts << (label ? label->text() : QString());
    qobject_cast<QDialog *>(modal)->done(1);
}

// Walks the log from its end, which relies on the simulator listing the oldest request first. When
// nothing matches, the empty object makes the callers' comparisons fail instead of crashing.
QJsonObject lab_Access::lastRequest(const QString &ip, const QString &path, const QString &method) const
{
    const QList<QJsonObject> all = Lab::current()->requests(ip, path);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->value("method").toString() == method)
            return *it;
    }
    return QJsonObject();
}

QString lab_Access::readValue(const QString &ip, const QString &param) const
{
    const QString body = Magic_Http::instance()->get(RequestType::refresh, configReadUrl(ip, param), true);
    return jsonToMap(body).value(Key::value).toString();
}

void lab_Access::configWrite_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    // Each text holds characters that mean something in a form body or a shell. Sent unencoded,
    // "%26&action=reboot" would arrive as the value "&" plus a second action field.
    for (const char *t : { "A&B", "50%", "a+b", "x=y", "Studio \"1\" 演播室", "%26&action=reboot" })
        QTest::newRow(t) << Param::eParam_NDIName << QString::fromUtf8(t);
    QTest::newRow("ntp server") << Param::eParam_NTPServer << QStringLiteral("pool.ntp.org");
}

void lab_Access::configWrite()
{
    QFETCH(QString, param);
    QFETCH(QString, value);
    const QString ip = mirel(0);
    // The namespace has to be written out: inside this class, plain configWrite is the test slot.
    const QString out = m_window->execCurlWait(ip, DeviceApi::configWrite(param, value, ip));
    QVERIFY2(isSetSuccess(out), qPrintable(out));
    const QJsonObject request = lastRequest(ip, QStringLiteral("/config"));
    QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
    const QJsonObject form = request.value("form").toObject();
    // Exactly these three keys, which QJsonObject returns sorted, show that no character of the
    // value split off another field.
    QCOMPARE(form.keys(), (QStringList { "action", "param_name", "value" }));
    QCOMPARE(form.value("action").toString(), QStringLiteral("set"));
    QCOMPARE(form.value("param_name").toString(), param);
    // The stored value is the typed text, read back through the HTTP engine.
    QCOMPARE(form.value("value").toString(), value);
    QCOMPARE(readValue(ip, param), value);
}

void lab_Access::fixedWrites()
{
    const QString ip = mirel(0);
    // Pairs a ready-made command with the parameter and value it has to put into the form.
    struct Write
    {
        QStringList command;
        QString param;
        QString value;
    };
    // Consecutive writes to the same parameter differ, so a value left from the write before
    // cannot pass for the new one. The order also sets what the device is left with: format 4,
    // encoding mode 1, HDMI mode 1.
    const QList<Write> writes {
        { setNDIHXFormat(ip, 1), Param::eParam_NDIHXFormat, "1" },
        { setNDIHXFormat(ip, 2), Param::eParam_NDIHXFormat, "2" },
        { setNDIHXFormat(ip, 3), Param::eParam_NDIHXFormat, "3" },
        { setNDIHXFormat(ip, 4), Param::eParam_NDIHXFormat, "4" },
        { setNDIEncMode(ip, 0), Param::eParam_NDIEncMode, "0" },
        { setNDIEncMode(ip, 1), Param::eParam_NDIEncMode, "1" },
        { setHDMIMode(ip, 2), Param::eParam_HDMIMode, "2" },
        { setHDMIMode(ip, 1), Param::eParam_HDMIMode, "1" },
        { setDHCPOn(ip), Param::eParam_DHCP, "1" },
    };
    for (const Write &w : writes) {
        const QString out = m_window->execCurlWait(ip, w.command);
        QVERIFY2(isSetSuccess(out), qPrintable(commandLine(w.command) + " -> " + out));
        const QJsonObject form = lastRequest(ip, QStringLiteral("/config")).value("form").toObject();
        QCOMPARE(form.value("param_name").toString(), w.param);
        QCOMPARE(form.value("value").toString(), w.value);
        if (w.param != Param::eParam_HDMIMode) // written only
            QCOMPARE(readValue(ip, w.param), w.value);
    }
}

void lab_Access::encoderControls()
{
    const QString ip = mirel(0);
    // Each "on" is followed by its "off", so both encoders end switched off.
    for (const QString &action :
        { ControlAction::ndienc_on, ControlAction::ndienc_off, ControlAction::hxenc_on, ControlAction::hxenc_off }) {
        const QString out = m_window->execCurlWait(ip, control(ip, action));
        QVERIFY2(containsSuccess(out), qPrintable(action + " -> " + out));
        // The reply must name the action it answers, so success reported for another action does
        // not count.
        QCOMPARE(jsonToMap(out).value(Key::action).toString(), action);
        QCOMPARE(
            lastRequest(ip, QStringLiteral("/control")).value("form").toObject().value("action").toString(), action);
    }
}

void lab_Access::decoderControls()
{
    const QString ip = mirel(0);
    const QVariantList sources = jsonToMap(
        Magic_Http::instance()->get(RequestType::refresh, configReadUrl(ip, Param::eParam_NDIDecodeList), true))
                                     .value(Key::value)
                                     .toList();
    // constFirst below needs a list that is not empty.
    QVERIFY(!sources.isEmpty());
    // A source as the streaming dialog shows it: "NAME (STREAM)", without the address part.
    QString source = sources.constFirst().toString();
    // In "NAME (STREAM):ADDRESS" the "):" is found at index 12, and left(13) keeps "NAME
    // (STREAM)". Without a "):" the index is -1 and left(0) gives an empty name.
    source = source.left(source.indexOf(QLatin1String("):")) + 1);
    const QString out = m_window->execCurlWait(ip, hxdecOn(ip, source));
    QVERIFY2(containsSuccess(out), qPrintable(source + " -> " + out));
    // The single quotes are part of the value the device receives, not shell quoting that gets
    // stripped on the way.
    QCOMPARE(lastRequest(ip, QStringLiteral("/control")).value("form").toObject().value("ndi_name").toString(),
        QLatin1Char('\'') + source + QLatin1Char('\''));
    // A name not in the list must be refused; otherwise the success above would prove nothing
    // about the source.
    QVERIFY(!containsSuccess(m_window->execCurlWait(ip, hxdecOn(ip, QStringLiteral("NO SUCH (SOURCE)")))));
    QVERIFY(containsSuccess(m_window->execCurlWait(ip, control(ip, ControlAction::hxdec_off))));
}

void lab_Access::streaming()
{
    const QString ip = mirel(0);
    const QString push = QStringLiteral("rtmp://10.77.0.1/live/a&b=c+d%20");
    // Drops the texts of earlier tests, which could satisfy the waits below; the count at the end
    // starts from here as well.
    m_dialogTexts.clear();
    m_window->execCurl(ip, streamOnPush(ip, push), { { QStringLiteral("deviceip"), ip } });
    // execCurl does not hand back the reply, so the outcome is read from the message box, which
    // must show the address exactly as it was typed.
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogTexts.contains(QStringLiteral("开启直播服务成功") + push), 15000);
    QCOMPARE(lastRequest(ip, QStringLiteral("/control")).value("form").toObject().value("stream_url").toString(),
        QLatin1Char('\'') + push + QLatin1Char('\''));

    m_window->execCurl(ip, control(ip, ControlAction::stream_off));
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogTexts.contains(QStringLiteral("关闭直播服务成功")), 15000);

    m_window->execCurl(ip, streamOnSrtListener(ip, QStringLiteral("9000"), QStringLiteral("cam 1&x")));
    // In listener mode the device waits for callers, so the box must show the address to pull
    // from, made of the device's own IP, the port and the stream id.
    const QString pull = QStringLiteral("srt://%1:9000?streamid=cam 1&x").arg(ip);
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogTexts.contains(QStringLiteral("开启直播服务成功") + pull), 15000);
    const QJsonObject form = lastRequest(ip, QStringLiteral("/control")).value("form").toObject();
    QCOMPARE(form.value("srt_mode").toString(), QStringLiteral("listener"));
    QCOMPARE(form.value("srt_port").toString(), QStringLiteral("9000"));
    QCOMPARE(form.value("stream_id").toString(), QStringLiteral("'cam 1&x'"));

    m_window->execCurl(ip, streamOnPush(ip, QStringLiteral("not an address")));
    QTRY_VERIFY_WITH_TIMEOUT(m_dialogTexts.contains(QStringLiteral("开启直播服务失败")), 15000);
    m_window->execCurl(ip, control(ip, ControlAction::stream_off));
    // The first stream_off has already left this text in the list, so contains() would pass at
    // once; the second entry proves that this call was answered.
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogTexts.count(QStringLiteral("关闭直播服务成功")), 2, 15000);
}

void lab_Access::recordings()
{
    const QString ip = mirel(0);
    // The test records only one file itself, so the others it downloads and deletes must be on the
    // device beforehand.
    QVERIFY(Lab::current()->ctl({ "records", ip, "odd" }));
    const QString name = QStringLiteral("Corvane rec&1=50%+.mp4");
    QVERIFY(isSuccess(m_window->execCurlWait(ip, recordOn(ip, name))));
    QCOMPARE(lastRequest(ip, QStringLiteral("/control")).value("form").toObject().value("file_name").toString(), name);
    QVERIFY(isSuccess(m_window->execCurlWait(ip, control(ip, ControlAction::record_off))));
    // Polled, because the new file may show up in the list some time after record_off is answered.
    QTRY_VERIFY_WITH_TIMEOUT(jsonToMap(Magic_Http::instance()->get(RequestType::getDeviceRecordList,
                                           configReadUrl(ip, Param::eParam_RecordList), true))
                                 .value(Key::value)
                                 .toList()
                                 .contains(name),
        10000);

    // Names from the device's list travel form-encoded in bodies and as one path segment in URLs.
    QTemporaryDir dir;
    for (const QString &recording : { name, QStringLiteral("100% done.mp4"), QStringLiteral("hash#and?query.mp4"),
             QStringLiteral("录像 测试.mp4") }) {
        const QString target = dir.filePath(QStringLiteral("download.mp4"));
        // All downloads share one target; without the removal, a failed one would pass on the file
        // left by the one before.
        QFile::remove(target);
        m_window->execCurlWait(ip, mediaDownload(target, ip, recording));
        QVERIFY2(QFileInfo(target).size() > 1000, qPrintable(recording));
        // The method is given because lastRequest looks for POST by default. The logged path must
        // hold the whole name: an unescaped "#" or "?" would end the path at "hash".
        QCOMPARE(lastRequest(ip, QStringLiteral("/media/") + recording, QStringLiteral("GET")).value("path").toString(),
            QStringLiteral("/media/") + recording);
    }
    // In a form body a bare "+" reads as a space and a bare "&" ends the field, so an unencoded
    // name would delete nothing or the wrong file.
    for (const QString &recording : { name, QStringLiteral("a&b=c.mp4"), QStringLiteral("plus+sign.mp4") }) {
        const QString out = m_window->execCurlWait(ip, recordDel(recording, ip));
        QVERIFY2(isSuccess(out), qPrintable(recording + " -> " + out));
    }
    const QVariantList left = jsonToMap(Magic_Http::instance()->get(RequestType::getDeviceRecordList,
                                            configReadUrl(ip, Param::eParam_RecordList), true))
                                  .value(Key::value)
                                  .toList();
    // "100% done.mp4" was downloaded but not deleted, so its presence shows that the deletions hit
    // only the files they named.
    QVERIFY(!left.contains(name) && !left.contains(QStringLiteral("a&b=c.mp4"))
        && left.contains(QStringLiteral("100% done.mp4")));
}

void lab_Access::uploadAndOta()
{
    const QString ip = mirel(1);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("MIREL fw_2407151.dat"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray bytes(300000, 'F');
    f.write(bytes);
    // Flushes the buffered bytes to disk before curl reads the file.
    f.close();
    const QVariantMap reply = jsonToMap(m_window->execCurlWait(ip, upload(file, ip, bytes.size())));
    QVERIFY(isSuccess(reply));
    // A matching MD5 shows that all 300000 bytes arrived unchanged.
    QCOMPARE(reply.value(Key::file_md5).toString(),
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    const QVariantMap ota = jsonToMap(m_window->execCurlWait(ip, control(ip, ControlAction::ota)));
    QVERIFY(actionSucceeded(ota, ControlAction::ota));
    QVERIFY(!isSuccess(m_window->execCurlWait(ip, control(ip, ControlAction::ota)))); // nothing uploaded now
}

void lab_Access::rebootAndRestart()
{
    const QString ip = mirel(1);
    for (const QString &action : { ControlAction::reboot, ControlAction::restart }) {
        QTRY_VERIFY_WITH_TIMEOUT(!readValue(ip, Param::eParam_DeviceName).isEmpty(), 30000); // back up
        // Counted beforehand because execCurl does not wait: the rise by one marks the arrival of
        // the command. Any other control request to this device in the meantime would break the
        // exact comparison.
        const int before = Lab::current()->requests(ip, QStringLiteral("/control")).size();
        m_window->execCurl(ip, control(ip, action));
        QTRY_COMPARE_WITH_TIMEOUT(Lab::current()->requests(ip, QStringLiteral("/control")).size(), before + 1, 15000);
        // The device goes down for its reboot.
        auto offline = [&]() {
            QString out;
            return Lab::current()->ctl({ "list" }, &out) && out.contains(ip + QStringLiteral(" MIREL offline"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(offline(), 10000);
        QCOMPARE(
            lastRequest(ip, QStringLiteral("/control")).value("form").toObject().value("action").toString(), action);
    }
}

void lab_Access::dashboardModels()
{
    // MIREL maps to empty text because its page yields no model name. A model not in this map is
    // expected to yield none either, as value() then returns an empty string.
    const QMap<QString, QString> shown { { "MIREL", "" }, { "ATELIER", QStringLiteral("ATELIER·2") },
        { "RIVULET", QStringLiteral("RIVULET·2") }, { "LUMO", QStringLiteral("NDI® Lumo") } };
    for (const LabDevice &d : Lab::current()->devices()) {
        if (d.address == mirel(1))
            continue; // may still be rebooting
        const QString page = Magic_Http::instance()->get(RequestType::findDevice_webui, dashboardUrl(d.address), true);
        QCOMPARE(modelFromDashboard(page), shown.value(d.model));
        const QString name = readValue(d.address, Param::eParam_DeviceName);
        // Only MIREL devices answer this parameter read; on all others the name must come back
        // empty.
        QCOMPARE(name.isEmpty(), d.model != QLatin1String("MIREL"));
    }
}

// Two MIREL devices are the least initTestCase accepts. The reboot time has to be long enough for
// rebootAndRestart to catch the device offline, yet well inside its 30 s wait for the return.
CORVANE_LAB_MAIN(lab_Access, "--mirel", "2", "--reboot-seconds", "2")
#include "lab_access.moc"
