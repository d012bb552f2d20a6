/*
 * Drives the real main window against a lab of simulated devices and checks three things: what the
 * form shows, what the window keeps on its device rows, and which requests reach the lab's log. A
 * typical case notes the log's length, acts on the window, waits for the effect, then examines the
 * entries logged since. Qt Test runs the cases in the order they are declared, and they share one
 * window and one lab, so settings changed on a device carry over into later cases. Expected values
 * come from the simulator itself where possible, so a case compares the window with the device and
 * not with fixed text.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebSocket>

#include "configvalues.h"
#include "corvane.h"
#include "inputui.h"
#include "ipaddress.h"
#include "item.h"
#include "lab.h"
#include "modalanswerer.h"
#include "testpaths.h"
#include "treeview.h"
#include "windowdriver.h"

namespace {

// A field of a logged request's query or form body, whether the log holds it decoded or raw.
QString field(const QJsonObject &request, const QString &part, const QString &key)
{
    // A decoded part is a JSON object and is read by key; going through QVariant turns a number
    // into text as well. A key that is absent gives an empty string in both branches.
    const QJsonValue v = request.value(part);
    if (v.isObject())
        return v.toObject().value(key).toVariant().toString();
    // QUrlQuery leaves a plus sign alone, but in form encoding it stands for a space, so it is
    // replaced before the percent codes are decoded. In that order a real plus survives: "A%2BB+x"
    // becomes "A%2BB x" and then "A+B x".
    QUrlQuery q(v.toString().replace(QLatin1Char('+'), QLatin1Char(' ')));
    return q.queryItemValue(key, QUrl::FullyDecoded);
}

QStringList texts(const QPlainTextEdit *area)
{
    return area->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Private slots are what Qt Test runs, with a _data slot supplying the rows for the case of the
// same name. The helpers sit under plain private so that they are not taken for cases. Moving a
// slot changes the state the following cases start from.
class lab_config : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void selectionReadsFactsAndConfiguration();
    void repliesInAnyOrderFillTheSameFields();
    void bitRateShown_data();
    void bitRateShown();
    void bitRateFromTheDevice();
    void encodingMode_data();
    void encodingMode();
    void otherDeviceAddsNoRow();
    void saveSendsTwelveWritesInOrder();
    void restartRule_data();
    void restartRule();
    void partialFailure();
    void saveToAGoneDeviceFailsAtOnce();
    void staticAddressRequiredWithoutDhcp_data();
    void staticAddressRequiredWithoutDhcp();
    void socketsFollowTheSelection();
    void droppedDeviceReconnectsOncePerSecond();
    void recordingTimeFollowsTheStreamChannel();
    void snapshotUnderTheMacAddress();

private:
    // Looks a widget up by its object name. A missing name or a wrong type ends the whole run
    // through qFatal, which is why callers use the result without a null check. The window keeps
    // ownership of the widget.
    template <typename T> T *child(const char *name) const
    {
        T *w = m_window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    Item *device(const QString &ip) const;
    bool select(const QString &ip);
    bool waitForConfiguration(const QString &ip, int from);
    // Selects the device with its stored values forgotten, and waits until the form holds its configuration.
    bool selectAndRead(const QString &ip);
    // The log's current length, which serves as the index of the next entry. Take it before the
    // action under test, or requests the action causes at once fall outside the range that is
    // examined.
    int mark() const { return m_lab->requests().size(); }
    QList<QJsonObject> since(int from, const QString &ip, const QString &path, const QString &method = QString()) const;
    QString readBack(const QString &ip, const QString &param) const;
    bool writeDirect(const QString &ip, const QString &param, const QString &value) const;
    // Waits until a request made after the save has reached the log, so nothing sent earlier is still on the way.
    void settle(const QString &ip);
    QStringList formState() const;
    int infoRows() const { return child<TreeView>("infoView")->rootItem()->childCount(); }

    // The lab is obtained from Lab::current() and not deleted here, whereas the window is created
    // in initTestCase and deleted in cleanupTestCase.
    Lab *m_lab = nullptr;
    Corvane *m_window = nullptr;
    // Removes its directory when the test object is destroyed, which is after cleanupTestCase has
    // deleted the window.
    QTemporaryDir m_appData;
    // Addresses of the simulated devices. The cases pick them by fixed index, so that one which
    // changes a device's network settings can stay away from devices that other cases need
    // unchanged.
    QStringList m_mirel;
};

void lab_config::initTestCase()
{
    // Comes before the window is constructed, so that application data is already redirected when
    // the window starts to use it.
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    m_lab = Lab::current();
    QVERIFY(m_lab);
    m_mirel = m_lab->addresses(QStringLiteral("MIREL"));
    // Index 5 is the highest one the cases use, so fewer than six addresses would put at() out of
    // range.
    QVERIFY(m_mirel.size() >= 6);
    m_window = new Corvane;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The window's own sweep finds the lab's devices; once all are listed the rows stay where they are.
    for (const LabDevice &d : m_lab->devices())
        QTRY_VERIFY_WITH_TIMEOUT(device(d.address), 120000);
}

void lab_config::cleanupTestCase()
{
    // The pointer is still null if initTestCase stopped before creating the window, and deleting
    // null does nothing.
    delete m_window;
}

// The result can be null while a device is not listed yet. initTestCase waits for all rows and
// selectAndRead checks again; the other callers rely on that and dereference at once.
Item *lab_config::device(const QString &ip) const
{
    return WindowDriver::deviceItem(m_window, ip);
}

bool lab_config::select(const QString &ip)
{
    if (WindowDriver::selectDevice(m_window, ip))
        return true;
    // The calling case would report just a false result, so the warning adds which device the
    // window holds instead.
    qWarning(
        "select %s: the window holds \"%s\"", qPrintable(ip), qPrintable(m_window->property("deviceip").toString()));
    return false;
}

QList<QJsonObject> lab_config::since(int from, const QString &ip, const QString &path, const QString &method) const
{
    // Matching entries keep the order of the log, and the checks on write order depend on that. An
    // empty method matches any method, and a start index at the end of the log gives an empty
    // list.
    QList<QJsonObject> all = m_lab->requests();
    QList<QJsonObject> out;
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject &r = all.at(i);
        if (r.value("device").toString() == ip && r.value("path").toString() == path
            && (method.isEmpty() || r.value("method").toString() == method))
            out << r;
    }
    return out;
}

// Waits in three stages, since none of them is enough alone: values stored on the row, reads
// present in the log, and the device's name visible in the form. The index must date from before
// the selection that started the reads. When nothing arrives the call gives up with false after
// the limit of the stage that failed.
bool lab_config::waitForConfiguration(const QString &ip, int from)
{
    // Every parameter answered and stored on the device's row (and so shown in the form).
    if (!QTest::qWaitFor(
            [&] {
                // A stored value counts as an answer as soon as it is valid, so the caller must
                // have reset the row's values first. Values left from an earlier read would end
                // this wait immediately.
                for (const QString &p : ConfigValues::configParams(true)) {
                    if (!device(ip)->value(p.toUtf8().constData()).isValid())
                        return false;
                }
                return true;
            },
            20000))
        return false;
    // Every configuration read answered: the form then holds this device's values.
    return QTest::qWaitFor(
               [&] {
                   // The set is rebuilt from the log on each poll. It is compared by parameter
                   // name, so repeated reads of one parameter and the order of the requests make
                   // no difference.
                   QSet<QString> asked;
                   for (const QJsonObject &r : since(from, ip, "/config", "GET"))
                       asked << field(r, "query", "param_name");
                   for (const QString &p : ConfigValues::configParams(true)) {
                       if (!asked.contains(p))
                           return false;
                   }
                   return true;
               },
               20000)
        && QTest::qWaitFor(
            [&] { return readBack(ip, "eParam_NDIName") == child<Inputui>("eParam_NDIName")->text(); }, 10000);
}

// The order matters: forget the stored values, note the log position, then select. Noting the
// position after the selection could miss the first reads, and keeping the old values would let
// the wait succeed on stale data.
bool lab_config::selectAndRead(const QString &ip)
{
    if (!device(ip))
        return false;
    for (const QString &p : ConfigValues::configParams(true))
        device(ip)->setValue(p.toUtf8().constData(), QVariant());
    const int from = mark();
    return select(ip) && waitForConfiguration(ip, from);
}

QString lab_config::readBack(const QString &ip, const QString &param) const
{
    // Asked through the simulator's control socket, so the request log holds only the window's traffic.
    QString out;
    if (!m_lab->ctl({ "get", ip, param }, &out))
        return QStringLiteral("<unreadable>");
    // The reply "ok 20500" with a line end becomes "20500". An empty value arrives as "ok " and is
    // trimmed to "ok", which no longer matches the prefix, so it falls into the second branch and
    // still yields an empty string.
    out = out.trimmed();
    return out.startsWith(QLatin1String("ok ")) ? out.mid(3) : QString();
}

bool lab_config::writeDirect(const QString &ip, const QString &param, const QString &value) const
{
    // Changes the device behind the window's back: the form and the device row keep their old
    // values until the window reads the configuration again.
    return m_lab->ctl({ "set", ip, param, value });
}

// Used before checking that something was not sent, because an absence cannot be polled for. A
// failed QVERIFY in here marks the case as failed but returns from this helper alone, so the
// caller carries on to its next line.
void lab_config::settle(const QString &ip)
{
    // A marker request made now reaches the log after anything the window started before it.
    const int from = mark();
    // A separate process, so the marker request does not pass through the window's own request
    // code. It needs curl on the search path.
    QProcess curl;
    curl.start("curl",
        { "-s", "--max-time", "5",
            QStringLiteral("http://%1:8081/config?action=get&param_name=eParam_SdkVersion").arg(ip) });
    QVERIFY(curl.waitForFinished(10000));
    QVERIFY(
        !m_lab->waitForRequest([&](const QJsonObject &r) { return r.value("device").toString() == ip; }, 10000, from)
             .isEmpty());
    // qWait keeps the event loop running, which gives a request the window had still queued half a
    // second to show up in the log.
    QTest::qWait(500);
}

QStringList lab_config::formState() const
{
    // Flattens the form into "name=value" strings, so that two states can be compared in one step
    // and a mismatch shows which widget differs. Checked states are written as 1 or 0, as in
    // "quality_1=1".
    QStringList s;
    for (const char *name : { "quality_0", "quality_1", "quality_2", "quality_3", "quality_4", "baseline", "main",
             "high", "VBR", "CBR", "CVBR", "SDR", "HDR", "H264", "H265" })
        s << QStringLiteral("%1=%2").arg(name).arg(child<QRadioButton>(name)->isChecked());
    for (const char *name : { "DHCP", "HB", "HX2", "HX3" })
        s << QStringLiteral("%1=%2").arg(name).arg(child<QCheckBox>(name)->isChecked());
    for (const char *name : { "eParam_NDIHXGopLength", "eParam_NDIHXBitRate", "eParam_SDIVolume", "eParam_LineinVolume",
             "eParam_LineinDelay" })
        s << QStringLiteral("%1=%2").arg(name).arg(child<QSpinBox>(name)->value());
    // The sliders are listed beside their spin boxes so that a reply which moves one without the
    // other changes the result.
    for (const char *name : { "eParam_NDIHXGopLengthSlider", "eParam_SDIVolumeSlider" })
        s << QStringLiteral("%1=%2").arg(name).arg(child<QSlider>(name)->value());
    s << "name=" + child<Inputui>("eParam_NDIName")->text() << "ntp=" + child<Inputui>("eParam_NTPServer")->text()
      << "ip=" + child<IPAddress>("eParam_IPAddress")->getIP() << "mask=" + child<IPAddress>("eParam_NetMask")->getIP();
    return s;
}

void lab_config::selectionReadsFactsAndConfiguration()
{
    const QString ip = m_mirel.at(0);
    // The same preparation as in selectAndRead, written out here because the case needs the log
    // position itself for the checks on which facts were requested.
    for (const QString &p : ConfigValues::configParams(true))
        device(ip)->setValue(p.toUtf8().constData(), QVariant());
    const int from = mark();
    QVERIFY(select(ip));
    QTRY_COMPARE_WITH_TIMEOUT(infoRows(), 6, 20000);

    QStringList facts;
    for (const QJsonObject &r : since(from, ip, "/config", "GET"))
        facts << field(r, "query", "param_name");
    for (const ConfigValues::InfoFact &f : ConfigValues::infoFacts())
        QVERIFY2(facts.contains(f.param), qPrintable(f.param));

    // Rows in title order, each with the device's own value.
    Item *root = child<TreeView>("infoView")->rootItem();
    QStringList titles;
    for (int i = 0; i < root->childCount(); ++i) {
        Item *row = root->child(i);
        titles << row->value("title").toString();
        QCOMPARE(row->value("deviceip").toString(), ip);
        QCOMPARE(row->value("isdir").toBool(), false);
    }
    // QString's less-than compares character codes and not by locale, and it is applied to the
    // translated titles, since those are what the rows carry.
    QStringList sorted = titles;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(titles, sorted);
    for (const ConfigValues::InfoFact &f : ConfigValues::infoFacts()) {
        // Translated in the context of Corvane so that it equals the title on the row. The
        // position found this way also locates the row whose content is checked next.
        const QString title = Corvane::tr(f.title);
        const int at = titles.indexOf(title);
        QVERIFY2(at >= 0, qPrintable(title));
        // The device's raw value passes through infoContent before the comparison, because the row
        // shows the formatted text.
        QCOMPARE(
            root->child(at)->value("content").toString(), ConfigValues::infoContent(f.param, readBack(ip, f.param)));
    }
    // These two facts are also kept on the device's row, under keys without the "eParam_" prefix.
    QCOMPARE(device(ip)->value("FirmVersion").toString(), readBack(ip, "eParam_FirmVersion"));
    QCOMPARE(device(ip)->value("MACAddress").toString(), readBack(ip, "eParam_MACAddress"));

    QVERIFY(waitForConfiguration(ip, from));
    QCOMPARE(child<Inputui>("eParam_NTPServer")->text(), readBack(ip, "eParam_NTPServer"));
    QCOMPARE(child<IPAddress>("eParam_IPAddress")->getIP(), readBack(ip, "eParam_IPAddress"));
    QCOMPARE(child<IPAddress>("eParam_NetMask")->getIP(), readBack(ip, "eParam_NetMask"));
    QCOMPARE(child<QSpinBox>("eParam_NDIHXGopLength")->value(), readBack(ip, "eParam_NDIHXGopLength").toInt());
    QCOMPARE(child<QSlider>("eParam_NDIHXGopLengthSlider")->value(), readBack(ip, "eParam_NDIHXGopLength").toInt());
    // The form shows whole units of a thousand, so the raw value must be converted before
    // comparing; a device value of 20500 is shown as 20.
    QCOMPARE(child<QSpinBox>("eParam_NDIHXBitRate")->value(),
        ConfigValues::bitRateMbps(readBack(ip, "eParam_NDIHXBitRate")));
    QCOMPARE(child<QCheckBox>("DHCP")->isChecked(), readBack(ip, "eParam_DHCP") == "1");
    QCOMPARE(child<QSpinBox>("eParam_LineinDelay")->value(), readBack(ip, "eParam_LineinDelay").toInt());
    // Every value is also kept on the device's row, for the save's restart rule.
    QCOMPARE(device(ip)->value("eParam_DHCP").toString(), readBack(ip, "eParam_DHCP"));
    QCOMPARE(device(ip)->value("eParam_IPAddress").toString(), readBack(ip, "eParam_IPAddress"));
}

// Feeds replies straight into the window's handler, first in list order and then backwards, and
// expects the same form both times. Replies come from separate requests, so their order of arrival
// cannot be relied on.
void lab_config::repliesInAnyOrderFillTheSameFields()
{
    const QString ip = m_window->property("deviceip").toString();
    QVERIFY(!ip.isEmpty());
    // The values mix JSON strings and numbers, so the handler has to accept both kinds.
    const QList<QPair<QString, QJsonValue>> values = {
        { "eParam_NDIHXFormat", "3" },
        { "eParam_NDIEncMode", 0 },
        { "eParam_NDIHXQuality", "1" },
        { "eParam_HXEncProfile", "baseline" },
        { "eParam_HXControlRate", "CBR" },
        { "eParam_NDIName", "Order test" },
        { "eParam_DHCP", 1 },
        { "eParam_IPAddress", "10.77.0.200" },
        { "eParam_NetMask", "255.255.255.128" },
        { "eParam_NTPServer", "time.lab" },
        { "eParam_NDIHDR", "1" },
        { "eParam_NDIHXGopLength", 77 },
        { "eParam_NDIHXBitRate", 33500 },
        { "eParam_SDIVolume", 7 },
        { "eParam_LineinVolume", "9" },
        { "eParam_LineinDelay", 300 },
        { "eParam_NDIDecodeList", QJsonArray { "A (X):1.2.3.4" } },
    };
    auto body = [](const QString &p, const QJsonValue &v) {
        return QString::fromUtf8(QJsonDocument(QJsonObject { { "param_name", p }, { "value", v } }).toJson());
    };
    // Moves several widgets off the expected values and blanks the two properties that hold the
    // encoding replies. Without this the second pass could look right merely because the first one
    // had filled those fields.
    auto reset = [&] {
        m_window->setProperty("eParam_NDIHXFormat", QString());
        m_window->setProperty("eParam_NDIEncMode", QString());
        child<QRadioButton>("quality_4")->setChecked(true);
        child<QSpinBox>("eParam_NDIHXGopLength")->setValue(5);
        child<Inputui>("eParam_NDIName")->setText("x");
    };
    reset();
    for (const auto &v : values)
        m_window->handleConfigReply(ip, body(v.first, v.second));
    const QStringList forward = formState();
    // Pins some absolute results, since two passes that both ignored the replies would also
    // compare equal. Format 3 with mode 0 gives HX3 and H264, 33500 is shown as 33, and a GOP
    // length of 77 has to reach the slider too.
    QVERIFY(forward.contains("quality_1=1"));
    QVERIFY(forward.contains("HX3=1"));
    QVERIFY(forward.contains("H264=1"));
    QVERIFY(forward.contains("eParam_NDIHXBitRate=33"));
    QVERIFY(forward.contains("eParam_NDIHXGopLengthSlider=77"));
    QVERIFY(forward.contains("ip=10.77.0.200"));
    reset();
    for (int i = values.size() - 1; i >= 0; --i)
        m_window->handleConfigReply(ip, body(values.at(i).first, values.at(i).second));
    QCOMPARE(formState(), forward);
    // The decode list has no entry in formState, so it is checked on the device's row, where it is
    // kept as JSON text.
    QCOMPARE(QJsonDocument::fromJson(device(ip)->value("eParam_NDIDecodeList").toByteArray()).array().size(), 1);

    // A reply without body and a reply from another device leave the form alone.
    m_window->handleConfigReply(ip, QString());
    m_window->handleConfigReply(m_mirel.at(1), body("eParam_NDIName", "other device"));
    QCOMPARE(formState(), forward);
    // The value is not dropped: it is stored on the row of the device that sent it, even though
    // another device is selected.
    QCOMPARE(device(m_mirel.at(1))->value("eParam_NDIName").toString(), QStringLiteral("other device"));
}

void lab_config::bitRateShown_data()
{
    QTest::addColumn<QJsonValue>("reply");
    QTest::addColumn<int>("shown");
    // The reply is divided by a thousand, the fraction is dropped and the result is kept within 0
    // to 120. So 20500 gives 20, 999 gives 0, 200000 would be 200 and stops at 120, and -4000
    // stops at 0. The second row sends its number as a string.
    QTest::newRow("20500") << QJsonValue(20500) << 20;
    QTest::newRow("999") << QJsonValue("999") << 0;
    QTest::newRow("200000") << QJsonValue(200000) << 120;
    QTest::newRow("negative") << QJsonValue(-4000) << 0;
}

void lab_config::bitRateShown()
{
    QFETCH(QJsonValue, reply);
    QFETCH(int, shown);
    const QString ip = m_window->property("deviceip").toString();
    // 55 is not the expected result of any row, so a reply that had no effect would fail the
    // comparison.
    child<QSpinBox>("eParam_NDIHXBitRate")->setValue(55);
    m_window->handleConfigReply(
        ip, QJsonDocument(QJsonObject { { "param_name", "eParam_NDIHXBitRate" }, { "value", reply } }).toJson());
    QCOMPARE(child<QSpinBox>("eParam_NDIHXBitRate")->value(), shown);
    QCOMPARE(child<QSlider>("eParam_NDIHXBitRateSlider")->value(), shown);
}

void lab_config::bitRateFromTheDevice()
{
    const QString ip = m_window->property("deviceip").toString();
    QVERIFY(!ip.isEmpty());
    QVERIFY(writeDirect(ip, "eParam_NDIHXBitRate", "20500"));
    // 99 differs from the 20 expected below, so the wait cannot be satisfied before the new
    // reading arrives.
    child<QSpinBox>("eParam_NDIHXBitRate")->setValue(99);
    // With both arguments empty the read goes to the selected device and fills the form.
    // snapshotUnderTheMacAddress passes a MAC address and an IP address instead, and the values
    // are then collected in a window property.
    m_window->requestConfig(QString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(child<QSpinBox>("eParam_NDIHXBitRate")->value(), 20, 10000);
    // The row keeps the raw 20500 while the form shows 20, so the two are compared with different
    // numbers.
    QTRY_COMPARE_WITH_TIMEOUT(device(ip)->value("eParam_NDIHXBitRate").toString(), QStringLiteral("20500"), 10000);
}

void lab_config::encodingMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("checked"); // HB HX2 HX3 H264 H265 as 0/1
    // Across the rows, formats 1 and 3 select H264 and formats 2 and 4 select H265. Mode 1 ticks
    // HB and leaves both HX boxes clear. In mode 0 the format also chooses the box: 1 and 2 give
    // HX2, 3 gives HX3.
    QTest::newRow("HB, HX3 H.265") << "1"
                                   << "4"
                                   << "10001";
    QTest::newRow("HX3 H.264") << "0"
                               << "3"
                               << "00110";
    QTest::newRow("HX2 H.265") << "0"
                               << "2"
                               << "01001";
    QTest::newRow("HX2 H.264") << "0"
                               << "1"
                               << "01010";
    // Mode 2 clears all three boxes, while the format still selects the codec.
    QTest::newRow("mode 2") << "2"
                            << "1"
                            << "00010";
}

void lab_config::encodingMode()
{
    QFETCH(QString, mode);
    QFETCH(QString, format);
    QFETCH(QString, checked);
    const QString ip = m_window->property("deviceip").toString();
    auto reply = [&](const char *p, const QString &v) {
        m_window->handleConfigReply(ip, QJsonDocument(QJsonObject { { "param_name", p }, { "value", v } }).toJson());
    };
    // Builds the five digits in the same order as the "checked" column, so "01001" reads as HX2
    // with H265.
    auto state = [&] {
        QString s;
        for (const char *n : { "HB", "HX2", "HX3" })
            s += child<QCheckBox>(n)->isChecked() ? '1' : '0';
        for (const char *n : { "H264", "H265" })
            s += child<QRadioButton>(n)->isChecked() ? '1' : '0';
        return s;
    };
    // One reply of a read alone changes nothing; the pair does, in either order.
    m_window->setProperty("eParam_NDIHXFormat", QString());
    m_window->setProperty("eParam_NDIEncMode", QString());
    // HB off with both HX boxes on is a combination that no data row expects, so the pair of
    // replies has to change something for the case to pass.
    child<QCheckBox>("HB")->setChecked(false);
    child<QCheckBox>("HX2")->setChecked(true);
    child<QCheckBox>("HX3")->setChecked(true);
    const QString before = state();
    reply("eParam_NDIEncMode", mode);
    QCOMPARE(state(), before);
    reply("eParam_NDIHXFormat", format);
    QCOMPARE(state(), checked);
    m_window->setProperty("eParam_NDIHXFormat", QString());
    m_window->setProperty("eParam_NDIEncMode", QString());
    // HB is flipped so that the form no longer holds the expected state when the replies come in
    // the opposite order.
    child<QCheckBox>("HB")->setChecked(!child<QCheckBox>("HB")->isChecked());
    reply("eParam_NDIHXFormat", format);
    reply("eParam_NDIEncMode", mode);
    QCOMPARE(state(), checked);
}

void lab_config::otherDeviceAddsNoRow()
{
    const QString selected = m_mirel.at(0);
    const QString other = m_mirel.at(1);
    QVERIFY(select(selected));
    QTRY_COMPARE_WITH_TIMEOUT(infoRows(), 6, 20000);
    // Blanked so that the wait below is met by a fresh answer and not by the value stored when the
    // device was first found.
    device(other)->setValue("FirmVersion", QString());
    const int from = mark();
    m_window->requestDeviceInfo(other);
    QTRY_COMPARE_WITH_TIMEOUT(
        device(other)->value("FirmVersion").toString(), readBack(other, "eParam_FirmVersion"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        device(other)->value("MACAddress").toString(), readBack(other, "eParam_MACAddress"), 10000);
    QStringList asked;
    for (const QJsonObject &r : since(from, other, "/config", "GET"))
        asked << field(r, "query", "param_name");
    asked.removeAll("eParam_DeviceName"); // the status poll and our own read-backs
    asked.removeAll("eParam_MACAddress");
    asked.removeAll("eParam_FirmVersion");
    // Once the permitted parameters are removed, anything left was requested although the device
    // is not selected; the message lists those names.
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(',')));
    QCOMPARE(infoRows(), 6);
    Item *root = child<TreeView>("infoView")->rootItem();
    for (int i = 0; i < root->childCount(); ++i)
        QCOMPARE(root->child(i)->value("deviceip").toString(), selected);
    // Also a reply that arrives for a device that is no longer selected.
    m_window->handleDeviceInfoReply(other, R"({"param_name":"eParam_HardVersion","value":"HW-other"})");
    QCOMPARE(infoRows(), 6);
}

// Follows a save from the form to the device: the exact writes and their order, the values the
// device then holds, and no restart. The codec, the HB and HX boxes and the audio settings are not
// among the twelve writes.
void lab_config::saveSendsTwelveWritesInOrder()
{
    const QString ip = m_mirel.at(1);
    QVERIFY(selectAndRead(ip));
    // The device must start with DHCP off, since both the expected "0" and the absence of a
    // restart depend on it.
    QVERIFY(!child<QCheckBox>("DHCP")->isChecked());

    // Contains characters with a meaning in a form body. Sent unescaped, the ampersand would split
    // the field and the plus would arrive as a space.
    child<Inputui>("eParam_NDIName")->setText("A&B=1+2% x");
    child<Inputui>("eParam_NTPServer")->setText("time.lab");
    child<QRadioButton>("quality_2")->setChecked(true);
    child<QRadioButton>("high")->setChecked(true);
    child<QRadioButton>("CBR")->setChecked(true);
    child<QSpinBox>("eParam_NDIHXGopLength")->setValue(50);
    child<QSpinBox>("eParam_NDIHXBitRate")->setValue(20);
    child<QRadioButton>("HDR")->setChecked(true);
    // Address and mask are noted but left as they were read, because a changed one would call for
    // a restart.
    const QString address = child<IPAddress>("eParam_IPAddress")->getIP();
    const QString mask = child<IPAddress>("eParam_NetMask")->getIP();

    const int before = mark();
    // Has to exist before the click, because the message box is modal and would otherwise wait for
    // a user. It gathers the texts shown, and the number of texts tells when the save has ended.
    ModalAnswerer answerer;
    QTest::mouseClick(child<QAbstractButton>("save"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 30000);
    QVERIFY2(answerer.shown.first().contains(QStringLiteral("设置参数成功.")), qPrintable(answerer.shown.first()));

    QList<QPair<QString, QString>> sent;
    for (const QJsonObject &r : since(before, ip, "/config", "POST")) {
        QCOMPARE(field(r, "form", "action"), QStringLiteral("set"));
        sent.append({ field(r, "form", "param_name"), field(r, "form", "value") });
    }
    // Sorted by character code, where capitals come before small letters; that is why
    // eParam_NTPServer stands ahead of eParam_NetMask. The form's bit rate of 20 goes out as
    // 20000.
    const QList<QPair<QString, QString>> expected = {
        { "eParam_DHCP", "0" },
        { "eParam_HDMIMode", "1" },
        { "eParam_HXControlRate", "CBR" },
        { "eParam_HXEncProfile", "high" },
        { "eParam_IPAddress", address },
        { "eParam_NDIHDR", "1" },
        { "eParam_NDIHXBitRate", "20000" },
        { "eParam_NDIHXGopLength", "50" },
        { "eParam_NDIHXQuality", "2" },
        { "eParam_NDIName", "A&B=1+2% x" },
        { "eParam_NTPServer", "time.lab" },
        { "eParam_NetMask", mask },
    };
    QCOMPARE(sent, expected);
    // Free text reaches the device as typed.
    QCOMPARE(readBack(ip, "eParam_NDIName"), QStringLiteral("A&B=1+2% x"));
    QCOMPARE(readBack(ip, "eParam_NTPServer"), QStringLiteral("time.lab"));
    QCOMPARE(readBack(ip, "eParam_NDIHXBitRate"), QStringLiteral("20000"));
    settle(ip);
    QVERIFY(since(before, ip, "/control").isEmpty()); // DHCP off, same address: no restart
}

// The rule covered here: a new static setting asks for a restart while DHCP is off, switching DHCP
// from off to on asks for a reboot, and a new address while DHCP stays on asks for neither. The
// first two rows share device 2 and must keep their order, because the second one turns its DHCP
// on.
void lab_config::restartRule_data()
{
    QTest::addColumn<int>("deviceIndex");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("action"); // empty: none
    QTest::addColumn<QString>("message");
    QTest::newRow("name only: none") << 2 << "name"
                                     << "" << QStringLiteral("设置参数成功.");
    QTest::newRow("dhcp on, new address: none") << 2 << "dhcp-address"
                                                << "" << QStringLiteral("设置参数成功.");
    QTest::newRow("new mask: restart") << 3 << "mask"
                                       << "restart" << QStringLiteral("设置成功,正在重启MIREL设备.");
    QTest::newRow("dhcp off to on: reboot") << 4 << "dhcp"
                                            << "reboot" << QStringLiteral("设置成功,正在重启MIREL软件.");
}

void lab_config::restartRule()
{
    QFETCH(int, deviceIndex);
    QFETCH(QString, change);
    QFETCH(QString, action);
    QFETCH(QString, message);
    const QString ip = m_mirel.at(deviceIndex);
    if (change == "dhcp-address") // the device stores DHCP on, the form changes only the static address
        QVERIFY(writeDirect(ip, "eParam_DHCP", "1"));
    // Reads the device after the direct write above, so that the form and the row both start from
    // the DHCP state the row of data calls for.
    QVERIFY(selectAndRead(ip));
    // The window decides about a restart from the values stored on the row, so the stored DHCP
    // state must match the device before the form is changed.
    QTRY_COMPARE_WITH_TIMEOUT(device(ip)->value("eParam_DHCP").toString(), readBack(ip, "eParam_DHCP"), 10000);

    if (change == "name")
        child<Inputui>("eParam_NDIName")->setText("renamed");
    else if (change == "dhcp-address")
        child<IPAddress>("eParam_IPAddress")->setIP("10.77.0.201");
    else if (change == "mask")
        child<IPAddress>("eParam_NetMask")->setIP("255.255.255.128");
    else if (change == "dhcp")
        child<QCheckBox>("DHCP")->setChecked(true);

    const int before = mark();
    ModalAnswerer answerer;
    QTest::mouseClick(child<QAbstractButton>("save"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 30000);
    QVERIFY2(answerer.shown.first().contains(message), qPrintable(answerer.shown.first()));
    // All twelve parameters are written even when a single field was changed.
    QCOMPARE(since(before, ip, "/config", "POST").size(), 12);
    if (action.isEmpty()) {
        settle(ip);
        QVERIFY(since(before, ip, "/control").isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(since(before, ip, "/control").size(), 1, 10000);
        QCOMPARE(field(since(before, ip, "/control").first(), "form", "action"), action);
        // The restart goes out after the last write.
        const QList<QJsonObject> all = m_lab->requests();
        // Positions in the log stand for the order of arrival. The checks above have already
        // established that there are writes and one control request, so both indexes are set by
        // the loop and -1 does not take part in the comparison.
        int lastWrite = -1, restart = -1;
        for (int i = before; i < all.size(); ++i) {
            if (all[i].value("device").toString() != ip)
                continue;
            if (all[i].value("path").toString() == "/config" && all[i].value("method").toString() == "POST")
                lastWrite = i;
            if (all[i].value("path").toString() == "/control")
                restart = i;
        }
        QVERIFY(restart > lastWrite);
    }
}

void lab_config::partialFailure()
{
    const QString ip = m_mirel.at(5);
    QVERIFY(selectAndRead(ip));
    // The refused parameter is the third of the twelve writes, so nine more follow it. The name is
    // the tenth, and reading it back shows that the save continued past the refusal.
    QVERIFY(m_lab->ctl({ "fault", ip, "reject-set", "eParam_HXControlRate" }));
    // DHCP changes too: a failed save must still not reboot the device.
    child<QCheckBox>("DHCP")->setChecked(!child<QCheckBox>("DHCP")->isChecked());
    child<Inputui>("eParam_NDIName")->setText("after the failure");
    const int before = mark();
    ModalAnswerer answerer;
    QTest::mouseClick(child<QAbstractButton>("save"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 30000);
    QVERIFY2(answerer.shown.first().contains(QStringLiteral("设置参数部分失败,请检查MIREL网络状态后重试.")),
        qPrintable(answerer.shown.first()));
    // Every write went out, including those after the refused one.
    QCOMPARE(since(before, ip, "/config", "POST").size(), 12);
    QCOMPARE(readBack(ip, "eParam_NDIName"), QStringLiteral("after the failure"));
    settle(ip);
    QVERIFY(since(before, ip, "/control").isEmpty());
}

void lab_config::saveToAGoneDeviceFailsAtOnce()
{
    const QString ip = m_mirel.at(1); // one that kept its address through the cases before
    QVERIFY(selectAndRead(ip));
    child<Inputui>("eParam_NDIName")->setText("never arrives");
    // Taken off the network after the form has been filled, so the failure falls in the save and
    // not in the read before it.
    QVERIFY(m_lab->ctl({ "offline", ip }));
    ModalAnswerer answerer;
    QTest::mouseClick(child<QAbstractButton>("save"), Qt::LeftButton);
    // Its first write finds nobody within curl's connect time-out; the others are not waited out.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 15000);
    // Brought back before the message is examined, so that a wrong text does not leave the device
    // offline for the cases that use it later.
    QVERIFY(m_lab->ctl({ "online", ip }));
    QVERIFY2(answerer.shown.first().contains(QStringLiteral("设置参数部分失败,请检查MIREL网络状态后重试.")),
        qPrintable(answerer.shown.first()));
    // The marker request also proves that the device answers again before the next case begins.
    settle(ip);
}

void lab_config::staticAddressRequiredWithoutDhcp_data()
{
    QTest::addColumn<QString>("emptied");
    // The column holds the object name of the field to empty, which child() then looks up.
    QTest::newRow("address") << "eParam_IPAddress";
    QTest::newRow("mask") << "eParam_NetMask";
}

void lab_config::staticAddressRequiredWithoutDhcp()
{
    QFETCH(QString, emptied);
    const QString ip = m_mirel.at(0);
    QVERIFY(selectAndRead(ip));
    // Unticked explicitly, because the address and mask are required just when DHCP is off.
    child<QCheckBox>("DHCP")->setChecked(false);
    child<IPAddress>(emptied.toLatin1().constData())->clear();
    QVERIFY(child<IPAddress>(emptied.toLatin1().constData())->getIP().isEmpty());
    const int before = mark();
    ModalAnswerer answerer;
    QTest::mouseClick(child<QAbstractButton>("save"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 10000);
    QVERIFY2(answerer.shown.first().contains(QStringLiteral("DHCP已关闭,请输入有效的静态IP地址和子网掩码.")),
        qPrintable(answerer.shown.first()));
    // The save must be refused before anything is sent, so the log is given time to fill before it
    // is checked for writes and control requests.
    settle(ip);
    QVERIFY(since(before, ip, "/config", "POST").isEmpty());
    QVERIFY(since(before, ip, "/control").isEmpty());
}

void lab_config::socketsFollowTheSelection()
{
    QPlainTextEdit *stream = child<QPlainTextEdit>("plainTextEdit_Stream");
    QPlainTextEdit *media = child<QPlainTextEdit>("plainTextEdit_Media");
    // The limit keeps a long session from growing the text without end: QPlainTextEdit drops the
    // oldest blocks beyond it.
    QCOMPARE(stream->maximumBlockCount(), 2000);
    QCOMPARE(media->maximumBlockCount(), 2000);
    const QString a = m_mirel.at(0);
    const QString b = m_mirel.at(1);
    // Status messages name their device.
    const QString nameA = QStringLiteral("\"device\":\"%1\"").arg(readBack(a, "eParam_DeviceName"));
    const QString nameB = QStringLiteral("\"device\":\"%1\"").arg(readBack(b, "eParam_DeviceName"));
    // With equal names the later checks could not tell the messages of one device from those of
    // the other. The closing quote in the pattern also stops a short name from matching the start
    // of a longer one.
    QVERIFY(nameA != nameB);
    QVERIFY(select(a));
    QTRY_VERIFY_WITH_TIMEOUT(stream->toPlainText().contains(nameA) && media->toPlainText().contains(nameA), 15000);
    // Taken once a's messages are flowing and before the switch, so that a's own subscriptions are
    // not counted.
    const int from = mark();
    QVERIFY(select(b));
    // Each successful connection clears its area: only b's messages from then on.
    QTRY_VERIFY_WITH_TIMEOUT(stream->toPlainText().contains(nameB) && media->toPlainText().contains(nameB), 15000);
    QVERIFY(!stream->toPlainText().contains(nameA));
    QVERIFY(!media->toPlainText().contains(nameA));
    // The text is the reconnect notice. Leaving a device on purpose must not be handled like a
    // lost connection.
    QVERIFY(!stream->toPlainText().contains(QStringLiteral("尝试重新连接")));
    QVERIFY(!media->toPlainText().contains(QStringLiteral("尝试重新连接")));
    // One subscription per channel on b, none on a since the switch.
    QStringList subscribed;
    for (const QJsonObject &r : m_lab->requests().mid(from)) {
        if (r.value("method").toString() == "WS")
            subscribed << QStringLiteral("%1:%2 %3")
                              .arg(r.value("device").toString())
                              .arg(r.value("port").toInt())
                              .arg(r.value("message").toString());
    }
    // The two channels connect independently, so their order in the log is not fixed.
    subscribed.sort();
    QCOMPARE(subscribed, QStringList({ b + ":8001 hx_meta=on", b + ":8002 hx_meta=on" }));
}

void lab_config::droppedDeviceReconnectsOncePerSecond()
{
    QPlainTextEdit *stream = child<QPlainTextEdit>("plainTextEdit_Stream");
    QPlainTextEdit *media = child<QPlainTextEdit>("plainTextEdit_Media");
    QLabel *recodeTime = child<QLabel>("recodeTime");
    const QString ip = m_mirel.at(0);
    const QString name = QStringLiteral("\"device\":\"%1\"").arg(readBack(ip, "eParam_DeviceName"));
    QVERIFY(select(ip));
    QTRY_VERIFY_WITH_TIMEOUT(stream->toPlainText().contains(name), 15000);

    // The device leaves the network and every new attempt fails at once (as behind a router that
    // answers "unreachable"): exactly the case that spun without a pause between attempts.
    auto route = [&](const char *verb) {
        // Adds or removes a system route for this single address. It needs the Linux ip tool and
        // the right to change routes; exit code 0 means the change was made.
        return QProcess::execute("ip", { "route", verb, "unreachable", ip + "/32" }) == 0;
    };
    // Set before the device goes offline, so that the first attempt to reconnect already fails at
    // once.
    QVERIFY(route("add"));
    QVERIFY(m_lab->ctl({ "offline", ip }));
    const QString line = QStringLiteral("尝试重新连接 ws://%1:8001").arg(ip);
    const QString mediaLine = QStringLiteral("尝试重新连接 ws://%1:8002").arg(ip);
    auto count = [](const QPlainTextEdit *area, const QString &l) { return int(texts(area).filter(l).size()); };
    QElapsedTimer clock;
    clock.start();
    QList<qint64> seen;
    int last = 0;
    // Samples the area every 20 ms for 5.5 seconds and notes a time for each new notice. At one
    // attempt per second about five are expected, and the range of 4 to 7 leaves room for where
    // the window of time begins and ends.
    while (clock.elapsed() < 5500) {
        QTest::qWait(20);
        const int now = count(stream, line);
        // Runs once per notice added since the last sample, so two that appear together get nearly
        // the same time and fail the check on spacing.
        for (int i = last; i < now; ++i)
            seen << clock.elapsed();
        last = now;
    }
    // The route belongs to the system and would outlive the test, so it is removed before any
    // check that could leave the function. The result is examined after the device is back online.
    const bool routeRemoved = route("del");
    QVERIFY(m_lab->ctl({ "online", ip }));
    QVERIFY(routeRemoved);
    QVERIFY2(seen.size() >= 4 && seen.size() <= 7, qPrintable(QString::number(seen.size())));
    for (int i = 1; i < seen.size(); ++i)
        QVERIFY2(
            seen.at(i) - seen.at(i - 1) >= 900, qPrintable(QStringLiteral("%1 ms").arg(seen.at(i) - seen.at(i - 1))));
    const int mediaLines = count(media, mediaLine);
    QVERIFY2(mediaLines >= 4 && mediaLines <= 7, qPrintable(QString::number(mediaLines)));
    // Losing the stream connection must also set the recording time back to zero.
    QCOMPARE(recodeTime->text(), QStringLiteral("00:00:00.000"));

    // Back: the areas are cleared on connection and the device's messages flow again.
    QTRY_VERIFY_WITH_TIMEOUT(count(stream, line) == 0 && stream->toPlainText().contains(name), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(count(media, mediaLine) == 0 && media->toPlainText().contains(name), 30000);
}

void lab_config::recordingTimeFollowsTheStreamChannel()
{
    const QString ip = m_mirel.at(0);
    QLabel *recodeTime = child<QLabel>("recodeTime");
    QVERIFY(select(ip));
    // Starts from a device that is not recording, so any later time comes from the recording begun
    // below.
    QTRY_COMPARE_WITH_TIMEOUT(recodeTime->text(), QStringLiteral("00:00:00.000"), 15000);
    // Sends the command with curl and not through the window, so the label can learn of the
    // recording just from what the device reports.
    auto control = [&](const QString &body) {
        QProcess curl;
        curl.start("curl", { "-s", "--max-time", "5", "-d", body, QStringLiteral("http://%1:8081/control?").arg(ip) });
        return curl.waitForFinished(10000) && curl.readAllStandardOutput().contains("success");
    };
    QVERIFY(control("action=record_on&file_name=lab_config_rec.mp4"));
    // The device reports the running time; the label shows it as a time of day past midnight.
    QTRY_VERIFY_WITH_TIMEOUT(recodeTime->text() > QStringLiteral("00:00:00.500"), 15000);
    QVERIFY(QTime::fromString(recodeTime->text(), "hh:mm:ss.zzz").isValid());
    const QString earlier = recodeTime->text();
    // Comparing the texts orders them as times, because the fields have a fixed width and run from
    // hours down to milliseconds.
    QTRY_VERIFY_WITH_TIMEOUT(recodeTime->text() > earlier, 10000);
    QVERIFY(control("action=record_off"));
    QTRY_COMPARE_WITH_TIMEOUT(recodeTime->text(), QStringLiteral("00:00:00.000"), 15000);
}

void lab_config::snapshotUnderTheMacAddress()
{
    const QString ip = m_mirel.at(5);
    const QString mac = readBack(ip, "eParam_MACAddress");
    QVERIFY(!mac.isEmpty());
    // partialFailure changed DHCP on this same device, and that first write was accepted. Setting
    // it to 0 gives the later checks a known value.
    QVERIFY(writeDirect(ip, "eParam_DHCP", "0"));
    // Setting an invalid QVariant removes a dynamic property, so the wait below counts values from
    // this request and not from an earlier snapshot.
    m_window->setProperty(mac.toUtf8().constData(), QVariant());
    const int from = mark();
    m_window->requestConfig(mac, ip);
    const QStringList params = ConfigValues::configParams(false);
    // Replies arrive one at a time and the map grows with them, so its size tells when the
    // snapshot is complete.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->property(mac.toUtf8().constData()).toMap().size(), params.size(), 15000);
    const QVariantMap snapshot = m_window->property(mac.toUtf8().constData()).toMap();
    for (const QString &p : params)
        QCOMPARE(snapshot.value(p).toString(), readBack(ip, p));
    QCOMPARE(snapshot.value("eParam_DHCP").toString(), QStringLiteral("0"));
    QVERIFY(!snapshot.contains("eParam_NDIDecodeList"));
    // A snapshot only reads: the switch to DHCP belongs to an upgrade that keeps the settings.
    QVERIFY(since(from, ip, "/config", "POST").isEmpty());
    // Read from the device as well, so a DHCP change made by some other way than a logged write
    // would also be noticed.
    QCOMPARE(readBack(ip, "eParam_DHCP"), QStringLiteral("0"));
}


// The device count has to stay at six or more to satisfy the check in initTestCase. The moc file
// is included after it because a Q_OBJECT class defined in a source file needs its generated code
// in the same translation unit.
CORVANE_LAB_MAIN(lab_config, "--mirel", "6", "--reboot-seconds", "2")
#include "lab_config.moc"
