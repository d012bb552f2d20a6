#include <QtTest>

#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <signal.h>

#include "corvane.h"
#include "lab.h"
#include "languagemenu.h"
#include "testpaths.h"
#include "webview.h"
#include "windowdriver.h"

// The web view in the form needs the shared OpenGL context before the application exists; the
// window starts as on an English system, whose start re-translates the form at once.
static const bool s_beforeApplication = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("LC_ALL", "en_US.UTF-8");
    qunsetenv("LANGUAGE");
    return true;
}();

namespace {

// What one modal dialog showed, and how it was answered.
struct Shown
{
    QString title;
    QString proposed; // a save dialog's proposed file name
    QStringList filters;
    QString text; // a message's label texts joined by "|"
};

// Answers every modal dialog while it lives: a save dialog with `target` (or cancels it when
// `target` is empty), a message with its confirm button.
class DialogAnswerer : public QObject
{
public:
    explicit DialogAnswerer(const QString &target)
        : m_target(target)
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::poll);
        m_timer.start(50);
    }
    QList<Shown> shown;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || !modal->isVisible())
            return;
        m_last = modal;
        Shown s;
        s.title = modal->windowTitle();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit"))
                s.proposed = edit->text();
            s.filters = dialog->nameFilters();
            shown << s;
            if (m_target.isEmpty()) {
                dialog->reject();
            } else {
                // Typed into the name field, as a user would; the dialog takes it on accepting.
                dialog->findChild<QLineEdit *>("fileNameEdit")->setText(m_target);
                static_cast<QDialog *>(dialog)->accept();
            }
            return;
        }
        QStringList labels;
        for (const QLabel *l : modal->findChildren<QLabel *>()) {
            if (l->isVisible() && !l->text().isEmpty())
                labels << l->text();
        }
        s.text = labels.join(QLatin1Char('|'));
        shown << s;
        if (auto *ok = modal->findChild<QAbstractButton *>("okpushButton"))
            ok->click();
    }

    QString m_target;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

} // namespace

// The device web page view in the real window, against the simulator's dashboards.
class lab_web : public QObject
{
    Q_OBJECT

    QTemporaryDir m_appData;
    QTemporaryDir m_downloads;
    Corvane *m_window = nullptr;
    WebView *m_view = nullptr;

    Lab &lab() { return *Lab::current(); }
    QWidget *w(const char *name) const { return m_window->findChild<QWidget *>(QString::fromLatin1(name)); }
    QString labelText(const char *name) const
    {
        return m_window->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }
    QString atelier() { return lab().addresses("ATELIER").first(); }
    QString mirel() { return lab().addresses("MIREL").first(); }
    QString dashboardOf(const QString &ip) { return "http://" + ip + "/cgi-bin/set-dashboard.cgi"; }

    QList<QJsonObject> dashboardRequests(const QString &ip, int from = 0)
    {
        return lab().requests(ip, "/cgi-bin/set-dashboard.cgi").mid(from);
    }

    // Clicks the device's row and waits until its dashboard has loaded in the view.
    bool showDashboard(const QString &ip)
    {
        QSignalSpy loaded(m_view, &QWebEngineView::loadFinished);
        if (!WindowDriver::selectDevice(m_window, ip))
            return false;
        return QTest::qWaitFor(
                   [&] {
                       return !loaded.isEmpty() && loaded.last().at(0).toBool()
                           && m_view->url() == QUrl(dashboardOf(ip));
                   },
                   20000)
            && m_view->title().contains("Dashboard");
    }

    // The page's HTML as the view holds it now.
    QString html()
    {
        QString text;
        bool done = false;
        m_view->page()->toHtml([&](const QString &h) {
            text = h;
            done = true;
        });
        return QTest::qWaitFor([&] { return done; }, 10000) ? text : QString();
    }

    // Clicks with the mouse on the middle of the page element with the given id.
    bool clickElement(const QString &id)
    {
        QVariant where;
        bool done = false;
        m_view->page()->runJavaScript(
            QStringLiteral(
                "(function () { var e = document.getElementById('%1'); if (!e) return null;"
                " var r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                .arg(id),
            [&](const QVariant &v) {
                where = v;
                done = true;
            });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            return false;
        const QVariantList xy = where.toList();
        if (xy.size() != 2 || !m_view->focusProxy())
            return false;
        QTest::mouseClick(m_view->focusProxy(), Qt::LeftButton, Qt::NoModifier,
            QPoint(qRound(xy.at(0).toDouble()), qRound(xy.at(1).toDouble())));
        return true;
    }

    void chooseLanguage(int data) { LanguageMenu::choose(w("language"), data); }

private slots:
    void initTestCase()
    {
        QVERIFY(Lab::current());
        QVERIFY(TestPaths::useTemporaryAppData(m_appData));
        QVERIFY(m_downloads.isValid());
        qRegisterMetaType<QWebEngineDownloadItem *>();
        m_window = new Corvane;
        m_view = m_window->findChild<WebView *>("webEngineView");
        QVERIFY(m_view);
        m_window->resize(1600, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_COMPARE_WITH_TIMEOUT(WindowDriver::deviceItem(m_window, mirel()) != nullptr, true, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(WindowDriver::deviceItem(m_window, atelier()) != nullptr, true, 60000);
    }

    void cleanupTestCase() { delete m_window; }

    // Each re-translation writes the form's placeholder address into PCIP_V; the known local
    // addresses must come back with it, at the start of an English system and at every switch.
    void localAddressesSurviveLanguageChanges()
    {
        const QString addresses = QStringLiteral("10.77.0.1");
        QTRY_COMPARE(labelText("PCIP"), QStringLiteral("PC Ip Address:"));
        QCOMPARE(labelText("PCIP_V"), addresses);
        chooseLanguage(1);
        QTRY_COMPARE(labelText("PCIP"), QStringLiteral("电脑IP地址:"));
        QCOMPARE(labelText("PCIP_V"), addresses);
        chooseLanguage(2);
        QTRY_COMPARE(labelText("PCIP"), QStringLiteral("PC Ip Address:"));
        QCOMPARE(labelText("PCIP_V"), addresses);
    }

    void dashboardOfAnotherModelOnly()
    {
        const int before = dashboardRequests(atelier()).size();
        QVERIFY(showDashboard(atelier()));
        QVERIFY(w("web_widget")->isVisible());
        QVERIFY(!w("right_widget")->isVisible());
        QVERIFY(!w("middle_widget")->isVisible());
        QVERIFY(html().contains("ATELIER"));

        // A MIREL device uses the form: the view is emptied and hidden.
        QVERIFY(WindowDriver::selectDevice(m_window, mirel()));
        QTRY_VERIFY(!w("web_widget")->isVisible());
        QVERIFY(w("right_widget")->isVisible());
        QTRY_VERIFY(!html().contains("Dashboard"));

        // Back to the other device: its dashboard is loaded again.
        QVERIFY(showDashboard(atelier()));
        QVERIFY(w("web_widget")->isVisible());
        QCOMPARE(dashboardRequests(atelier()).size(), before + 2);
    }

    void newWindowLinkLoadsInPlace()
    {
        QVERIFY(showDashboard(atelier()));
        auto visibleWindows = [] {
            int n = 0;
            for (QWidget *top : QApplication::topLevelWidgets())
                n += top->isVisible();
            return n;
        };
        const int windows = visibleWindows();
        QVERIFY(clickElement("help"));
        QTRY_COMPARE_WITH_TIMEOUT(m_view->url(), QUrl("http://" + atelier() + "/cgi-bin/help.cgi"), 20000);
        QTRY_COMPARE(m_view->title(), QStringLiteral("Device help"));
        QCOMPARE(visibleWindows(), windows);
        // The view made for the new window has handed over its address and is gone.
        QTRY_COMPARE(w("web_widget")->findChildren<QWebEngineView *>().size(), 1);
        QCOMPARE(visibleWindows(), windows);
    }

    void downloads_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<int>("state");

        const QStringList txt { "txt(*.txt)", "All file(*.*)" };
        QTest::newRow("colon and question mark")
            << "export-odd" << true << "rec01.txt" << txt << int(QWebEngineDownloadItem::DownloadCompleted);
        QTest::newRow("no dot") << "export-plain" << true << "devicelog" << QStringList { "All file(*.*)" }
                                << int(QWebEngineDownloadItem::DownloadCompleted);
        QTest::newRow("cancelled") << "export" << false << "device-config.txt" << txt
                                   << int(QWebEngineDownloadItem::DownloadCancelled);
        QTest::newRow("breaks off") << "diagnostics" << true << "diagnostics.bin"
                                    << QStringList { "bin(*.bin)", "All file(*.*)" }
                                    << int(QWebEngineDownloadItem::DownloadInterrupted);
    }

    void downloads()
    {
        QFETCH(QString, link);
        QFETCH(bool, save);
        QFETCH(QString, proposed);
        QFETCH(QStringList, filters);
        QFETCH(int, state);

        QVERIFY(showDashboard(atelier()));
        const QString target = m_downloads.filePath(QString(QTest::currentDataTag()).replace(' ', '_'));
        QSignalSpy requested(m_view->page()->profile(), &QWebEngineProfile::downloadRequested);
        DialogAnswerer answerer(save ? target : QString());
        QVERIFY(clickElement(link));
        QTRY_VERIFY_WITH_TIMEOUT(!requested.isEmpty(), 20000);
        // A transfer that breaks off is restarted by the engine, as a new item, before it is given up
        // (and left interrupted).
        auto last = [&] { return requested.last().at(0).value<QWebEngineDownloadItem *>(); };
        QVERIFY(last());
        QTRY_COMPARE_WITH_TIMEOUT(int(last()->state()), state, 30000);

        QVERIFY(!answerer.shown.isEmpty());
        const Shown dialog = answerer.shown.first();
        QCOMPARE(dialog.title, QStringLiteral("Save as"));
        QCOMPARE(dialog.proposed, proposed);
        QCOMPARE(dialog.filters, filters);

        switch (state) {
        case QWebEngineDownloadItem::DownloadCompleted: {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("eParam_DeviceName="));
            QCOMPARE(answerer.shown.size(), 1); // a finished download says nothing
            break;
        }
        case QWebEngineDownloadItem::DownloadCancelled:
            QTest::qWait(500);
            QVERIFY(!QFile::exists(target));
            QCOMPARE(answerer.shown.size(), 1);
            break;
        default:
            QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 2, 10000);
            QTest::qWait(500);
            QCOMPARE(answerer.shown.size(), 2); // one question where to save, one message
            QCOMPARE(answerer.shown.at(1).text, QStringLiteral("Download failed: ") + QFileInfo(target).fileName());
            QVERIFY(QFileInfo(target).size() < 256 * 1024);
            break;
        }
    }

    void renderProcessCrashReloads()
    {
        QVERIFY(showDashboard(atelier()));
        const qint64 pid = m_view->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QSignalSpy ended(m_view, &QWebEngineView::renderProcessTerminated);
        QSignalSpy loaded(m_view, &QWebEngineView::loadFinished);
        const int before = dashboardRequests(atelier()).size();
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(dashboardRequests(atelier()).size() > before, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().at(0).toBool(), 20000);
        QVERIFY(m_view->page()->renderProcessPid() > 0);
        QVERIFY(m_view->page()->renderProcessPid() != pid);
        QVERIFY(html().contains("ATELIER"));
    }

    // Dashboards set a lasting session cookie; it is sent back within a run, never in the next one.
    void cookiesDoNotOutliveARun()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        // One run; empty when it loaded the dashboard twice and ended well, else what happened.
        auto run = [&] {
            QProcess helper;
            helper.setProcessEnvironment(env);
            helper.setProcessChannelMode(QProcess::MergedChannels);
            helper.start(TestPaths::helper("webview_run"), { dashboardOf(mirel()) });
            const bool ended = helper.waitForFinished(90000);
            const QByteArray output = helper.readAll();
            if (ended && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0)
                return QString();
            return QStringLiteral("ended %1, status %2, code %3: %4")
                .arg(ended)
                .arg(helper.exitStatus())
                .arg(helper.exitCode())
                .arg(QString::fromLocal8Bit(output.right(3000)));
        };
        const int from = dashboardRequests(mirel()).size();
        QString failure = run();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QList<QJsonObject> first = dashboardRequests(mirel(), from);
        QCOMPARE(first.size(), 2);
        QVERIFY(!first.at(0).contains("cookie"));
        QVERIFY2(first.at(1).value("cookie").toString().startsWith("session="), "sent back within the run");

        failure = run();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QList<QJsonObject> second = dashboardRequests(mirel(), from + 2);
        QCOMPARE(second.size(), 2);
        QVERIFY2(!second.at(0).contains("cookie"), qPrintable(second.at(0).value("cookie").toString()));
    }
};

CORVANE_LAB_MAIN(lab_web, "--mirel", "1", "--atelier", "1")

#include "lab_web.moc"
