/*
 * Drives one real main window against simulated devices and checks what the device receives, what
 * the message boxes say and what the widgets show afterwards. A test puts the widgets into a
 * state, queues answers for the coming dialogs in m_modals, notes the length of the request log
 * with mark(), makes a real mouse action and compares sentSince() with the expected short names.
 * Answers have to be queued before the click, because a modal dialog can come up while the click
 * is still being handled. Window, lab and selected device live through the whole run, so the tests
 * hand state on to one another.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <functional>

#include "corvane.h"
#include "inputui.h"
#include "item.h"
#include "lab.h"
#include "modalsteps.h"
#include "setui.h"
#include "testpaths.h"
#include "treeview.h"
#include "windowdriver.h"

namespace {

// Finds a descendant by object name and type. A missing widget ends the whole program through
// qFatal, so callers use the result without a null check.
template <typename T> T *in(QWidget *w, const char *name)
{
    // findChild searches all levels below w, and the object must also cast to T: asking for "HB"
    // as a QSlider fails even though a widget of that name exists.
    T *child = w->findChild<T *>(QLatin1String(name));
    if (!child)
        qFatal("no widget %s", name);
    return child;
}

// Ready-made answers for a dialog, each pressing one button by object name. They are constants, so
// one test may queue the same answer several times.
const ModalSteps::Step confirm = ModalSteps::press("okpushButton");
const ModalSteps::Step dismiss = ModalSteps::press("cancelpushButton");

// The short name of a logged command: "ndienc_on", "HDMI 1", "enc mode 0", "format 3", "hxdec_on NAME",
// "eParam_SDIVolume 10".
QString shortName(const QJsonObject &request)
{
    const QJsonObject form = request.value("form").toObject();
    if (request.value("path").toString() == "/control") {
        const QString action = form.value("action").toString();
        if (action == "hxdec_on")
            return action + " " + form.value("ndi_name").toString();
        return action;
    }
    const QString param = form.value("param_name").toString();
    // Going through QVariant gives the same text for a JSON number and a JSON string, so 1 and "1"
    // both become "HDMI 1".
    const QString value = form.value("value").toVariant().toString();
    if (param == "eParam_HDMIMode")
        return "HDMI " + value;
    if (param == "eParam_NDIEncMode")
        return "enc mode " + value;
    if (param == "eParam_NDIHXFormat")
        return "format " + value;
    return param + " " + value;
}

} // namespace

// QtTest runs the private slots in the order they are declared, init() and cleanup() around each
// test and each data row. A new test therefore starts with the window and device as the one before
// left them, and its place in the list matters.
class lab_control : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void encoderSequences_data();
    void encoderSequences();
    void encoderRollBack_data();
    void encoderRollBack();
    void codecIdleSendsNothing();
    void decodeOpenAndClose_data();
    void decodeOpenAndClose();
    void decodeDialogRefusesNoSource();
    void decodeFailure();
    void sliderDragSendsOneWriteAfterRelease();
    void spinBoxKeysAndWheelSendNothing();
    void sliderFailureNamesTheRow();
    void liveStreaming_data();
    void liveStreaming();
    void liveDialogChecksItsFields();
    void liveStop();
    void recordingStartAndStop_data();
    void recordingStartAndStop();
    void refusedStopKeepsRecording();
    void refusedStartStillKeepsTheName();
    void noDeviceSelected();
    void englishTexts();

private:
    // Looks in the main window. Widgets of a dialog are looked up with in<T>() on the widget
    // handed to the step.
    template <typename T> T *child(const char *name) const { return in<T>(m_window, name); }
    Item *device(const QString &ip) const;
    bool select(const QString &ip);
    // Position in the log of all devices, not only of m_ip. Use it as an index into requests()
    // without arguments, or pass it to sentSince(), which converts it.
    int mark() const { return m_lab->requests().size(); }
    // The window's writes and actions to the selected device since `from`, as short names.
    QStringList sentSince(int from) const;
    void setBoxes(bool hb, bool hx2, bool hx3, bool h264);
    void click(QAbstractButton *button);
    void dragSlider(QSlider *slider, int target, int stepMs, QElapsedTimer *lastMove = nullptr);
    QString operationLogText() const;

    // Obtained from Lab::current() and not deleted here, unlike m_window and m_modals, which this
    // class creates and deletes.
    Lab *m_lab = nullptr;
    Corvane *m_window = nullptr;
    // Holds the application data for the run. It has to be in place before the window is built,
    // and operationLogText() reads the logs back from it.
    QTemporaryDir m_appData;
    // The device under test: it is selected, given faults and filtered for in the log. m_other
    // only has to show up in the list during setup.
    QString m_ip;
    QString m_other;
    // The queued dialog answers and the collected messages of the running test. Replaced for each
    // test, so leftover steps do not reach the next one.
    ModalSteps *m_modals = nullptr;
};

// Builds the shared window and brings it to the state the tests start from: both devices listed,
// m_ip selected and its configuration read. A failure here keeps the test functions from running.
void lab_control::initTestCase()
{
    // Comes before the window is created, so the files it writes end up in m_appData.
    QVERIFY(TestPaths::useTemporaryAppData(m_appData));
    m_lab = Lab::current();
    QVERIFY(m_lab);
    const QStringList mirel = m_lab->addresses(QStringLiteral("MIREL"));
    // m_ip and m_other are taken from the first two addresses; the device count given at the end
    // of the file has to stay at 2 or more.
    QVERIFY(mirel.size() >= 2);
    m_ip = mirel.at(0);
    m_other = mirel.at(1);
    m_window = new Corvane;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The window's own sweep lists the lab's devices.
    QTRY_VERIFY_WITH_TIMEOUT(device(m_ip) && device(m_other), 120000);
    // Marked before selecting, so a decode list read logged earlier is not mistaken for the one
    // this selection causes.
    const int from = mark();
    QVERIFY(select(m_ip));
    // The selection's configuration read sets the encoder boxes and sliders: let it finish first.
    QVERIFY(!m_lab
                 ->waitForRequest(
                     [&](const QJsonObject &r) {
                         // Both conditions are needed: the address leaves out reads from the other
                         // device, and the parameter leaves out the rest of this device's
                         // configuration reads. If no such request turns up within 20 seconds the
                         // setup fails.
                         return r.value("device").toString() == m_ip
                             && r.value("query").toObject().value("param_name").toString() == "eParam_NDIDecodeList";
                     },
                     20000, from)
                 .isEmpty());
    // The status channels follow the selection once the device list hands it on; move them here so the
    // recording time can be watched either way (moving them again is harmless).
    m_window->connectDeviceSockets(m_ip);
    // The log shows that the request was made, not that the window has applied the answer, so the
    // tests start a little later.
    QTest::qWait(1000);
}

void lab_control::cleanupTestCase()
{
    // m_window starts as null, so this does nothing when the setup stopped before creating the
    // window.
    delete m_window;
}

// Runs before each data row too, so a row starts with an empty message list and without a fault
// from the row before.
void lab_control::init()
{
    m_modals = new ModalSteps;
    QVERIFY(m_lab->ctl({ "fault", m_ip, "none" }));
}

// Also runs after a failed test. QVERIFY and QCOMPARE return from the test at once, so whatever
// must be undone in that case belongs here and not at the end of the test.
void lab_control::cleanup()
{
    // A dialog a failed test left open would block every later test.
    for (int i = 0; i < 10 && QApplication::activeModalWidget(); ++i) {
        // Rejecting one dialog can uncover another below it, hence the loop. It gives up after 10
        // rounds of 50 ms, about half a second, rather than hang on a modal widget that does not
        // go away or is not a QDialog.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
        QTest::qWait(50);
    }
    delete m_modals;
    m_modals = nullptr;
    m_lab->ctl({ "fault", m_ip, "none" });
}

Item *lab_control::device(const QString &ip) const
{
    return WindowDriver::deviceItem(m_window, ip);
}

bool lab_control::select(const QString &ip)
{
    return WindowDriver::selectDevice(m_window, ip);
}

// Lists the POST requests m_ip received from log position `from` on. Reads are left out, so
// background GETs do not disturb an exact comparison. The result is empty when nothing was sent.
QStringList lab_control::sentSince(int from) const
{
    QStringList out;
    const QList<QJsonObject> all = m_lab->requests(m_ip);
    for (int i = 0; i < all.size(); ++i) {
        const QJsonObject &r = all.at(i);
        if (r.value("method").toString() != "POST")
            continue;
        out << shortName(r);
    }
    // requests(m_ip) is a subset of the whole log: count from the whole log's mark.
    const QList<QJsonObject> whole = m_lab->requests();
    // Converts the mark into a position in `out`. If from is 7 and four of the first seven log
    // entries are POSTs to m_ip, before becomes 4 and out.mid(4) starts at the fifth POST. Entries
    // that arrive between the two reads of the log do not matter, as only those below `from` are
    // counted.
    int before = 0;
    for (int i = 0; i < from && i < whole.size(); ++i) {
        if (whole.at(i).value("device").toString() == m_ip && whole.at(i).value("method").toString() == "POST")
            ++before;
    }
    return out.mid(before);
}

// Sets the starting state without a click: setChecked() emits toggled() but not clicked(). The
// device is not asked whether it agrees. Callers take their mark afterwards, so the comparison
// starts at the click under test.
void lab_control::setBoxes(bool hb, bool hx2, bool hx3, bool h264)
{
    child<QCheckBox>("HB")->setChecked(hb);
    child<QCheckBox>("HX2")->setChecked(hx2);
    child<QCheckBox>("HX3")->setChecked(hx3);
    (h264 ? child<QRadioButton>("H264") : child<QRadioButton>("H265"))->setChecked(true);
}

void lab_control::click(QAbstractButton *button)
{
    // A real click: the handler runs inside it, waiting commands included.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
}

// Drags the handle with mouse events until the slider shows target, waiting stepMs between value
// changes, and then releases it. lastMove, if given, is restarted at each change, so on return it
// tells the time since the last one. A failed check in here returns from this helper only; the
// calling test goes on, though it is already marked as failed.
void lab_control::dragSlider(QSlider *slider, int target, int stepMs, QElapsedTimer *lastMove)
{
    // The option describes the slider to its style, which then tells where the handle is drawn. A
    // press beside the handle would not start a drag, which the isSliderDown() check below
    // catches.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    QPoint pos = handle.center();
    auto send = [slider](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        // A move carries no changed button, just the held ones, while press and release name the
        // left button as the one that changed. QSlider follows the drag by these values.
        QMouseEvent event(type, at, slider->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            buttons, Qt::NoModifier);
        QApplication::sendEvent(slider, &event);
    };
    send(QEvent::MouseButtonPress, pos, Qt::LeftButton);
    QVERIFY(slider->isSliderDown());
    // Gives the pixel step. A horizontal slider going from 32 to 10 compares true with true and
    // gets -1, to the left. A vertical one compares true with false and gets 1, downwards, since
    // its values grow towards the top.
    const int direction = (target < slider->value()) == (slider->orientation() == Qt::Horizontal) ? -1 : 1;
    // Moves a pixel at a time, so target must be a value some pixel position yields. The limit of
    // 2000 pixels ends the loop otherwise, and the comparison after it reports the value reached.
    for (int i = 0; i < 2000 && slider->value() != target; ++i) {
        const int before = slider->value();
        pos += slider->orientation() == Qt::Horizontal ? QPoint(direction, 0) : QPoint(0, direction);
        send(QEvent::MouseMove, pos, Qt::LeftButton);
        // On a long slider several pixels can share a value. Such a move counts as no step: it
        // neither waits nor restarts lastMove.
        if (slider->value() == before)
            continue;
        if (lastMove)
            lastMove->start();
        // No wait after the final change, so the release follows it directly and lastMove measures
        // from that change.
        if (slider->value() != target)
            QTest::qWait(stepMs); // the value moves in steps, each a little apart, as a hand would
    }
    QCOMPARE(slider->value(), target);
    send(QEvent::MouseButtonRelease, pos, Qt::NoButton);
    QVERIFY(!slider->isSliderDown());
}

// Joins the text files found under the application data folder. Their order is not defined and a
// file that cannot be opened is skipped, so use the result for contains() checks, not for
// comparing order.
QString lab_control::operationLogText() const
{
    QString text;
    QDirIterator it(m_appData.path(), { "*.txt" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// Each row is one click with the exact commands it must cause. Whatever encoder is shown as
// running is switched off first, then the settings follow, and the switch-on comes last.
void lab_control::encoderSequences_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("before"); // boxes checked before the click, H265 when chosen
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("after");

    // HB uses encoder mode 1 and ndienc; HX2 and HX3 use mode 0 and share hxenc. This is why
    // changing from HX2 to HX3 needs hxenc_off and hxenc_on although an HX encoder runs before and
    // after.
    const QStringList hbOn { "HDMI 1", "enc mode 1", "ndienc_on" };
    QTest::newRow("HB on") << "HB"
                           << "" << hbOn << "HB";
    QTest::newRow("HB on over HX2") << "HB"
                                    << "HX2" << QStringList { "hxenc_off" } + hbOn << "HB";
    QTest::newRow("HB off") << "HB"
                            << "HB" << QStringList { "ndienc_off" } << "";
    // The format depends on box and codec: 1 is HX2 with H.264, 2 is HX2 with H.265, 3 is HX3 with
    // H.264 and 4 is HX3 with H.265. It is sent before the HX encoder starts.
    QTest::newRow("HX2 on over HB, H.264")
        << "HX2"
        << "HB" << QStringList { "ndienc_off", "format 1", "HDMI 1", "enc mode 0", "hxenc_on" } << "HX2";
    QTest::newRow("HX2 on over HX3, H.265")
        << "HX2"
        << "HX3 H265" << QStringList { "hxenc_off", "format 2", "HDMI 1", "enc mode 0", "hxenc_on" } << "HX2 H265";
    QTest::newRow("HX2 off") << "HX2"
                             << "HX2" << QStringList { "hxenc_off" } << "";
    QTest::newRow("HX3 on over HB, H.265")
        << "HX3"
        << "HB H265" << QStringList { "ndienc_off", "format 4", "HDMI 1", "enc mode 0", "hxenc_on" } << "HX3 H265";
    QTest::newRow("HX3 on over HX2") << "HX3"
                                     << "HX2"
                                     << QStringList { "hxenc_off", "format 3", "HDMI 1", "enc mode 0", "hxenc_on" }
                                     << "HX3";
    QTest::newRow("HX3 off") << "HX3"
                             << "HX3" << QStringList { "hxenc_off" } << "";
    const QStringList restart { "HDMI 1", "enc mode 0", "hxenc_on" };
    QTest::newRow("H.264 while HX3") << "H264"
                                     << "HX3 H265" << QStringList { "hxenc_off", "format 3" } + restart << "HX3";
    // H264 is already chosen here, since `before` does not name H265. The click still restarts the
    // encoder with the same format.
    QTest::newRow("H.264 again while HX2") << "H264"
                                           << "HX2" << QStringList { "hxenc_off", "format 1" } + restart << "HX2";
    QTest::newRow("H.265 while HX2") << "H265"
                                     << "HX2" << QStringList { "hxenc_off", "format 2" } + restart << "HX2 H265";
}

void lab_control::encoderSequences()
{
    QFETCH(QString, button);
    QFETCH(QString, before);
    QFETCH(QStringList, sent);
    QFETCH(QString, after);
    const QStringList on = before.split(' ', Qt::SkipEmptyParts);
    // A QStringList matches whole words, so the order in `before` is free. H.264 is the default
    // when H265 is not listed.
    setBoxes(on.contains("HB"), on.contains("HX2"), on.contains("HX3"), !on.contains("H265"));

    const int from = mark();
    click(child<QAbstractButton>(button.toLatin1().constData()));
    // Compared at once, without polling: the encoder handlers wait for their commands, so the
    // click returns only after the last one was answered.
    QCOMPARE(sentSince(from), sent);
    const QStringList want = after.split(' ', Qt::SkipEmptyParts);
    QCOMPARE(child<QCheckBox>("HB")->isChecked(), want.contains("HB"));
    QCOMPARE(child<QCheckBox>("HX2")->isChecked(), want.contains("HX2"));
    QCOMPARE(child<QCheckBox>("HX3")->isChecked(), want.contains("HX3"));
    QCOMPARE(child<QRadioButton>("H264")->isChecked(), !want.contains("H265"));
    QVERIFY(m_modals->messages.isEmpty());

    // The device took it: its encoders run as the boxes say.
    QString status;
    QVERIFY(m_lab->ctl({ "status", m_ip }, &status));
    // A reply starts with "ok ", and mid(3) removes these three characters to leave the JSON.
    const QJsonObject state = QJsonDocument::fromJson(status.trimmed().mid(3).toUtf8()).object();
    if (button != "H264" && button != "H265") {
        QCOMPARE(state.value("ndienc").toInt(), want.contains("HB") ? 1 : 0);
        // One flag stands for both HX boxes, so it has to be 1 when either of them is expected.
        QCOMPARE(state.value("hxenc").toInt(), want.contains("HX2") || want.contains("HX3") ? 1 : 0);
    }
}

// One parameter is refused by the device while the click runs. A box that could not be switched on
// is unchecked again, and the encoder switched off for it stays off, so `after` is empty in the
// first two rows. A codec button stays where the user put it.
void lab_control::encoderRollBack_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("rejected");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");

    QTest::newRow("HB on, HX2 stays off")
        << "HB"
        << "HX2"
        << "eParam_HDMIMode" << QStringList { "hxenc_off", "HDMI 1", "enc mode 1", "ndienc_on" } << ""
        << Corvane::tr("控制 HB 失败,请重试!");
    QTest::newRow("HX2 on, HB stays off")
        << "HX2"
        << "HB"
        << "eParam_NDIEncMode" << QStringList { "ndienc_off", "format 1", "HDMI 1", "enc mode 0", "hxenc_on" } << ""
        << Corvane::tr("控制 HX2 失败,请重试!");
    QTest::newRow("HX3 on") << "HX3"
                            << "H265"
                            << "eParam_NDIHXFormat" << QStringList { "format 4", "HDMI 1", "enc mode 0", "hxenc_on" }
                            << "H265" << Corvane::tr("控制 HX3 失败,请重试!");
    QTest::newRow("H.264, nothing set back")
        << "H264"
        << "HX3 H265"
        << "eParam_HDMIMode" << QStringList { "hxenc_off", "format 3", "HDMI 1", "enc mode 0", "hxenc_on" } << "HX3"
        << Corvane::tr("控制 H264 失败,请重试!");
    // This message is built from the text with a placeholder, as the slider failures are, whereas
    // H264 has a text of its own. They are separate entries for translation.
    QTest::newRow("H.265, nothing set back")
        << "H265"
        << "HX2"
        << "eParam_NDIHXFormat" << QStringList { "hxenc_off", "format 2", "HDMI 1", "enc mode 0", "hxenc_on" }
        << "HX2 H265" << Corvane::tr("控制 %1 失败,请重试!").arg("H265");
}

void lab_control::encoderRollBack()
{
    QFETCH(QString, button);
    QFETCH(QString, before);
    QFETCH(QString, rejected);
    QFETCH(QStringList, sent);
    QFETCH(QString, after);
    QFETCH(QString, message);
    const QStringList on = before.split(' ', Qt::SkipEmptyParts);
    setBoxes(on.contains("HB"), on.contains("HX2"), on.contains("HX3"), !on.contains("H265"));
    // Set after the boxes and before the mark. The device keeps refusing writes of this parameter
    // until cleanup() sends "none".
    QVERIFY(m_lab->ctl({ "fault", m_ip, "reject-set", rejected }));

    m_modals->add(confirm);
    const int from = mark();
    click(child<QAbstractButton>(button.toLatin1().constData()));
    QTRY_VERIFY(m_modals->done());
    // A failed step does not stop the sequence.
    QCOMPARE(sentSince(from), sent);
    // One message for the whole sequence, naming the clicked button and not the refused parameter.
    QCOMPARE(m_modals->messages, QStringList { message });
    const QStringList want = after.split(' ', Qt::SkipEmptyParts);
    QCOMPARE(child<QCheckBox>("HB")->isChecked(), want.contains("HB"));
    QCOMPARE(child<QCheckBox>("HX2")->isChecked(), want.contains("HX2"));
    QCOMPARE(child<QCheckBox>("HX3")->isChecked(), want.contains("HX3"));
    QCOMPARE(child<QRadioButton>("H264")->isChecked(), !want.contains("H265"));
}

void lab_control::codecIdleSendsNothing()
{
    // No HX encoder running: only a stored format of the other codec is switched, within its generation.
    struct Case
    {
        const char *button;
        const char *stored;
        QStringList sent;
    };
    // Formats 1 and 2 form one pair, 3 and 4 the other, and a codec click stays within its pair.
    // With 3 stored, H265 sends "format 4" and H264 sends nothing, because 3 already is the H.264
    // format.
    const QList<Case> cases = {
        { "H264", "1", {} },
        { "H264", "3", {} },
        { "H264", "2", { "format 1" } },
        { "H264", "4", { "format 3" } },
        { "H265", "1", { "format 2" } },
        { "H265", "3", { "format 4" } },
        { "H265", "4", {} },
    };
    // The window's copy of the device's format. The loop overwrites it to reach each case without
    // writing to the device.
    const QVariant kept = m_window->property("eParam_NDIHXFormat");
    for (const Case &c : cases) {
        // Starts from the opposite codec, so the click really changes the choice. HB is checked
        // and both HX boxes are not, which is the idle state under test.
        setBoxes(true, false, false, QByteArray(c.button) == "H265");
        m_window->setProperty("eParam_NDIHXFormat", QString::fromLatin1(c.stored));
        const int from = mark();
        click(child<QAbstractButton>(c.button));
        QCOMPARE(sentSince(from), c.sent);
        // The handlers leave the stored value as the device last reported it.
        QCOMPARE(m_window->property("eParam_NDIHXFormat").toString(), QString::fromLatin1(c.stored));
    }
    // Later tests use the same window and need the format the device really reported.
    m_window->setProperty("eParam_NDIHXFormat", kept);
    QVERIFY(m_modals->messages.isEmpty());
}

// While HX2 is encoding, opening stops the encoder, switches HDMI to 2 and starts the encoder
// again before decoding begins. Closing switches HDMI back to 1, stops decoding and then sends
// hxenc_on without a stop before it. With no HX box checked the encoder commands are left out.
void lab_control::decodeOpenAndClose_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("closed");
    const QString source = "hxdec_on 'STUDIO-PC (Program Out)'"; // the quotes are the command's own
    QTest::newRow("while HX2 encodes") << "HX2" << QStringList { "hxenc_off", "HDMI 2", "hxenc_on", source }
                                       << QStringList { "HDMI 1", "hxdec_off", "hxenc_on" };
    QTest::newRow("idle") << "" << QStringList { "HDMI 2", source } << QStringList { "HDMI 1", "hxdec_off" };
}

// Opens decoding through the dialog and closes it again through the same button, checking the
// commands of both halves. The second half needs the first to have succeeded, as it closes what
// was opened there.
void lab_control::decodeOpenAndClose()
{
    QFETCH(QString, before);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, closed);
    setBoxes(false, before.contains("HX2"), false, true);

    // The dialog lists the device's sources by name, in the device's order.
    QString reply;
    QVERIFY(m_lab->ctl({ "get", m_ip, "eParam_NDIDecodeList" }, &reply));
    QStringList expected;
    for (const QJsonValue &v : QJsonDocument::fromJson(reply.trimmed().mid(3).toUtf8()).array()) {
        const QString entry = v.toString();
        // Cuts at "):", the end of the bracketed part, and puts the bracket back. For an entry
        // beginning "STUDIO-PC (Program Out):" the marker is at index 22, so the name becomes
        // "STUDIO-PC (Program Out)". A colon earlier in the name does not cut it short.
        expected << entry.left(entry.indexOf("):")) + ")";
    }
    QVERIFY(expected.contains("STUDIO-PC (Program Out)"));
    QStringList listed;
    // The step captures locals by reference and runs later, from inside the click. They must stay
    // alive until done() is true.
    m_modals->add([&](QWidget *w) {
        auto *table = in<QTableWidget>(w, "Media_tableWidget");
        // Attached before the refresh so that it watches the rows being replaced. A broken model
        // rule aborts the program, and the tester goes away with the table, its parent.
        new QAbstractItemModelTester(table->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, table);
        // Refresh reads the list again into the same rows.
        in<QAbstractButton>(w, "dec_refresh")->click();
        for (int r = 0; r < table->rowCount(); ++r)
            listed << table->item(r, 0)->text();
        // The same dialog serves decoding and live streaming: here oklive is hidden, in live
        // streaming okpushButton is.
        QVERIFY(!in<QWidget>(w, "oklive")->isVisible());
        // Names were collected from row 0 upwards, so the index in `listed` is the table row.
        table->setCurrentCell(listed.indexOf("STUDIO-PC (Program Out)"), 0);
        in<QAbstractButton>(w, "okpushButton")->click();
    });
    m_modals->add(confirm);
    int from = mark();
    click(child<QAbstractButton>("pushButton_hxdec_on"));
    QTRY_VERIFY(m_modals->done());
    QCOMPARE(listed, expected);
    // The list was read once as the dialog opened and once more by its refresh button.
    int reads = 0;
    const QList<QJsonObject> all = m_lab->requests();
    // Walks the log of all devices, where the mark can be used directly as an index. sentSince()
    // is no help here because it leaves out GET requests.
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject &r = all.at(i);
        reads += r.value("device").toString() == m_ip && r.value("method").toString() == "GET"
            && r.value("query").toObject().value("param_name").toString() == "eParam_NDIDecodeList";
    }
    QCOMPARE(reads, 2);
    QCOMPARE(sentSince(from), opened);
    QCOMPARE(
        m_modals->messages, QStringList { Corvane::tr("开启") + Corvane::tr("解码成功") + "STUDIO-PC (Program Out)" });
    QString status;
    QVERIFY(m_lab->ctl({ "status", m_ip }, &status));
    QVERIFY2(status.contains("\"hxdec\":1"), qPrintable(status));

    // Messages pile up within a test, so the second half starts with an empty list to be compared
    // on its own.
    m_modals->messages.clear();
    m_modals->add(ModalSteps::press("closepushButton"));
    m_modals->add(confirm);
    from = mark();
    click(child<QAbstractButton>("pushButton_hxdec_on"));
    QTRY_VERIFY(m_modals->done());
    QCOMPARE(sentSince(from), closed);
    QCOMPARE(m_modals->messages, QStringList { Corvane::tr("关闭") + Corvane::tr("解码成功") });
}

void lab_control::decodeDialogRefusesNoSource()
{
    // Confirming with no row chosen is refused by the dialog, which stays open; cancelling sends nothing.
    QPointer<QWidget> dialog;
    // Three steps answer three appearances: the dialog, the refusal box above it, and the same
    // dialog again once that box is gone.
    m_modals->add([&](QWidget *w) {
        // A QPointer turns null when the dialog is destroyed, which is how the end of the test
        // sees that it was not leaked.
        dialog = w;
        // Takes away any current row the dialog may have chosen by itself; otherwise OK would
        // start decoding.
        in<QTableWidget>(w, "Media_tableWidget")->setCurrentCell(-1, -1);
        in<QAbstractButton>(w, "okpushButton")->click();
    });
    m_modals->add(confirm);
    // Esc cancels, and neither refreshes nor closes decoding.
    m_modals->add([&](QWidget *w) {
        QCOMPARE(w, dialog.data());
        QTest::keyClick(w, Qt::Key_Escape);
    });
    const int from = mark();
    click(child<QAbstractButton>("pushButton_hxdec_on"));
    QTRY_VERIFY(m_modals->done());
    QCOMPARE(m_modals->messages, QStringList { setui::tr("请选择您要解码的源") });
    QCOMPARE(sentSince(from), QStringList());
    // The dialog is released afterwards.
    QTRY_VERIFY(dialog.isNull());
}

// Refuses the HDMI switch alone. Decoding is still requested afterwards, yet the one refused
// command is enough for the failure message.
void lab_control::decodeFailure()
{
    setBoxes(false, false, false, true);
    QVERIFY(m_lab->ctl({ "fault", m_ip, "reject-set", "eParam_HDMIMode" }));
    m_modals->add([](QWidget *w) {
        auto *table = in<QTableWidget>(w, "Media_tableWidget");
        QVERIFY(table->rowCount() > 0);
        // The last row is CAMERA-1, so this also shows that the chosen row decides the source. The
        // command carries the name in quotes, the message without them.
        table->setCurrentCell(table->rowCount() - 1, 0);
        in<QAbstractButton>(w, "okpushButton")->click();
    });
    m_modals->add(confirm);
    const int from = mark();
    click(child<QAbstractButton>("pushButton_hxdec_on"));
    QTRY_VERIFY(m_modals->done());
    QCOMPARE(sentSince(from), (QStringList { "HDMI 2", "hxdec_on 'CAMERA-1 (Main Stage)'" }));
    QCOMPARE(m_modals->messages,
        QStringList { Corvane::tr("开启") + Corvane::tr("解码失败%1,请重试!").arg("CAMERA-1 (Main Stage)") });
}

void lab_control::sliderDragSendsOneWriteAfterRelease()
{
    auto *slider = child<QSlider>("eParam_SDIVolumeSlider");
    slider->setValue(32);
    QCOMPARE(child<QSpinBox>("eParam_SDIVolume")->value(), 32);
    // Lets anything the setup may have started run out before the mark, so that a late write is
    // not counted as part of the drag.
    QTest::qWait(600);
    const int from = mark();
    QElapsedTimer sinceLastMove;
    // 22 steps 60 ms apart: longer than the debounce, so only a timer restarted on each move waits it out.
    dragSlider(slider, 10, 60, &sinceLastMove);
    QCOMPARE(child<QSpinBox>("eParam_SDIVolume")->value(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(sentSince(from).size(), 1, 10000);
    // A coarse timer may fire up to 5% early.
    QVERIFY2(sinceLastMove.elapsed() >= 370, qPrintable(QString::number(sinceLastMove.elapsed())));
    // Waits on after the first write, since a second one would arrive late and the size check
    // above has already passed.
    QTest::qWait(800);
    QCOMPARE(sentSince(from), QStringList { "eParam_SDIVolume 10" });
    QVERIFY(m_modals->messages.isEmpty());
    QString value;
    // Asks the device itself, so the write is known to have been applied and not merely sent.
    QVERIFY(m_lab->ctl({ "get", m_ip, "eParam_SDIVolume" }, &value));
    QCOMPARE(value.trimmed(), QStringLiteral("ok 10"));

    // Each of the three rows writes its own parameter.
    const int from2 = mark();
    // A new mark for each row keeps the earlier writes out of the comparison, so a row writing
    // another row's parameter shows up by name.
    dragSlider(child<QSlider>("eParam_LineinDelaySlider"), 120, 5);
    QTRY_COMPARE_WITH_TIMEOUT(sentSince(from2), QStringList { "eParam_LineinDelay 120" }, 10000);
    const int from3 = mark();
    dragSlider(child<QSlider>("eParam_LineinVolumeSlider"), 5, 5);
    QTRY_COMPARE_WITH_TIMEOUT(sentSince(from3), QStringList { "eParam_LineinVolume 5" }, 10000);
}

// Only a mouse drag writes to the device. Keys, typed numbers and setValue() change the widgets
// alone, and the mark at the top covers all of these at once.
void lab_control::spinBoxKeysAndWheelSendNothing()
{
    const int from = mark();
    auto *spin = child<QSpinBox>("eParam_SDIVolume");
    auto *slider = child<QSlider>("eParam_SDIVolumeSlider");
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "17");
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(spin->value(), 17);
    QCOMPARE(slider->value(), 17);
    // Keys on the slider move it without a drag.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Left);
    QCOMPARE(slider->value(), 16);

    // The wheel never moves any of the five sliders.
    for (const char *name : { "eParam_SDIVolumeSlider", "eParam_LineinVolumeSlider", "eParam_LineinDelaySlider",
             "eParam_NDIHXGopLengthSlider", "eParam_NDIHXBitRateSlider" }) {
        auto *s = child<QSlider>(name);
        // Moves the slider off its minimum, then reads the value back, because setValue() limits
        // it to the slider's range.
        s->setValue(s->minimum() + 3);
        const int value = s->value();
        const QPoint at = s->rect().center();
        // An angle delta of 120 is one ordinary wheel notch, upwards. Unhandled, it would raise
        // the value of a plain QSlider.
        QWheelEvent wheel(QPointF(at), QPointF(s->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(s, &wheel);
        QCOMPARE(s->value(), value);
    }
    // A slider write is delayed, so checking right away would prove nothing. One second is longer
    // than that delay.
    QTest::qWait(1000);
    QCOMPARE(sentSince(from), QStringList());
}

// The message takes the text of the row's label, so the user sees the name shown in the window and
// not the parameter's.
void lab_control::sliderFailureNamesTheRow()
{
    QVERIFY(m_lab->ctl({ "fault", m_ip, "reject-set", "eParam_LineinVolume" }));
    auto *slider = child<QSlider>("eParam_LineinVolumeSlider");
    slider->setValue(20);
    m_modals->add(confirm);
    const int from = mark();
    dragSlider(slider, 12, 5);
    QTRY_VERIFY_WITH_TIMEOUT(m_modals->done(), 10000);
    QCOMPARE(sentSince(from), QStringList { "eParam_LineinVolume 12" });
    QCOMPARE(m_modals->messages,
        QStringList { Corvane::tr("控制 %1 失败,请重试!").arg(child<QLabel>("label_eParam_LineinVolume")->text()) });
    // Unlike a refused encoder box, the slider is not set back: it stays at 12 although the device
    // did not accept it.
    QCOMPARE(slider->value(), 12);
}

void lab_control::liveStreaming_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QJsonObject>("form");
    QTest::addColumn<QString>("argument"); // the body as curl was given it
    QTest::addColumn<QString>("pullUrl");

    // The form column holds the values as the device decodes them, the argument column the body as
    // sent. There "=" inside a value becomes %3D and "&" becomes %26, while the quotes, colons and
    // slashes stay. In this row cam=1 is a stream id, not an address.
    QTest::newRow("SRT listener") << "radioButton_Listener"
                                  << "cam=1"
                                  << "9000"
                                  << QJsonObject { { "action", "stream_on" }, { "srt_mode", "listener" },
                                         { "srt_port", "9000" }, { "stream_id", "'cam=1'" } }
                                  << "action=stream_on&srt_mode=listener&srt_port=9000&stream_id='cam%3D1'"
                                  << "srt://%1:9000?streamid=cam=1";
    // The protocol buttons never change the command: an rtsp address goes out as typed under RTMP.
    QTest::newRow("RTMP button, rtsp address")
        << "radioButton_rtmp"
        << "rtsp://10.77.0.1:8554/live?a=1&b=2"
        << "" << QJsonObject { { "action", "stream_on" }, { "stream_url", "'rtsp://10.77.0.1:8554/live?a=1&b=2'" } }
        << "action=stream_on&stream_url='rtsp://10.77.0.1:8554/live?a%3D1%26b%3D2'"
        << "rtsp://10.77.0.1:8554/live?a=1&b=2";
    // A port typed in the listener form is not used once the form is left.
    QTest::newRow("listener left again") << "radioButton_srt"
                                         << "srt://10.77.0.1:9999"
                                         << "9000"
                                         << QJsonObject { { "action", "stream_on" },
                                                { "stream_url", "'srt://10.77.0.1:9999'" } }
                                         << "action=stream_on&stream_url='srt://10.77.0.1:9999'"
                                         << "srt://10.77.0.1:9999";
}

// Fills in the live dialog, starts the stream and follows the command to three places: the form
// the device got, the message with the address to play from, and the operation log.
void lab_control::liveStreaming()
{
    QFETCH(QString, protocol);
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QJsonObject, form);
    QFETCH(QString, argument);
    QFETCH(QString, pullUrl);

    m_modals->add([&](QWidget *w) {
        QVERIFY(!in<QWidget>(w, "okpushButton")->isVisible());
        QVERIFY(!in<QWidget>(w, "widget_srt_port")->isVisible());
        // A row with a port visits the listener form first. There the port field appears and
        // label_3 takes the place of label_2. The row's own protocol button is clicked afterwards,
        // which leaves the form again in the "listener left again" row.
        if (!port.isEmpty()) {
            in<QAbstractButton>(w, "radioButton_Listener")->click();
            QVERIFY(in<QWidget>(w, "widget_srt_port")->isVisible());
            QVERIFY(in<QWidget>(w, "label_3")->isVisible());
            QVERIFY(!in<QWidget>(w, "label_2")->isVisible());
            in<Inputui>(w, "widget_srt_port")->setText(port);
        }
        in<QAbstractButton>(w, protocol.toLatin1().constData())->click();
        in<Inputui>(w, "widget_stream_url")->setText(address);
        in<QAbstractButton>(w, "oklive")->click();
    });
    m_modals->add(confirm);
    const int from = mark();
    click(child<QAbstractButton>("pushButton_live_on"));
    // The command does not wait: its answer arrives later as a message.
    QTRY_VERIFY_WITH_TIMEOUT(m_modals->done(), 10000);
    QList<QJsonObject> sent;
    for (const QJsonObject &r : m_lab->requests(m_ip, "/control"))
        sent << r;
    QVERIFY(!sent.isEmpty());
    // Compares the entire form, so an extra field, such as a port left over from the listener
    // form, fails as well.
    QCOMPARE(sent.last().value("form").toObject(), form);
    QCOMPARE(
        m_modals->messages, QStringList { Corvane::tr("开启直播服务成功") + QString(pullUrl).replace("%1", m_ip) });
    QCOMPARE(sentSince(from).size(), 1);
    // The log also holds the earlier rows, which is fine because the rows' arguments all differ.
    // It is polled since the file may be written after the message.
    QTRY_VERIFY_WITH_TIMEOUT(operationLogText().contains(argument), 10000);
}

// Goes through both refusals in one dialog: no address first, then an address without a port in
// the listener form, then Esc. The steps are answered strictly in the order they are added.
void lab_control::liveDialogChecksItsFields()
{
    // An empty address and, in the listener form, an empty port are refused; the dialog stays open.
    QPointer<QWidget> dialog;
    m_modals->add([&](QWidget *w) {
        dialog = w;
        in<QAbstractButton>(w, "oklive")->click();
    });
    // The dialog comes up again while the confirmed box, hidden, still exists (on a loaded machine the
    // answering poll often runs in the same turn of the loop as the click): its one message counts once.
    bool answeredAgain = false;
    // Presses OK and then stays in this step until the next one has set answeredAgain. The event
    // loop runs meanwhile, so the dialog is handled while this box still exists.
    m_modals->add([&](QWidget *w) {
        ModalSteps::click(w, "okpushButton");
        QVERIFY(QTest::qWaitFor([&] { return answeredAgain; }, 10000));
    });
    m_modals->add([&](QWidget *w) {
        answeredAgain = true;
        QCOMPARE(w, dialog.data());
        in<QAbstractButton>(w, "radioButton_Listener")->click();
        // The stream id is given and the port left empty, so the second refusal can only be about
        // the port.
        in<Inputui>(w, "widget_stream_url")->setText("cam=1");
        in<QAbstractButton>(w, "oklive")->click();
    });
    m_modals->add(confirm);
    // Esc cancels: it is not also the shortcut of "close live streaming", which would stop the stream.
    m_modals->add([&](QWidget *w) {
        QCOMPARE(w, dialog.data());
        QTest::keyClick(w, Qt::Key_Escape);
    });
    const int from = mark();
    click(child<QAbstractButton>("pushButton_live_on"));
    QTRY_VERIFY(m_modals->done());
    QCOMPARE(m_modals->messages, (QStringList { setui::tr("请输入正确的url"), setui::tr("请输入正确的端口号") }));
    // Live commands are sent without waiting for them, so an unwanted stream_off could show up in
    // the log a little later.
    QTest::qWait(300);
    QCOMPARE(sentSince(from), QStringList());
    QTRY_VERIFY(dialog.isNull());
}

// The button that opens the live dialog also leads to stopping: closelive inside it sends
// stream_off, and the result comes later as a message, as it does for starting.
void lab_control::liveStop()
{
    m_modals->add(ModalSteps::press("closelive"));
    m_modals->add(confirm);
    const int from = mark();
    click(child<QAbstractButton>("pushButton_live_on"));
    QTRY_VERIFY_WITH_TIMEOUT(m_modals->done(), 10000);
    QCOMPARE(sentSince(from), QStringList { "stream_off" });
    QCOMPARE(m_modals->messages, QStringList { Corvane::tr("关闭直播服务成功") });
}

void lab_control::recordingStartAndStop_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("mp4") << "recodemp4"
                         << ".mp4";
    QTest::newRow("mov") << "recodemov"
                         << ".mov";
}

// Follows one recording from start to stop. The file name made by the window is checked in the
// request, on the device's row and in the device's own list of recordings.
void lab_control::recordingStartAndStop()
{
    QFETCH(QString, format);
    QFETCH(QString, suffix);
    child<QRadioButton>(format.toLatin1().constData())->setChecked(true);
    auto *recode = child<QCheckBox>("recode");
    QVERIFY(!recode->isChecked());

    // One second of room on both sides, because the name holds whole seconds and the click falls
    // somewhere between the two readings.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    int from = mark();
    click(recode);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QTRY_COMPARE_WITH_TIMEOUT(sentSince(from).size(), 1, 10000);
    QCOMPARE(sentSince(from), QStringList { "record_on" });
    const QString name
        = m_lab->requests(m_ip, "/control").last().value("form").toObject().value("file_name").toString();
    QVERIFY2(name.startsWith("Corvane_Recode") && name.endsWith(suffix), qPrintable(name));
    // "Corvane_Recode" has 14 characters, so the time starts at index 14 and is 14 digits long,
    // from year to seconds.
    const QDateTime stamp = QDateTime::fromString(name.mid(14, 14), "yyyyMMddHHmmss");
    // The stamp has no milliseconds, so those of `before` are dropped for the comparison:
    // 12:00:04.700 counts as 12:00:04.000.
    QVERIFY2(stamp.isValid() && stamp >= before.addMSecs(-before.time().msec()) && stamp <= after, qPrintable(name));
    // The device's answer keeps the box checked and the name on the device's row.
    QTRY_COMPARE_WITH_TIMEOUT(device(m_ip)->value("recodefilename").toString(), name, 10000);
    QVERIFY(recode->isChecked());

    // The running time follows the device's "record_ms" on the status channel.
    auto *time = child<QLabel>("recodeTime");
    QTRY_VERIFY_WITH_TIMEOUT(QTime::fromString(time->text(), "hh:mm:ss.zzz") > QTime(0, 0, 0, 500), 15000);
    const QTime first = QTime::fromString(time->text(), "hh:mm:ss.zzz");
    // A second, later value shows that the time keeps running and was not set just once.
    QTRY_VERIFY_WITH_TIMEOUT(QTime::fromString(time->text(), "hh:mm:ss.zzz") > first, 15000);

    QString question;
    m_modals->add([&](QWidget *w) {
        // Reads the question and then declines it, so the recording is not opened.
        question = in<QLabel>(w, "m_tipContent")->text();
        in<QAbstractButton>(w, "cancelpushButton")->click();
    });
    from = mark();
    click(recode);
    QTRY_VERIFY_WITH_TIMEOUT(m_modals->done(), 10000);
    QCOMPARE(sentSince(from), QStringList { "record_off" });
    QCOMPARE(question, Corvane::tr("录制完成,是否现在查看 [%1]").arg(name));
    QVERIFY(!recode->isChecked());
    // Stopping empties the name on the device's row, which is why the name is kept in a local for
    // the last check.
    QCOMPARE(device(m_ip)->value("recodefilename").toString(), QString());
    QString records;
    QVERIFY(m_lab->ctl({ "get", m_ip, "eParam_RecordList" }, &records));
    QVERIFY2(records.contains(name), qPrintable(records));
    // The window is shared, so the later tests get the mp4 choice back.
    child<QRadioButton>("recodemp4")->setChecked(true);
}

// The box is checked without a click, so the window believes in a recording the device does not
// have. The click then asks for a stop, and after the refusal the box is checked again.
void lab_control::refusedStopKeepsRecording()
{
    // The device is not recording, so it refuses the stop.
    auto *recode = child<QCheckBox>("recode");
    recode->setChecked(true);
    m_modals->add(confirm);
    const int from = mark();
    click(recode);
    QTRY_VERIFY_WITH_TIMEOUT(m_modals->done(), 10000);
    QCOMPARE(sentSince(from), QStringList { "record_off" });
    QCOMPARE(m_modals->messages, QStringList { Corvane::tr("停止录制失败,请重试.") });
    QVERIFY(recode->isChecked());
    recode->setChecked(false);
}

// Starts a real recording, then makes the window forget it and start another. The refused start
// still stores its new name but unchecks the box, without a message.
void lab_control::refusedStartStillKeepsTheName()
{
    auto *recode = child<QCheckBox>("recode");
    QVERIFY(!recode->isChecked());
    click(recode);
    QTRY_VERIFY_WITH_TIMEOUT(!device(m_ip)->value("recodefilename").toString().isEmpty(), 10000);
    QVERIFY(recode->isChecked());
    const QString running = device(m_ip)->value("recodefilename").toString();

    // The device is already recording, so it refuses a second start.
    device(m_ip)->setValue("recodefilename", QStringLiteral("stale"));
    // Unchecked by hand, so the next click means start and not stop. The "stale" name set before
    // makes it visible when the new one is stored.
    recode->setChecked(false);
    const int from = mark();
    click(recode);
    QTRY_VERIFY_WITH_TIMEOUT(device(m_ip)->value("recodefilename").toString() != "stale", 10000);
    QCOMPARE(sentSince(from), QStringList { "record_on" });
    QVERIFY(device(m_ip)->value("recodefilename").toString().startsWith("Corvane_Recode"));
    // The name can change before the box does, so the box and the absence of a message are checked
    // a moment later.
    QTest::qWait(200);
    QVERIFY(!recode->isChecked());
    QVERIFY(m_modals->messages.isEmpty());

    // Stopping still ends the recording the device runs.
    recode->setChecked(true);
    m_modals->add(dismiss);
    click(recode);
    QTRY_VERIFY_WITH_TIMEOUT(m_modals->done(), 10000);
    QVERIFY(!recode->isChecked());
    QString records;
    QVERIFY(m_lab->ctl({ "get", m_ip, "eParam_RecordList" }, &records));
    // The list must hold the name of the first start, the recording the device was really making,
    // not the name from the refused one.
    QVERIFY2(records.contains(running), qPrintable(records));
}

// The window takes the current device from its deviceip property. An address outside the list
// makes all three actions stop at the same message.
void lab_control::noDeviceSelected()
{
    const QVariant selected = m_window->property("deviceip");
    m_window->setProperty("deviceip", QStringLiteral("10.77.0.250")); // not in the list
    const QString message = Corvane::tr("请您在设备列表中选择要操作的设备!");
    const int from = m_lab->requests().size();
    for (const char *name : { "pushButton_hxdec_on", "pushButton_live_on", "recode" }) {
        m_modals->messages.clear();
        m_modals->add(confirm);
        click(child<QAbstractButton>(name));
        QTRY_VERIFY(m_modals->done());
        QCOMPARE(m_modals->messages, QStringList { message });
    }
    // The click had already checked the box, so the handler has to uncheck it when no recording
    // can start.
    QVERIFY(!child<QCheckBox>("recode")->isChecked());
    m_window->setProperty("deviceip", selected);
    QTest::qWait(300);
    // Counts the complete log, reads and other devices included, because sentSince() would see
    // only writes to m_ip.
    QCOMPARE(m_lab->requests().size(), from);
}

// Looks the texts up in the translator directly and does not install it, so the window and the
// message checks of the other tests are not affected.
void lab_control::englishTexts()
{
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/qm/qm/en_CN.qm")));
    // The first text of a pair is the lookup key and must match the one in the code character for
    // character, punctuation included. After changing a message there, change it here and in the
    // translation too.
    const QList<QPair<QString, QString>> corvane = {
        { "控制 HB 失败,请重试!", "Failed to control HB, please try again!" },
        { "控制 HX2 失败,请重试!", "Failed to control HX2, please try again!" },
        { "控制 HX3 失败,请重试!", "Failed to control HX3, please try again!" },
        { "控制 H264 失败,请重试!", "Failed to control H264, please try again!" },
        { "控制 %1 失败,请重试!", "Control %1 failed, please try again!" },
        { "开启", "Activate" },
        { "关闭", "Close" },
        { "解码成功", "Succeed to decode" },
        { "解码失败%1,请重试!", "Failed to decode %1, please try again!" },
        { "停止录制失败,请重试.", "Failed to stop recording, please try again." },
        { "录制完成,是否现在查看 [%1]", "Recording completed, view it now?[%1]" },
    };
    for (const auto &t : corvane)
        QCOMPARE(english.translate("Corvane", t.first.toUtf8().constData()), t.second);
    const QList<QPair<QString, QString>> dialog = {
        { "请输入地址 :", "Please enter the address :" },
        { "流 ID :", "Stream ID :" },
        { "请输入端口 :", "Please enter the port :" },
        { "刷新", "Refresh" },
        { "取消", "Cancel" },
        { "关闭解码", "Close decoding" },
        { "开启解码", "Activate decoding" },
        { "关闭直播", "Close live streaming" },
        { "开启直播", "Activate live streaming" },
        { "请输入正确的url", "Please enter the correct url" },
        { "请输入正确的端口号", "Please enter the correct port number" },
        { "请选择您要解码的源", "Please select the source you want to decode" },
    };
    for (const auto &t : dialog)
        QCOMPARE(english.translate("setui", t.first.toUtf8().constData()), t.second);
}

// The setup asks for at least two MIREL addresses, which is what the 2 has to provide.
CORVANE_LAB_MAIN(lab_control, "--mirel", "2")
#include "lab_control.moc"
