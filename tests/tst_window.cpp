/*
 * Builds real Corvane windows and checks them as a user would meet them: names and defaults of the
 * form, layout after start-up, drag and drop, full screen, closing, languages and dialogs. Before
 * each test function or data row, init() points APPDATA at a fresh temporary folder; most tests
 * then build a window, either bare or through startWindow(), and look widgets up by object name.
 * Dialogs run their own event loop inside the call that opens them, so a timer has to be armed
 * beforehand to inspect and close them. Texts that depend on the system language come from a
 * helper process.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QtTest/qtestspontaneevent.h>

#include <functional>
#include <memory>

#include "corvane.h"
#include "item.h"
#include "languagemenu.h"
#include "modalanswerer.h"
#include "testpaths.h"
#include "treeview.h"

// The web view in the form needs the shared OpenGL context before the application exists.
static const bool s_shareContexts = [] {
    // QTEST_MAIN writes main() and creates the application in it at once, which leaves no place in
    // between. Initialising a static at namespace scope runs this ahead of main().
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The value has no use of its own; it gives the static something to be initialised with, so
    // that the lambda runs.
    return true;
}();

// The main window frame: form, deferred start-up, splitters, event filter, close and languages.
class TestWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_appdata;
    // Null until a test creates it. ownChildren() and child() search this window by default and do
    // not check for null, so create it before the first lookup.
    std::unique_ptr<Corvane> m_window;
    // One window for every row of formObjects, which only looks its objects up: each window costs
    // a tenth of a second of CPU (its web view), and the rows are a hundred.
    std::unique_ptr<QTemporaryDir> m_formAppdata;
    // Declared after its folder, so it is also destroyed before it, as members go in reverse order
    // of declaration.
    std::unique_ptr<Corvane> m_form;

    // The window's own widgets; the input widgets inside it reuse some names of their own forms.
    static bool insideInputWidget(QObject *o)
    {
        // The walk starts at the parent, so an input widget itself still counts as the window's
        // own and just its inner parts are left out: "eParam_NDIName" is an Inputui and
        // formObjects finds it. inherits() compares class names as text, so neither class has to
        // be included here.
        for (QObject *p = o->parent(); p; p = p->parent())
            if (p->inherits("Inputui") || p->inherits("IPAddress"))
                return true;
        return false;
    }
    // Gives every match rather than the first, so that formObjects can tell a missing name (0)
    // from a repeated one (2 or more). Without a `window` it searches m_window.
    template <typename T = QWidget> QList<T *> ownChildren(const QString &name, QWidget *window = nullptr)
    {
        QList<T *> own;
        for (T *w : (window ? window : m_window.get())->findChildren<T *>(name))
            if (!insideInputWidget(w))
                own << w;
        return own;
    }
    template <typename T = QWidget> T *child(const char *name)
    {
        // value(0) turns an empty list into a null pointer. Many callers dereference the result
        // straight away, so the warning below is what tells which name was wrong when a test
        // crashes.
        T *w = ownChildren<T>(QString::fromLatin1(name)).value(0);
        if (!w)
            qWarning("no child %s", name);
        return w;
    }

    // A shown window whose deferred start-up has run.
    bool startWindow()
    {
        // Reports failure through its result, because QVERIFY contains a plain return and cannot
        // stand in a function that returns a bool. Callers wrap the call in QVERIFY themselves.
        m_window = std::make_unique<Corvane>();
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        QWidget *expand = child("expand");
        // The hidden "expand" button is taken as the sign that the deferred start-up has run, with
        // up to 5 seconds for it. isHidden() reads the button's own flag, so a parent that is not
        // shown does not count as the sign.
        return expand && QTest::qWaitFor([expand] { return expand->isHidden(); }, 5000);
    }

    // Runs the window_texts helper under the system language `lang`; its lines in *output.
    bool windowTexts(const QString &lang, const QStringList &args, QString *output)
    {
        // A process of its own is needed because the system language is taken from the
        // environment, which has to be in place before the program starts. *output is written on
        // success and left as it was on failure.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These three take precedence over LANG. If the machine running the tests had one of them
        // set, `lang` would have no effect and the rows would all show the same language.
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LANG"), lang);
        // The helper shares the current test's folder, so init() must have run and m_appdata must
        // still be held here.
        env.insert(QStringLiteral("APPDATA"), m_appdata->path());
        child.setProcessEnvironment(env);
        child.setProgram(TestPaths::helper(QStringLiteral("window_texts")));
        child.setArguments(args);
        child.start();
        // One condition covers a helper that does not start, one that runs longer than 60 seconds,
        // a crash and a non-zero exit code. A helper still running at that point is killed when
        // `child` is destroyed on return.
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            qWarning("window_texts: %s %s", qPrintable(child.errorString()), child.readAllStandardError().constData());
            return false;
        }
        *output = QString::fromUtf8(child.readAllStandardOutput());
        return true;
    }

    // What of the dialog a user cannot read, as it is on the screen: a shown text whose place holds
    // no clear contrast (text in the colour of what is behind it), or that has less room than it needs.
    static QStringList unreadable(QWidget *dialog)
    {
        // Each entry names the widget, its text and what was measured; an empty list means that no
        // shown text failed. Both checks can report the same widget.
        QStringList out;
        // grab() has the dialog paint itself into a pixmap, so other windows lying over it do not
        // disturb the measurement.
        const QImage shot = dialog->grab().toImage();
        // The image is in device pixels while widget geometry is in logical ones. With a ratio of
        // 2, a label at (10, 20) of 100 x 30 is looked for at (20, 40) with 200 x 60.
        const qreal scale = shot.devicePixelRatio();
        for (QWidget *w : dialog->findChildren<QWidget *>()) {
            auto *label = qobject_cast<QLabel *>(w);
            auto *button = qobject_cast<QAbstractButton *>(w);
            auto *combo = qobject_cast<QComboBox *>(w);
            auto *view = qobject_cast<QAbstractItemView *>(w);
            auto *header = qobject_cast<QHeaderView *>(w);
            // The three casts exclude each other, so at most one of them gives a text. A
            // QHeaderView is an item view too, which is why the next condition asks for a header
            // first. For views the first entry stands for the whole, and a view without rows or
            // sections keeps an empty text and is skipped.
            QString text = label ? label->text() : button ? button->text() : combo ? combo->currentText() : QString();
            // A list or a header shows texts in its rows or sections.
            if (header ? header->count() > 0 && !header->isHidden()
                       : view && view->model() && view->model()->rowCount(view->rootIndex()) > 0)
                text = view->model()->index(0, 0, view->rootIndex()).data().toString();
            // A label showing a picture is skipped, since its contrast says nothing about a text.
            if (text.isEmpty() || !w->isVisible() || (label && !label->pixmap(Qt::ReturnByValue).isNull()))
                continue;
            // A view is measured on its viewport alone. Its frame and scroll bars have contrast of
            // their own, which would hide that the rows cannot be read.
            QWidget *area = view ? view->viewport() : w;
            const QRect rect(area->mapTo(dialog, QPoint()) * scale, area->size() * scale);
            // The limits start reversed and close in on the darkest and lightest gray found. If no
            // pixel of the widget lies inside the image they stay so, the difference is 0 - 255 =
            // -255, and the widget is reported as unreadable.
            int low = 255, high = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    // A widget can reach beyond the dialog's edge; reading a pixel outside the
                    // image would give no meaningful colour.
                    if (!shot.rect().contains(x, y))
                        continue;
                    const int gray = qGray(shot.pixel(x, y));
                    low = qMin(low, gray);
                    high = qMax(high, gray);
                }
            }
            // Light text of gray 230 on a ground of 40 gives 190 and passes; gray 70 on the same
            // ground gives 30 and is reported. This looks at the whole area of the widget, so a
            // border or an icon in it adds to the contrast as well.
            if (high - low < 80)
                out << QStringLiteral("%1 \"%2\": contrast %3").arg(w->objectName(), text).arg(high - low);
            // A label with word wrap may be narrower than its hint because it continues on the
            // next line, so it is left out. Combo boxes and views are judged by contrast alone.
            if ((button || (label && !label->wordWrap())) && w->width() < w->sizeHint().width())
                out << QStringLiteral("%1 \"%2\": %3 of %4 px")
                           .arg(w->objectName(), text)
                           .arg(w->width())
                           .arg(w->sizeHint().width());
        }
        return out;
    }

    // Chooses, once the next menu is up, its entry that `wanted` names, with the keyboard. Called
    // right before the click that opens the menu, it first lets the last menu's focus go.
    void chooseFromMenu(const std::function<bool(const QAction *)> &wanted)
    {
        // Leftover focus from an earlier menu has to be gone before the next menu opens, so this
        // comes before the timer is armed.
        LanguageMenu::lastMenuGone();
        // Fires once, from inside the event loop of the menu the caller is about to open. There is
        // no second try: if no popup is up after 200 ms, or no entry matches, nothing is chosen.
        // The lambda holds a copy of `wanted`, as the caller's temporary may be gone by then.
        QTimer::singleShot(200, this, [wanted] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            for (QAction *a : menu ? menu->actions() : QList<QAction *>()) {
                if (wanted(a)) {
                    // Marking the entry first makes Return trigger that one; Return acts on
                    // whichever entry of the menu is active.
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
        });
    }

    // The caller owns the result. Drag and drop events just point to their data, so it has to
    // outlive the events made from it.
    static QMimeData *fileMime(const QString &path)
    {
        auto *mime = new QMimeData;
        mime->setUrls({ QUrl::fromLocalFile(path) });
        return mime;
    }

private slots:
    void initTestCase()
    {
        // Moves the folders that QStandardPaths reports to test locations, so that a run leaves
        // the user's own settings and data alone.
        QStandardPaths::setTestModeEnabled(true);
        // Queued signals and QVariant can carry a type of the program's own only once it is
        // registered.
        qRegisterMetaType<Action>();
    }

    void cleanupTestCase()
    {
        // The window shared by the formObjects rows goes first, then the folder it was created
        // with.
        m_form.reset();
        m_formAppdata.reset();
    }

    void init()
    {
        // init() runs before each data row, not once per function. The shared window therefore
        // lasts from one formObjects row to the next, and the first other test drops it. The
        // literal makes this a comparison of text; two plain char pointers would compare
        // addresses.
        if (QTest::currentTestFunction() != QByteArrayLiteral("formObjects")) {
            m_form.reset();
            m_formAppdata.reset();
        }
        m_appdata = std::make_unique<QTemporaryDir>();
        // A failed check in init() makes Qt Test skip the test function, so no test runs without
        // its folder.
        QVERIFY(m_appdata->isValid());
        // The variable belongs to the whole process, so it is set here, before the test body
        // creates a window that may read it.
        qputenv("APPDATA", m_appdata->path().toUtf8());
    }

    void cleanup()
    {
        // The window goes before its folder, so that nothing of the window is still using the
        // folder when QTemporaryDir deletes it.
        m_window.reset();
        m_appdata.reset();
    }

    void titleAndSize()
    {
        m_window = std::make_unique<Corvane>();
        // The window is not shown in this test, so the size compared below is the one the
        // constructor gave it, before a window manager could change it.
        QCOMPARE(m_window->objectName(), QStringLiteral("Corvane"));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Corvane v1.0.0.10"));
        QCOMPARE(m_window->size(), QSize(1690, 865));
        // Equal minimum and maximum fix the height: the bar stays at 60 pixels however the window
        // is resized.
        QCOMPARE(child("top_widget")->minimumHeight(), 60);
        QCOMPARE(child("top_widget")->maximumHeight(), 60);
        QVERIFY(child("label")->minimumWidth() >= 300);
        QVERIFY(!child<QLabel>("label")->pixmap(Qt::ReturnByValue).isNull());
    }

    void formObjects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        // Object name and class name. The test accepts subclasses, so a row with "QWidget" asks
        // for little more than that the name exists once, while "TreeView" or "IPAddress" ties the
        // name to that class. Renaming an object in the form means changing its row here.
        const QList<QPair<const char *, const char *>> objects = {
            { "top_widget", "QWidget" },
            { "label", "QLabel" },
            { "language", "QPushButton" },
            { "PCIP", "QLabel" },
            { "PCIP_V", "QLabel" },
            { "firmwareUpdate", "QPushButton" },
            { "md5", "QPushButton" },
            { "main_splitter", "QSplitter" },
            { "left_widget", "QWidget" },
            { "middle_widget", "QWidget" },
            { "right_widget", "QWidget" },
            { "web_widget", "QWidget" },
            { "left_title", "QWidget" },
            { "titlelabel1", "QLabel" },
            { "refreshDevice", "QPushButton" },
            { "left_splitter", "QSplitter" },
            { "device_list", "QWidget" },
            { "listView", "TreeView" },
            { "device_info", "QWidget" },
            { "device_info_title", "QWidget" },
            { "device_info_title_label", "QLabel" },
            { "device_info_title_value", "QLabel" },
            { "infoView", "TreeView" },
            { "monitor_splitter", "QSplitter" },
            { "monitor_top", "QWidget" },
            { "monitor_bottom", "QWidget" },
            { "monitor_title", "QWidget" },
            { "monitor_title_label", "QLabel" },
            { "monitor_title_value", "QLabel" },
            { "switch_monitor", "QPushButton" },
            { "expand", "QPushButton" },
            { "full", "QPushButton" },
            { "colsefull", "QPushButton" },
            { "stackedWidget", "QStackedWidget" },
            { "page_video", "QWidget" },
            { "video_widget", "FFmpegWidget" },
            { "video_menu", "QWidget" },
            { "decodeaddress", "QLabel" },
            { "video_control", "QWidget" },
            { "video_play", "QPushButton" },
            { "video_after", "QPushButton" },
            { "video_front", "QPushButton" },
            { "widget_play_progress", "QWidget" },
            { "page_wait", "QWidget" },
            { "tip", "QLabel" },
            { "tip_one", "QLabel" },
            { "label_wait", "QLabel" },
            { "progressBar", "QProgressBar" },
            { "page_meta", "QWidget" },
            { "label_3", "QLabel" },
            { "label_4", "QLabel" },
            { "plainTextEdit_Stream", "QPlainTextEdit" },
            { "plainTextEdit_Media", "QPlainTextEdit" },
            { "device_storage_title", "QWidget" },
            { "device_storage_title_label", "QLabel" },
            { "device_storage_title_value", "QLabel" },
            { "storageWidget", "ListWidget" },
            { "config_area", "QWidget" },
            { "device_config_title", "QWidget" },
            { "device_config_title_label", "QLabel" },
            { "device_config_title_value", "QLabel" },
            { "collapse", "QPushButton" },
            { "control_area", "QWidget" },
            { "device_control_title", "QWidget" },
            { "device_control_title_label", "QLabel" },
            { "device_control_title_value", "QLabel" },
            { "eParam_NDIName", "Inputui" },
            { "quality_0", "QRadioButton" },
            { "quality_1", "QRadioButton" },
            { "quality_2", "QRadioButton" },
            { "quality_3", "QRadioButton" },
            { "quality_4", "QRadioButton" },
            { "baseline", "QRadioButton" },
            { "main", "QRadioButton" },
            { "high", "QRadioButton" },
            { "VBR", "QRadioButton" },
            { "CBR", "QRadioButton" },
            { "CVBR", "QRadioButton" },
            { "eParam_NDIHXGopLengthSlider", "QSlider" },
            { "eParam_NDIHXGopLength", "QSpinBox" },
            { "eParam_NDIHXBitRateSlider", "QSlider" },
            { "eParam_NDIHXBitRate", "QSpinBox" },
            { "DHCP", "QCheckBox" },
            { "eParam_IPAddress", "IPAddress" },
            { "eParam_NetMask", "IPAddress" },
            { "eParam_NTPServer", "Inputui" },
            { "SDR", "QRadioButton" },
            { "HDR", "QRadioButton" },
            { "save", "QPushButton" },
            { "HB", "QCheckBox" },
            { "HX2", "QCheckBox" },
            { "HX3", "QCheckBox" },
            { "H264", "QRadioButton" },
            { "H265", "QRadioButton" },
            { "label_eParam_SDIVolume", "QLabel" },
            { "eParam_SDIVolumeSlider", "QSlider" },
            { "eParam_SDIVolume", "QSpinBox" },
            { "label_eParam_LineinVolume", "QLabel" },
            { "eParam_LineinVolumeSlider", "QSlider" },
            { "eParam_LineinVolume", "QSpinBox" },
            { "label_eParam_LineinDelay", "QLabel" },
            { "eParam_LineinDelaySlider", "QSlider" },
            { "eParam_LineinDelay", "QSpinBox" },
            { "recodeTime", "QLabel" },
            { "recodemp4", "QRadioButton" },
            { "recodemov", "QRadioButton" },
            { "recode", "QCheckBox" },
            { "pushButton_hxdec_on", "QPushButton" },
            { "pushButton_live_on", "QPushButton" },
            { "webEngineView", "WebView" },
        };
        for (const auto &o : objects)
            QTest::newRow(o.first) << QString::fromLatin1(o.first) << QString::fromLatin1(o.second);
    }
    void formObjects()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        // The first row that runs builds the window and the later ones reuse it, also when a
        // single row is run by itself. The move leaves m_appdata null, so cleanup() has nothing to
        // delete for this row; in later rows it removes the fresh folder that init() made.
        if (!m_form) {
            m_formAppdata = std::move(m_appdata); // its APPDATA stays while it lives
            m_form = std::make_unique<Corvane>();
        }
        // m_window is null throughout this test, so the window is passed explicitly and child()
        // cannot be used.
        const QList<QWidget *> found = ownChildren(name, m_form.get());
        QCOMPARE(found.size(), 1);
        QVERIFY2(found.first()->inherits(className.toLatin1()), qPrintable(found.first()->metaObject()->className()));
    }

    void formDefaults()
    {
        // Left unshown on purpose: these are the values the constructor and the form give, before
        // any deferred start-up step.
        m_window = std::make_unique<Corvane>();
        QVERIFY(child<QAbstractButton>("quality_3")->isChecked());
        QVERIFY(child<QAbstractButton>("main")->isChecked());
        QVERIFY(child<QAbstractButton>("VBR")->isChecked());
        QVERIFY(child<QAbstractButton>("SDR")->isChecked());
        QVERIFY(child<QAbstractButton>("H264")->isChecked());
        QVERIFY(child<QAbstractButton>("recodemp4")->isChecked());
        for (const char *name : { "DHCP", "HB", "HX2", "HX3", "recode" })
            QVERIFY2(!child<QAbstractButton>(name)->isChecked(), name);
        QVERIFY(child<QAbstractButton>("switch_monitor")->isCheckable());
        QVERIFY(child<QAbstractButton>("video_play")->isCheckable());
        // QProgressBar replaces %p with the percentage and the last % is printed as it stands, so
        // at 40 the bar reads "已完成40%".
        QCOMPARE(child<QProgressBar>("progressBar")->format(), QStringLiteral("已完成%p%"));
        QVERIFY(child<QPlainTextEdit>("plainTextEdit_Stream")->isReadOnly());
        QVERIFY(child<QPlainTextEdit>("plainTextEdit_Media")->isReadOnly());
        QVERIFY(child<QLabel>("recodeTime")->text().isEmpty());
        QVERIFY(child("page_video")->acceptDrops());
        QCOMPARE(child("video_widget")->focusPolicy(), Qt::ClickFocus);
        // The drop highlight works by exchanging this border text for a dashed one. It must be
        // present for the highlight to show, and a second occurrence would mark another part of
        // the style sheet too.
        QCOMPARE(child("device_list")->styleSheet().count(QStringLiteral("border: 2px solid #464646;")), 1);
        QCOMPARE(child("page_video")->styleSheet().count(QStringLiteral("border: 2px solid #464646;")), 1);
        // Four panes have three handles between them; splitterHandles checks those at 1 to 3.
        QCOMPARE(child<QSplitter>("main_splitter")->count(), 4);
        for (const char *name : { "main_splitter", "left_splitter", "monitor_splitter" })
            QCOMPARE(child<QSplitter>(name)->handleWidth(), 2);
        QCOMPARE(child<QSplitter>("main_splitter")->orientation(), Qt::Horizontal);
        QCOMPARE(child<QSplitter>("left_splitter")->orientation(), Qt::Vertical);
        QCOMPARE(child<QSplitter>("monitor_splitter")->orientation(), Qt::Vertical);
        QCOMPARE(child<QStackedWidget>("stackedWidget")->count(), 3);
    }

    void sliderPairs_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("spin");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("initial");
        // The columns are the two object names, the shared maximum and the value both start with.
        // The minimum is 0 in each row and is checked in the test itself.
        QTest::newRow("gop") << "eParam_NDIHXGopLengthSlider"
                             << "eParam_NDIHXGopLength" << 200 << 100;
        QTest::newRow("bit rate") << "eParam_NDIHXBitRateSlider"
                                  << "eParam_NDIHXBitRate" << 120 << 20;
        QTest::newRow("sdi volume") << "eParam_SDIVolumeSlider"
                                    << "eParam_SDIVolume" << 32 << 32;
        QTest::newRow("line-in volume") << "eParam_LineinVolumeSlider"
                                        << "eParam_LineinVolume" << 32 << 32;
        QTest::newRow("line-in delay") << "eParam_LineinDelaySlider"
                                       << "eParam_LineinDelay" << 341 << 0;
    }
    void sliderPairs()
    {
        QFETCH(QString, slider);
        QFETCH(QString, spin);
        QFETCH(int, maximum);
        QFETCH(int, initial);
        m_window = std::make_unique<Corvane>();
        auto *s = m_window->findChild<QSlider *>(slider);
        auto *b = m_window->findChild<QSpinBox *>(spin);
        QVERIFY(s && b);
        QCOMPARE(s->minimum(), 0);
        QCOMPARE(s->maximum(), maximum);
        QCOMPARE(b->maximum(), maximum);
        QCOMPARE(s->value(), initial);
        QCOMPARE(b->value(), initial);
        QCOMPARE(s->pageStep(), 1);
        QCOMPARE(b->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QVERIFY(!b->hasFrame());
        // The new value has to differ from the initial one, as setValue() with the current value
        // emits no change and nothing would reach the spin box. It does in each row: 199 against
        // 100, 119 against 20, 31 against 32 twice, and 340 against 0.
        s->setValue(maximum - 1);
        QCOMPARE(b->value(), maximum - 1);
        // Now the other way round, from the spin box to the slider. 1 lies in the range of each
        // pair and differs from the value just set.
        b->setValue(1);
        QCOMPARE(s->value(), 1);
    }

    void visibilityAfterStartUp()
    {
        QVERIFY(startWindow());
        // isVisible() needs the widget and all its parents to be shown, while isHidden() in the
        // next loop reads the widget's own flag. So that loop proves that each widget was hidden
        // itself, not merely that it sits in a hidden pane.
        for (const char *name : { "top_widget", "left_widget", "device_list", "middle_widget", "monitor_top" })
            QVERIFY2(child(name)->isVisible(), name);
        for (const char *name :
            { "monitor_bottom", "right_widget", "web_widget", "expand", "colsefull", "md5", "widget_play_progress" })
            QVERIFY2(child(name)->isHidden(), name);
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentWidget(), child("page_video"));
        QVERIFY(child<QLabel>("tip")->text().isEmpty());
        QMovie *movie = child<QLabel>("label_wait")->movie();
        QVERIFY(movie);
        QVERIFY(movie->isValid());
        QCOMPARE(movie->state(), QMovie::Running);
        // A still picture would pass the checks above as well; more than one frame makes it an
        // animation.
        QVERIFY(movie->frameCount() > 1);

        QCOMPARE(child<QSplitter>("main_splitter")->sizes().first(), 350);
        auto *left = child<QSplitter>("left_splitter");
        QCOMPARE(left->sizes().last(), 260);
        // The two panes and the handle share the splitter's height. At a height of 700 with the
        // handle of 2 pixels, the upper pane gets 700 - 260 - 2 = 438.
        QCOMPARE(left->sizes().first(), left->height() - 260 - left->handleWidth());
    }

    // A device of another model shows its dashboard in place of the monitor and the form.
    void webPaneTakesTheRoom()
    {
        QVERIFY(startWindow());
        for (const char *name : { "middle_widget", "right_widget", "device_info" })
            child(name)->hide();
        child("web_widget")->show();
        // The splitter shares out the space when the layout is next worked out, hence the retries.
        // Of a window 1690 wide, the 350 of the left pane leave about 1340, well over the limit;
        // if another pane kept its share, the width would fall short.
        QTRY_VERIFY(child("web_widget")->width() > 1000);
        QCOMPARE(child("left_widget")->width(), 350);
    }

    void splitterHandles()
    {
        m_window = std::make_unique<Corvane>();
        // Counting starts at 1 because QSplitter keeps the handle at index 0 hidden: handle 1 lies
        // between the first and second pane.
        const QList<QPair<const char *, int>> handles = { { "left_splitter", 1 }, { "main_splitter", 1 },
            { "main_splitter", 2 }, { "main_splitter", 3 }, { "monitor_splitter", 1 } };
        for (const auto &h : handles) {
            QSplitterHandle *handle = child<QSplitter>(h.first)->handle(h.second);
            QVERIFY(handle);
            // A disabled handle takes no mouse input, so the user cannot drag the panes to other
            // sizes.
            QVERIFY2(!handle->isEnabled(), h.first);
            QVERIFY2(handle->testAttribute(Qt::WA_Hover), h.first);
        }
        for (const char *name : { "main_splitter", "left_splitter", "monitor_splitter" })
            QCOMPARE(child(name)->styleSheet(), QStringLiteral("QSplitter::handle { background-color: black }"));
    }

    // The wheel over a slider scrolls its area and never moves the slider.
    void sliderWheel_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("scrollArea");
        QTest::newRow("gop") << "eParam_NDIHXGopLengthSlider"
                             << "config_scrollArea";
        QTest::newRow("bit rate") << "eParam_NDIHXBitRateSlider"
                                  << "config_scrollArea";
        QTest::newRow("sdi volume") << "eParam_SDIVolumeSlider"
                                    << "control_scrollArea";
        QTest::newRow("line-in volume") << "eParam_LineinVolumeSlider"
                                        << "control_scrollArea";
        QTest::newRow("line-in delay") << "eParam_LineinDelaySlider"
                                       << "control_scrollArea";
    }
    void sliderWheel()
    {
        QFETCH(QString, slider);
        QFETCH(QString, scrollArea);
        QVERIFY(startWindow());
        // This pane is hidden after start-up, and both scroll areas need it shown to be laid out.
        // The low window height then makes their contents taller than the areas, which is what
        // gives the scroll bars a range.
        child("right_widget")->show();
        m_window->resize(1690, 480);
        auto *area = m_window->findChild<QScrollArea *>(scrollArea);
        auto *s = m_window->findChild<QSlider *>(slider);
        QVERIFY(area && s);
        QScrollBar *bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(0);
        // Scrolls just as far as needed to bring the slider into view, so the bar may already
        // stand above 0; its position is therefore noted afterwards.
        area->ensureWidgetVisible(s);
        const int before = s->value();
        const int scrolled = bar->value();
        // The wheel is going to turn downwards. With the bar already at its end it could not move,
        // and the last check would fail for the wrong reason.
        QVERIFY(scrolled < bar->maximum());
        const QPoint centre = s->rect().center();
        // Angles are given in eighths of a degree: -120 is 15 degrees, one notch of a common
        // wheel, turned towards the user. That scrolls down, so the bar's value has to rise.
        QWheelEvent wheel(centre, s->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        // Only wheel events from the window system travel on to the parents.
        // (sendEvent would clear the mark, so the event goes to notify as QTest does with keys).
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(s, &wheel);
        QCOMPARE(s->value(), before);
        QVERIFY(bar->value() > scrolled);
    }

    void dropHighlight_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("device list") << "device_list";
        QTest::newRow("video page") << "page_video";
    }
    void dropHighlight()
    {
        QFETCH(QString, target);
        QVERIFY(startWindow());
        QWidget *widget = m_window->findChild<QWidget *>(target);
        QVERIFY(widget);
        // Kept as the exact text to return to; leaving and dropping must both restore it to the
        // letter.
        const QString normal = widget->styleSheet();
        QVERIFY(normal.contains(QStringLiteral("solid #464646")));
        // The package does not exist on disk. The highlight has to follow from the address in the
        // mime data alone.
        std::unique_ptr<QMimeData> mime(fileMime(m_appdata->filePath(QStringLiteral("firmware.dat"))));

        // Both copy and move are offered here, and the accepted action must come out as a move.
        QDragEnterEvent enter(
            QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::MoveAction);
        QVERIFY(widget->styleSheet().contains(QStringLiteral("dashed #4E6EF2")));
        QVERIFY(!widget->styleSheet().contains(QStringLiteral("solid #464646")));

        QDragLeaveEvent leave;
        QApplication::sendEvent(widget, &leave);
        QCOMPARE(widget->styleSheet(), normal);

        // The leave event ended the first drag, so the drop needs a new enter event to start from
        // a highlighted widget.
        QDragEnterEvent again(QPoint(5, 5), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &again);
        QVERIFY(widget->styleSheet().contains(QStringLiteral("dashed #4E6EF2")));
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        // Has to stand ready before the drop is sent, because a message comes up while sendEvent()
        // is still running and would hold the test there.
        ModalAnswerer answerer;
        QApplication::sendEvent(widget, &drop);
        QCOMPARE(widget->styleSheet(), normal);
        // A package dropped on the list without a selected device is refused with a message.
        if (target == QLatin1String("device_list"))
            QCOMPARE(answerer.shown, QStringList { QStringLiteral("请您在设备列表中选择要升级固件的设备!") });
    }

    void dragWithoutFilesIsNotHighlighted()
    {
        QVERIFY(startWindow());
        QWidget *widget = child("device_list");
        QMimeData text;
        // The text looks like a file name but the data holds no file address, so it must not count
        // as a file being dragged.
        text.setText(QStringLiteral("firmware.dat"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        QVERIFY(!widget->styleSheet().contains(QStringLiteral("dashed")));
    }

    void setDropHighlightRoundTrip()
    {
        m_window = std::make_unique<Corvane>();
        QWidget probe;
        probe.setStyleSheet(QStringLiteral("QWidget#probe { border: 2px solid #464646; color: red; }"));
        // Comparing the whole style sheet shows that the border alone changes and "color: red"
        // stays. The repeated call proves that switching on twice gives the same text as once, and
        // a single switch-off still restores it.
        m_window->setDropHighlight(true, &probe);
        QCOMPARE(probe.styleSheet(), QStringLiteral("QWidget#probe { border: 2px dashed #4E6EF2; color: red; }"));
        m_window->setDropHighlight(true, &probe);
        QCOMPARE(probe.styleSheet(), QStringLiteral("QWidget#probe { border: 2px dashed #4E6EF2; color: red; }"));
        m_window->setDropHighlight(false, &probe);
        QCOMPARE(probe.styleSheet(), QStringLiteral("QWidget#probe { border: 2px solid #464646; color: red; }"));
        // There is nothing to compare here: the call has to return without touching the null
        // widget.
        m_window->setDropHighlight(false, nullptr);
    }

    void fullScreen_data()
    {
        QTest::addColumn<bool>("leaveWithEscape");
        QTest::newRow("double-click again") << false;
        QTest::newRow("escape") << true;
    }
    void fullScreen()
    {
        QFETCH(bool, leaveWithEscape);
        QVERIFY(startWindow());
        QWidget *video = child("video_widget");

        // Escape in the normal window changes nothing.
        QTest::keyClick(video, Qt::Key_Escape);
        // Escape is also the way out of full screen, so it is tried first where there is nothing
        // to leave.
        QVERIFY(child("monitor_title")->isVisible());
        QVERIFY(!m_window->isFullScreen());

        QTest::mouseDClick(video, Qt::LeftButton);
        // Switching to full screen goes through the window system and may take a moment, so the
        // state is polled, here and on the way back.
        QTRY_VERIFY(m_window->isFullScreen());
        for (const char *name : { "full", "left_widget", "right_widget", "monitor_bottom", "monitor_title",
                 "top_widget", "video_control", "video_menu" })
            QVERIFY2(child(name)->isHidden(), name);
        // Reads the button's own flag, which does not depend on whether its parents are shown.
        QVERIFY(!child("colsefull")->isHidden());
        QVERIFY(video->isVisible());

        if (leaveWithEscape)
            QTest::keyClick(video, Qt::Key_Escape);
        else
            QTest::mouseDClick(video, Qt::LeftButton);
        QTRY_VERIFY(!m_window->isFullScreen());
        // "monitor_bottom" and "right_widget" are not expected back, since start-up had already
        // hidden them before full screen was entered.
        for (const char *name : { "monitor_title", "top_widget", "video_control", "video_menu" })
            QVERIFY2(child(name)->isVisible(), name);
    }

    void closeWithoutUpgradeCloses()
    {
        QVERIFY(startWindow());
        QVERIFY(m_window->close());
        QVERIFY(!m_window->isVisible());
    }

    // Closing is refused while a device of the "MIREL" group is still upgrading.
    void closeDuringUpgrade_data()
    {
        // Per device: "u" upgrading, "s" upgradsuccessful, "t" upgradtimeout; "-" none of them.
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<bool>("closes");
        QTest::newRow("no upgrade") << QStringList { "-", "-" } << true;
        QTest::newRow("running") << QStringList { "u" } << false;
        QTest::newRow("succeeded") << QStringList { "us" } << true;
        QTest::newRow("timed out") << QStringList { "ut" } << true;
        QTest::newRow("timed out, then succeeded") << QStringList { "ust" } << true;
        QTest::newRow("one of two still running") << QStringList { "us", "u" } << false;
        QTest::newRow("all ended") << QStringList { "us", "ut", "-" } << true;
        // An earlier batch's success on a device outside this batch does not end this one.
        QTest::newRow("old success elsewhere") << QStringList { "s", "u" } << false;
    }
    void closeDuringUpgrade()
    {
        QFETCH(QStringList, devices);
        QFETCH(bool, closes);
        QVERIFY(startWindow());
        TreeView *list = child<TreeView>("listView");
        auto *group = new Item;
        group->setProperty("isdir", true);
        group->setProperty("title", QStringLiteral("MIREL"));
        list->rootItem()->insertChild(group, 1);
        int n = 0;
        for (const QString &flags : devices) {
            auto *device = new Item;
            device->setProperty("deviceip", QStringLiteral("10.77.0.%1").arg(++n));
            // The flags add up rather than replace each other: a device that has finished still
            // has "upgrading" set next to its end flag. So "us" and "ut" count as ended, "u" alone
            // as running, and "s" without "u" as no part of this batch.
            device->setProperty("upgrading", flags.contains('u'));
            device->setProperty("upgradsuccessful", flags.contains('s'));
            device->setProperty("upgradtimeout", flags.contains('t'));
            group->insertChild(device, 0);
        }
        // A device in another group never holds the window open.
        auto *other = new Item;
        other->setProperty("isdir", true);
        other->setProperty("title", QStringLiteral("ATELIER·2"));
        list->rootItem()->insertChild(other, 1);
        auto *busy = new Item;
        // Upgrading without an end flag would block closing if it stood in the "MIREL" group; here
        // it must make no difference, even in the rows that expect the window to close.
        busy->setProperty("upgrading", true);
        other->insertChild(busy, 0);

        // Answers the message dialog if one comes up; stopped before the test ends.
        QString shown;
        QTimer answer;
        // close() does not return while the refusal message is up, so the timer works from within
        // that message's event loop: it collects the label texts, then Escape ends the message and
        // lets close() go on. Ticks without a dialog do nothing.
        connect(&answer, &QTimer::timeout, this, [&shown] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                shown += label->text();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        answer.start(20);
        const bool closed = m_window->close();
        answer.stop();
        QCOMPARE(closed, closes);
        // A refused close must leave the window on screen as well as return false.
        QCOMPARE(m_window->isVisible(), !closes);
        QVERIFY(!QApplication::activeModalWidget());
        if (closes) {
            // A close that is allowed has to go through without asking anything.
            QVERIFY(shown.isEmpty());
        } else {
            QVERIFY2(shown.contains(QStringLiteral("正在对MIREL升级固件,请勿关闭软件.")), qPrintable(shown));
        }
    }

    // The system language decides the texts at start: English systems English, all others Chinese.
    void languageAtStart_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("english");
        QTest::newRow("zh_CN") << "zh_CN.UTF-8" << false;
        QTest::newRow("en_US") << "en_US.UTF-8" << true;
        QTest::newRow("en_GB") << "en_GB.UTF-8" << true;
        QTest::newRow("ko_KR") << "ko_KR.UTF-8" << false;
        QTest::newRow("de_DE") << "de_DE.UTF-8" << false;
    }
    void languageAtStart()
    {
        QFETCH(QString, lang);
        QFETCH(bool, english);
        QString output;
        QVERIFY(windowTexts(lang, {}, &output));

        QHash<QString, QString> texts;
        QStringList all;
        for (const QString &line : output.split('\n', Qt::SkipEmptyParts)) {
            const QStringList parts = line.split('\t');
            // A line holds object name, property and text, separated by tabs: "save", "text",
            // "Save" is stored as "save/text" with the value "Save". An empty text still gives
            // three parts, as the split keeps empty ones. The check also guards the access to
            // parts[2] below.
            QCOMPARE(parts.size(), 3);
            texts.insert(parts[0] + '/' + parts[1], parts[2]);
            all << line;
        }
        QCOMPARE(texts.value("Corvane/title"), QStringLiteral("Corvane v1.0.0.10"));

        // Each entry is the key followed by the Chinese and the English text. The strings are
        // compared whole, so spaces and punctuation have to match the translation exactly.
        const QList<QPair<QString, QPair<QString, QString>>> expected = {
            { "titlelabel1/text", { "设备列表", "Device List" } },
            { "language/text", { "语言", "Language" } },
            { "language/tooltip", { "语言选择", "Language Selection" } },
            { "PCIP/text", { "电脑IP地址:", "PC Ip Address:" } },
            { "firmwareUpdate/text", { "更新固件", "Firmware Upgrade" } },
            { "md5/tooltip", { "获取文件md5值", "Retrieve the MD5 value of the file" } },
            { "refreshDevice/tooltip", { "刷新设备", "Device Refresh" } },
            { "device_info_title_label/text", { "设备信息:", "Device Information:" } },
            { "monitor_title_label/text", { "监控区域:", "Monitoring Area:" } },
            { "device_storage_title_label/text", { "存储区域:", "Storage Area:" } },
            { "device_config_title_label/text", { "配置区域:", "Configuration Area :" } },
            { "device_control_title_label/text", { "控制区域:", "Control Area:" } },
            { "collapse/tooltip", { "折叠配置区域", "Fold Configuration Area" } },
            { "expand/tooltip", { "展开配置区域", "Unfold the Configuration area" } },
            { "progressBar/format", { "已完成%p%", "Completed%p%" } },
            { "save/text", { "保存", "Save" } },
            { "recode/tooltip", { "开始推流", "Start Streaming" } },
            { "pushButton_hxdec_on/text", { "解码控制", "Decoding control" } },
            { "pushButton_live_on/text", { "直播服务控制", "Live Sever Control" } },
            { "label_eParam_SDIVolume/text", { "SDI音量 (0~32)", "SDI Volume (0~32)" } },
            { "label_eParam_LineinDelay/text", { "嵌入音量延时(0~341)ms", "Embedded Volume Delay(0~341)ms" } },
            { "label_eParam_NDIHXBitRate/text", { "比特率 (0~120) Mbps :", "Bit Rate (0~120)Mbps :" } },
            { "quality_4/text", { "很高", "Very High" } },
            { "label_3/text", { "Stream", "Stream" } },
        };
        // A key the helper did not report gives an empty string, so a renamed or missing object
        // fails here too.
        for (const auto &e : expected)
            QCOMPARE(texts.value(e.first), english ? e.second.second : e.second.first);

        // In English no Chinese character is left anywhere in the form.
        if (english) {
            // The table above samples some of the texts; this goes through every reported line, so
            // a string without a translation shows up even when the table does not list it.
            static const QRegularExpression han(QStringLiteral("\\p{Han}"));
            for (const QString &line : all)
                QVERIFY2(!han.match(line).hasMatch(), qPrintable(line));
        }
    }

    // At the size the window starts with, every pane shown, no text has less room than it needs.
    void noTextCutOff_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("Chinese") << "zh_CN.UTF-8";
        QTest::newRow("English") << "en_US.UTF-8";
    }
    void noTextCutOff()
    {
        QFETCH(QString, lang);
        QString output;
        QVERIFY(windowTexts(lang, { QStringLiteral("all") }, &output));
        QStringList clipped;
        for (const QString &line : output.split('\n', Qt::SkipEmptyParts)) {
            // The second field marks a line about a text with too little room; the other lines
            // describe texts and are passed over. All the marked ones are collected, so that one
            // failure names each of them.
            if (line.section('\t', 1, 1) == QLatin1String("clipped"))
                clipped << line;
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join('\n')));
    }

    // The dialogs the window opens are readable in both languages: the player's file dialog is a
    // window of its own, which the monitor's dark style sheet must not reach.
    void dialogsReadable_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("language"); // the language menu's data: 1 Chinese, 2 English
        for (int language : { 1, 2 }) {
            for (const char *dialog :
                { "video file", "network address", "devices by address", "message", "download folder" }) {
                // Two languages times five dialogs give ten rows, named like "message, English".
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(dialog, language == 1 ? "Chinese" : "English")))
                    << QString::fromLatin1(dialog) << language;
            }
        }
    }
    void dialogsReadable()
    {
        QFETCH(QString, dialog);
        QFETCH(int, language);
        QVERIFY(startWindow());
        if (language == 2) {
            LanguageMenu::choose(child("language"), 2);
            // Waits until a label of the window has changed, so that the dialog is not opened
            // before the new language has taken effect.
            QTRY_COMPARE(child<QLabel>("titlelabel1")->text(), QString("Device List"));
        }
        QStringList problems;
        QString title;
        bool seen = false;
        QTimer poll;
        // The calls further down that open a dialog stay in its event loop, so the dialog is
        // examined and closed from this timer. The results go into the local variables captured by
        // reference, and they are judged once the dialog is gone.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!modal || seen || !modal->isVisible())
                return;
            // Set before the wait, because the wait runs the event loop and this timer ticks again
            // during it. Without the flag the same dialog would be examined a second time from
            // inside the first.
            seen = true;
            QTest::qWait(300); // laid out and painted
            title = modal->windowTitle();
            problems = unreadable(modal);
            // A prompt asks its question inside the box: a window title may be cut short, or not shown.
            auto *input = modal->findChild<QWidget *>("input");
            // Applies to dialogs with a visible "input" field; the others pass by. The label must
            // exist, be visible and say the same as the window title.
            auto *question = modal->findChild<QLabel *>("m_tipContent");
            if (input && input->isVisible() && (!question || !question->isVisible() || question->text() != title))
                problems << QStringLiteral("the question is not shown");
            // Pictures are saved on request, when the variable names a folder, with names such as
            // "video file-2.png". The folder has to exist already, as saving does not create it,
            // and a failed save does not fail the test.
            const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
            if (!shot.isEmpty())
                modal->grab().save(QStringLiteral("%1/%2-%3.png").arg(shot, dialog).arg(language));
            // Ends the dialog's event loop, so that the call which opened it returns and the test
            // goes on.
            modal->reject();
        });
        poll.start(50);
        auto *video = child("video_widget");
        if (dialog == "video file" || dialog == "network address") {
            // The player's own menu, as a right click opens it.
            const int data = dialog == "video file" ? 1 : 2;
            // Armed before the event is sent, as the menu takes over the event loop once it opens.
            // The data values tell the entries apart whatever the language: 1 for the video file,
            // 2 for the network address.
            chooseFromMenu([data](const QAction *a) { return a->data().toInt() == data; });
            const QPoint at = video->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, video->mapToGlobal(at));
            QApplication::sendEvent(video, &event);
        } else if (dialog == "devices by address") {
            // This entry is found by its object name, which does not change with the language.
            chooseFromMenu([](const QAction *a) { return a->objectName() == "addAddressEntry"; });
            QTest::mouseClick(child<QAbstractButton>("fleetAddresses"), Qt::LeftButton);
        } else if (dialog == "message") {
            // No video has been opened in this window, so pressing play brings up the message.
            QTest::mouseClick(child<QAbstractButton>("video_play"), Qt::LeftButton);
        } else {
            m_window->R_download({});
        }
        // The retries also cover a dialog that appears after the opening call has returned. If
        // none appears, the test fails here and not with an empty list of problems.
        QTRY_VERIFY(seen);
        QVERIFY2(problems.isEmpty(), qPrintable(title + ": " + problems.join("; ")));
    }

    // The player's network-address prompt, as a user answers it with the keyboard: the address is
    // typed into the field that has the focus, Return confirms it (the player opens it), Escape
    // cancels (nothing is opened).
    void promptByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("opened");
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    }
    void promptByKeyboard()
    {
        QFETCH(int, key);
        QFETCH(bool, opened);
        QVERIFY(startWindow());
        auto *video = child("video_widget");
        QSignalSpy status(video, SIGNAL(playstatus(int, QString)));
        // A loopback address keeps the attempt to play on this machine.
        const QString address = QStringLiteral("rtsp://127.0.0.1:9/live");
        bool typed = false;
        bool stayedOpen = false;
        chooseFromMenu([](const QAction *a) { return a->data().toInt() == 2; });
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *prompt = QApplication::activeModalWidget();
            // The typing has to wait until the prompt is the active window, because the focus
            // widget is asked for next. If it does not become active, the next tick tries again;
            // `typed` keeps the address from being entered twice.
            if (typed || !prompt || !prompt->findChild<QWidget *>("input") || !QTest::qWaitForWindowActive(prompt))
                return;
            typed = true;
            poll.stop();
            // Into whatever has the focus, through the window as the system delivers keys.
            QTest::keyClicks(QApplication::focusWidget(), address);
            QTest::keyClick(prompt->windowHandle(), Qt::Key(key));
            // A key that answers nothing leaves the prompt open: ended here, so that the test fails.
            QPointer<QWidget> open = prompt;
            // QPointer turns null when the prompt is deleted, and a closed prompt is no longer
            // visible. In both cases the timer does nothing, which matters because it can fire
            // after the test has returned, when the variable behind stayedOpen no longer exists.
            QTimer::singleShot(3000, this, [&stayedOpen, open] {
                if (open && open->isVisible()) {
                    stayedOpen = true;
                    static_cast<QDialog *>(open.data())->reject();
                }
            });
        });
        poll.start(50);
        const QPoint at = video->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, video->mapToGlobal(at));
        QApplication::sendEvent(video, &event);
        // The menu and the prompt both ran inside sendEvent(), so the outcome is settled by now
        // and needs no waiting.
        QVERIFY(typed);
        QVERIFY(!stayedOpen);
        // Created after the prompt has gone, so that it cannot answer the prompt in place of the
        // key under test.
        ModalAnswerer answers; // the failure to play the address, when it was opened
        if (opened) {
            QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 15000);
            // The second argument of playstatus has to be the address exactly as it was typed,
            // which shows that no key was lost on the way to the field.
            QCOMPARE(status.first().at(1).toString(), address);
        } else {
            QVERIFY(status.isEmpty());
            QVERIFY(!QApplication::activeModalWidget());
        }
    }
};

// Creates a full QApplication, which widgets need. The include below brings in what moc generates
// for this class: with Q_OBJECT in a .cpp file the program would not link without it.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
