/*
 * Drives the real main window with simulated clicks and keys and checks which panes are shown and
 * which texts they carry. A static initialiser fixes the language and the OpenGL attribute before
 * the application exists, initTestCase() redirects the application data, and init() then makes a
 * fresh window for each test, which cleanup() deletes. The tests reach widgets by object name
 * through w(), click() and text(), so renaming a widget in the form breaks them. Where the window
 * reacts late, they poll with the QTRY macros instead of checking at once.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>

#include <memory>

#include "corvane.h"
#include "languagemenu.h"
#include "testpaths.h"

// The web view in the form needs the shared OpenGL context before the application exists, and the
// window starts in the system's language: make that Chinese, whatever the machine runs.
static const bool s_beforeApplication = [] {
    // A static initialiser runs before main(), and so before QTEST_MAIN makes the application. The
    // returned true just gives the variable a value to hold.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("LC_ALL", "zh_CN.UTF-8");
    // LANGUAGE goes before LC_ALL when the list of interface languages is made, so a value left in
    // it could override the Chinese set above.
    qunsetenv("LANGUAGE");
    return true;
}();

// Folding, enlarging and switching the monitor, and the language menu at run time.
class TestViews : public QObject
{
    Q_OBJECT

    QTemporaryDir m_appdata;
    // Declared after the temporary folder, so it is destroyed before the folder is removed.
    std::unique_ptr<Corvane> m_window;

    // Gives null for an unknown name. click() and text() use the result directly, so they need a
    // widget that exists, and text() one that is a label or a button.
    QWidget *w(const char *name) const { return m_window->findChild<QWidget *>(QString::fromLatin1(name)); }
    void click(const char *name) { QTest::mouseClick(w(name), Qt::LeftButton); }
    QString text(const char *name) const
    {
        QWidget *widget = w(name);
        if (auto *label = qobject_cast<QLabel *>(widget))
            return label->text();
        return qobject_cast<QAbstractButton *>(widget)->text();
    }

    // Picks an entry without opening the menu. In the tests 1 is Chinese and 2 is English.
    void chooseLanguage(int data) { LanguageMenu::choose(w("language"), data); }

private slots:
    void initTestCase()
    {
        // Has to come before the first window, which init() makes, so that the paths are already
        // redirected when the window looks for its data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(TestPaths::useTemporaryAppData(m_appdata));
    }

    void init()
    {
        m_window = std::make_unique<Corvane>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The panes are shown after this wait, not before it, since the start-up that is still
        // pending could change them again.
        QTRY_VERIFY(w("expand")->isHidden()); // the deferred start-up has run
        // As after selecting a device: configuration and storage are shown.
        w("right_widget")->show();
        w("monitor_bottom")->show();
    }

    // Deletes the window, so a folded pane or a chosen language in one test is not carried by the
    // window into the next.
    void cleanup() { m_window.reset(); }

    // isHidden() tells whether the widget itself was hidden, while isVisible() also needs its
    // parents to be shown. Testing each state with the stricter one keeps a hidden parent from
    // passing for a folded column.
    void foldAndUnfoldTheConfiguration()
    {
        click("collapse");
        QVERIFY(w("expand")->isVisible());
        QVERIFY(w("right_widget")->isHidden());
        click("expand");
        QVERIFY(w("expand")->isHidden());
        QVERIFY(w("right_widget")->isVisible());
    }

    // Starts with the column folded, so right_widget is already hidden before the monitor is
    // enlarged. Restoring shows it all the same.
    void restoringTheMonitorShowsEveryPaneAgain()
    {
        click("collapse");
        click("full");
        QVERIFY(w("full")->isHidden());
        QVERIFY(w("colsefull")->isVisible());
        for (const char *pane : { "left_widget", "right_widget", "monitor_bottom" })
            QVERIFY2(w(pane)->isHidden(), pane);
        click("colsefull");
        QVERIFY(w("full")->isVisible());
        QVERIFY(w("colsefull")->isHidden());
        for (const char *pane : { "left_widget", "right_widget", "monitor_bottom" })
            QVERIFY2(w(pane)->isVisible(), pane);
        // Nothing is remembered: the unfold button stays although the column is back.
        QVERIFY(w("expand")->isVisible());
    }

    void leavingFullScreenRestoresThePanes()
    {
        QWidget *video = w("video_widget");
        QTest::mouseDClick(video, Qt::LeftButton);
        // The window system carries out the change of state later, so both directions are polled.
        // Escape goes to the same widget that took the double click.
        QTRY_VERIFY(m_window->isFullScreen());
        QVERIFY(w("left_widget")->isHidden());
        QTest::keyClick(video, Qt::Key_Escape);
        QTRY_VERIFY(!m_window->isFullScreen());
        for (const char *pane : { "left_widget", "right_widget", "monitor_bottom", "monitor_title", "top_widget" })
            QVERIFY2(w(pane)->isVisible(), pane);
    }

    void switchMonitorPage()
    {
        auto *stack
            = m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"), Qt::FindDirectChildrenOnly);
        // The name may occur more than once in the window. If no direct child has it, the stack
        // that contains page_meta is taken.
        if (!stack) {
            for (QStackedWidget *s : m_window->findChildren<QStackedWidget *>(QStringLiteral("stackedWidget")))
                if (s->findChild<QWidget *>(QStringLiteral("page_meta")))
                    stack = s;
        }
        QVERIFY(stack);
        click("switch_monitor");
        QCOMPARE(stack->currentWidget(), w("page_meta"));
        click("switch_monitor");
        QCOMPARE(stack->currentWidget(), w("page_video"));
    }

    // Switches to English and back. The wait is on one button; once it has changed, the other
    // texts are compared at once, so they have to change in the same step. The window title must
    // stay the same in both languages.
    void languageMenuSwitchesTheTexts()
    {
        const QString title = m_window->windowTitle();
        const QString chinese = text("save");
        QCOMPARE(chinese, QStringLiteral("保存"));
        chooseLanguage(2);
        QTRY_COMPARE(text("save"), QStringLiteral("Save"));
        QCOMPARE(text("titlelabel1"), QStringLiteral("Device List"));
        QCOMPARE(text("pushButton_live_on"), QStringLiteral("Live Sever Control"));
        QCOMPARE(m_window->windowTitle(), title);
        chooseLanguage(1);
        QTRY_COMPARE(text("save"), chinese);
        QCOMPARE(text("titlelabel1"), QStringLiteral("设备列表"));
        QCOMPARE(m_window->windowTitle(), title);
    }

    // Every text of the window frame, in both languages and back: widget, what (text, tooltip or
    // format), Chinese, English.
    void frameTextsFollowTheLanguage()
    {
        struct Row
        {
            const char *widget;
            const char *what;
            QString chinese;
            QString english;
        };
        const QList<Row> rows = {
            { "language", "tooltip", "语言选择", "Language Selection" },
            { "language", "text", "语言", "Language" },
            { "PCIP", "text", "电脑IP地址:", "PC Ip Address:" },
            { "firmwareUpdate", "tooltip", "更新固件", "Firmware Upgrade" },
            { "firmwareUpdate", "text", "更新固件", "Firmware Upgrade" },
            { "md5", "tooltip", "获取文件md5值", "Retrieve the MD5 value of the file" },
            { "md5", "text", "MD5", "MD5" },
            { "refreshDevice", "tooltip", "刷新设备", "Device Refresh" },
            { "titlelabel1", "text", "设备列表", "Device List" },
            { "device_info_title_label", "text", "设备信息:", "Device Information:" },
            { "monitor_title_label", "text", "监控区域:", "Monitoring Area:" },
            { "device_storage_title_label", "text", "存储区域:", "Storage Area:" },
            { "device_config_title_label", "text", "配置区域:", "Configuration Area :" },
            { "device_control_title_label", "text", "控制区域:", "Control Area:" },
            { "label_3", "text", "Stream", "Stream" },
            { "label_4", "text", "Media", "Media" },
            { "progressBar", "format", "已完成%p%", "Completed%p%" },
            { "save", "text", "保存", "Save" },
            { "recode", "tooltip", "开始推流", "Start Streaming" },
            { "pushButton_hxdec_on", "text", "解码控制", "Decoding control" },
            { "pushButton_live_on", "text", "直播服务控制", "Live Sever Control" },
            { "collapse", "tooltip", "折叠配置区域", "Fold Configuration Area" },
            { "expand", "tooltip", "展开配置区域", "Unfold the Configuration area" },
        };
        // Reads the raw format of the progress bar, in which %p is still the placeholder for the
        // percentage, and not the finished text. A widget that is not found gives a marker text,
        // which then shows up as a mismatch.
        auto value = [this](const Row &row) {
            QWidget *widget = w(row.widget);
            if (!widget)
                return QStringLiteral("<missing>");
            if (qstrcmp(row.what, "tooltip") == 0)
                return widget->toolTip();
            if (qstrcmp(row.what, "format") == 0)
                return widget->property("format").toString();
            return text(row.widget);
        };
        // Collects the wrong rows into one text, so a single compare against an empty string
        // reports them together. If the button stayed Chinese, the entry would read: save text:
        // "保存" instead of "Save".
        auto mismatches = [&](bool english) {
            QStringList wrong;
            for (const Row &row : rows) {
                const QString expected = english ? row.english : row.chinese;
                if (value(row) != expected)
                    wrong << QStringLiteral("%1 %2: \"%3\" instead of \"%4\"")
                                 .arg(QLatin1String(row.widget), QLatin1String(row.what), value(row), expected);
            }
            return wrong.join(QLatin1String("; "));
        };
        QCOMPARE(mismatches(false), QString());
        chooseLanguage(2);
        QTRY_COMPARE(text("save"), QStringLiteral("Save"));
        QCOMPARE(mismatches(true), QString());
        chooseLanguage(1);
        QTRY_COMPARE(text("save"), QStringLiteral("保存"));
        QCOMPARE(mismatches(false), QString());
    }

    void closingTheMenuChangesNothing()
    {
        // Armed before the click, so that it can fire from the menu's own event loop if the click
        // does not return until the menu is closed. Without an open popup it does nothing.
        QTimer::singleShot(200, this, [] {
            if (QWidget *menu = QApplication::activePopupWidget())
                QTest::keyClick(menu, Qt::Key_Escape);
        });
        click("language");
        QCOMPARE(text("save"), QStringLiteral("保存"));
    }
};

// Makes a full QApplication, which widgets and their popups need.
QTEST_MAIN(TestViews)
#include "tst_views.moc"
