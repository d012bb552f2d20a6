#include "webview.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QNetworkDiskCache>
#include <QNetworkProxyFactory>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "messagebox.h"
#include "userfolder.h"

CustomWebEnginePage::CustomWebEnginePage(QObject *parent)
    : QWebEnginePage(parent)
{
}

WebView::WebView(QWidget *parent)
    : QWebEngineView(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Cookies live for one run only. Clearing them below is not enough on its own: the engine does
    // that in the background, and the first page could still go out with a cookie of the last run.
    QWebEngineProfile::defaultProfile()->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    setPage(new CustomWebEnginePage);

    // Devices are reached directly, never through a proxy of the system or the environment.
    QNetworkProxyFactory::setUseSystemConfiguration(false);

    QWebEngineSettings *s = settings();
    s->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    m_cache = new QNetworkDiskCache(this);
    m_cache->setCacheDirectory(webCacheDir());
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    page()->setBackgroundColor(Qt::darkGray);

    QWebEngineProfile *profile = page()->profile();
    connect(this, &QWebEngineView::loadFinished, this, &WebView::loadFinishedOK);
    connect(profile, &QWebEngineProfile::downloadRequested, this, &WebView::webDownload);
    connect(this, &QWebEngineView::titleChanged, this, &QWidget::setWindowTitle);
    connect(this, &QWebEngineView::iconChanged, this, &WebView::on_iconChanged);
    connect(this, &QWebEngineView::renderProcessTerminated, this, &WebView::OnRenderProcessTerminated);
    connect(this, &QWebEngineView::urlChanged, this, &WebView::R_urlChanged);

    setAcceptDrops(false);

    // Every start begins without the pages and cookies of earlier runs.
    profile->clearHttpCache();
    profile->cookieStore()->deleteAllCookies();
}

WebView::~WebView()
{
    // The page goes after the view that shows it.
    page()->deleteLater();
}

QString WebView::webCacheDir()
{
    // Under the same per-user root as the program's own folders: an unset APPDATA must not put
    // the cache at the file-system root.
    QString path = QStringLiteral("%1/%2").arg(perUserRoot(), QStringLiteral("QUILLORAIM"));
    QDir().mkpath(path);
    path += QStringLiteral("/webcache");
    QDir().mkpath(path);
    return path;
}

QString WebView::cleanFileName(const QString &suggested)
{
    QString name = suggested;
    for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
        name.remove(c);
    return name;
}

QString WebView::saveFilter(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("All file(*.*)");
    return QStringLiteral("%1(*.%1);;All file(*.*)").arg(fileName.mid(dot + 1));
}

void WebView::setUrl(QUrl url)
{
    urlText = url.toString();
    qDebug() << "加载网页开始 " << urlText << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) << "\n";
    load(url);
}

void WebView::loadFinishedOK(bool l)
{
    qDebug() << "加载网页完成 " << l << urlText << QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))
             << "\n";
}

void WebView::webDownload(QWebEngineDownloadItem *item)
{
    if (item->state() != QWebEngineDownloadItem::DownloadRequested)
        return;
    // Every view shares the default profile: each answers only the downloads of its own page.
    if (item->page() && item->page() != page())
        return;
    // The engine restarts a download that broke off by itself, as a new item of the same id: it goes
    // to the place already chosen instead of asking again.
    QString path = m_savedTargets.value(item->id());
    if (path.isEmpty()) {
        const QString name = cleanFileName(item->suggestedFileName());
        path = QFileDialog::getSaveFileName(nullptr, tr("另存为"), name, saveFilter(name));
        if (path.isEmpty()) {
            item->cancel();
            return;
        }
        m_savedTargets.insert(item->id(), path);
    }
    const QFileInfo target(path);
    item->setDownloadDirectory(target.absolutePath());
    item->setDownloadFileName(target.fileName());
    connect(item, &QWebEngineDownloadItem::finished, this, &WebView::on_finished);
    connect(item, &QWebEngineDownloadItem::stateChanged, this, &WebView::R_downloadStateChanged);
    connect(item, &QWebEngineDownloadItem::downloadProgress, this, &WebView::on_downloadProgress);
    item->accept();
}

void WebView::on_finished()
{
    reportFailure(qobject_cast<QWebEngineDownloadItem *>(sender()));
}

void WebView::R_downloadStateChanged()
{
    reportFailure(qobject_cast<QWebEngineDownloadItem *>(sender()));
}

void WebView::reportFailure(QWebEngineDownloadItem *item)
{
    // A finished download needs no word; one that broke off would otherwise go unnoticed. The
    // engine leaves such an item interrupted (it could be resumed) without finishing it.
    if (!item || item->state() != QWebEngineDownloadItem::DownloadInterrupted
        || m_reportedFailures.contains(item->id()))
        return;
    m_reportedFailures.insert(item->id());
    const QString text = tr("下载失败: ") + item->downloadFileName();
    // Shown after the engine's notification has returned.
    QTimer::singleShot(0, this, [this, text] {
        messageBox box(text, window());
        box.exec();
    });
}

void WebView::on_downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    Q_UNUSED(bytesReceived)
    Q_UNUSED(bytesTotal)
}

void WebView::on_iconChanged(QIcon icon)
{
    setWindowIcon(icon);
}

void WebView::OnRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    qDebug() << "render process ended" << status << exitCode;
    QTimer::singleShot(0, this, [this] { reload(); });
}

void WebView::R_urlChanged(QUrl url)
{
    qDebug() << "R_urlChanged  " << url;
}

QWebEngineView *WebView::createWindow(QWebEnginePage::WebWindowType type)
{
    Q_UNUSED(type)
    // Never shown: its page's first address is loaded here, then it is released.
    auto *extra = new QWebEngineView(parentWidget());
    extra->hide();
    connect(extra, &QWebEngineView::urlChanged, this, [this, extra](const QUrl &url) {
        if (url.isEmpty())
            return;
        extra->disconnect(this);
        setUrl(url);
        extra->deleteLater();
    });
    return extra;
}
