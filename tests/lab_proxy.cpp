#include <QtTest>

#include <QAbstractButton>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

#include "configvalues.h"
#include "corvane.h"
#include "item.h"
#include "lab.h"
#include "modalanswerer.h"
#include "testpaths.h"
#include "treeitems.h"
#include "treeview.h"
#include "windowdriver.h"

// The web view in the form needs the shared OpenGL context before the application exists.
static const bool s_beforeApplication = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// With a proxy set in the environment, as on many facility desks, every way the program reaches a
// device still goes direct: the HTTP engine's probes and reads, the curl writes, the status
// channels and the dashboard.
class lab_proxy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_appData;
    QTcpServer m_proxy; // records every connection that reaches it, answers none
    QStringList m_reached;
    Corvane *m_window = nullptr;

    Lab &lab() { return *Lab::current(); }
    Item *root() { return m_window->findChild<TreeView *>("listView")->rootItem(); }

    QJsonObject waitFor(int from, const QString &device, int port, const QString &method, const QString &path)
    {
        return lab().waitForRequest(
            [&](const QJsonObject &r) {
                return r.value("device").toString() == device && r.value("port").toInt() == port
                    && r.value("method").toString() == method && r.value("path").toString() == path;
            },
            30000, from);
    }

    bool configurationRead(const QString &ip)
    {
        for (const QString &p : ConfigValues::configParams(true)) {
            if (!root()->find(ip)->value(p.toUtf8().constData()).isValid())
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Lab::current());
        QVERIFY(TestPaths::useTemporaryAppData(m_appData));
        connect(&m_proxy, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_proxy.nextPendingConnection()) {
                m_reached << socket->peerAddress().toString();
                socket->deleteLater();
            }
        });
        QVERIFY(m_proxy.listen(QHostAddress::Any));
        const QByteArray proxy = "http://10.77.0.1:" + QByteArray::number(m_proxy.serverPort());
        qputenv("http_proxy", proxy);
        qputenv("HTTPS_PROXY", proxy);
        qputenv("ALL_PROXY", proxy);
    }

    // The fake proxy is one a program of this environment really uses: plain curl goes there.
    void proxyCatchesPlainCurl()
    {
        QProcess curl;
        curl.start("curl", { "-s", "-m", "3", "http://" + lab().addresses("MIREL").first() + ":8081/" });
        QVERIFY(curl.waitForFinished(10000));
        QTRY_COMPARE(m_reached.size(), 1);
        m_reached.clear();
    }

    void everythingGoesDirect()
    {
        m_window = new Corvane;
        m_window->resize(1600, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        // Discovery: the engine's probes list every device.
        QTRY_COMPARE_WITH_TIMEOUT(TreeItems::listedAddresses(root()).size(), lab().devices().size(), 60000);

        // The status channels follow the selection of a MIREL device.
        const QString mirel = lab().addresses("MIREL").first();
        int from = lab().requests().size();
        QVERIFY(WindowDriver::clickDevice(m_window, mirel));
        QTRY_COMPARE(m_window->property("deviceip").toString(), mirel);
        QVERIFY(!waitFor(from, mirel, 8001, "WS", "/").isEmpty());
        QVERIFY(!waitFor(from, mirel, 8002, "WS", "/").isEmpty());
        // The whole configuration is read (and shown) before the form is saved.
        QTRY_VERIFY_WITH_TIMEOUT(configurationRead(mirel), 20000);

        // A save: the curl writes reach the device.
        from = lab().requests().size();
        ModalAnswerer answerer;
        QTest::mouseClick(m_window->findChild<QAbstractButton *>("save"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.shown.size(), 1, 30000);
        QVERIFY2(answerer.shown.first().contains(QStringLiteral("设置参数成功.")), qPrintable(answerer.shown.first()));
        QVERIFY(!waitFor(from, mirel, 8081, "POST", "/config").isEmpty());

        // The dashboard of another model loads in the view.
        const QString atelier = lab().addresses("ATELIER").first();
        auto *view = m_window->findChild<QWebEngineView *>("webEngineView");
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        from = lab().requests().size();
        QVERIFY(WindowDriver::clickDevice(m_window, atelier));
        QTRY_COMPARE(m_window->property("deviceip").toString(), atelier);
        QVERIFY(!waitFor(from, atelier, 80, "GET", "/cgi-bin/set-dashboard.cgi").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().at(0).toBool(), 20000);
        QTRY_VERIFY(view->title().contains("Dashboard"));

        QVERIFY2(m_reached.isEmpty(), qPrintable(m_reached.join(',')));
    }

    void cleanupTestCase()
    {
        delete m_window;
        QVERIFY2(m_reached.isEmpty(), qPrintable(m_reached.join(',')));
    }
};

CORVANE_LAB_MAIN(lab_proxy, "--mirel", "2", "--atelier", "1")

#include "lab_proxy.moc"
