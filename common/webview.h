#pragma once

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineView>

class QNetworkDiskCache;

// The page of the view: the default profile's behaviour, certificate errors included (refused).
class CustomWebEnginePage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit CustomWebEnginePage(QObject *parent = nullptr);
};

// Shows the web dashboard of devices of other models inside the window. Links that ask for a new
// window load in place; downloads are saved through a save dialog; a crashed render process
// reloads the page.
class WebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    // The folder given to the view's disk cache: <per-user root>/QUILLORAIM/webcache.
    static QString webCacheDir();

    // With the suffix S after the name's last ".": "S(*.S);;All file(*.*)"; else "All file(*.*)".
    static QString saveFilter(const QString &fileName);
    // The suggested name without \ / : * ? " < > |.
    static QString cleanFileName(const QString &suggested);

public slots:
    void setUrl(QUrl url);
    void loadFinishedOK(bool l);
    void webDownload(QWebEngineDownloadItem *item);
    void on_finished();
    void on_downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void on_iconChanged(QIcon icon);
    void OnRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void R_urlChanged(QUrl url);

private slots:
    void R_downloadStateChanged();

protected:
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override;

private:
    // Shows the failure of a download the user placed, once per download.
    void reportFailure(QWebEngineDownloadItem *item);

    QString urlText;
    QNetworkDiskCache *m_cache = nullptr;
    QHash<quint32, QString> m_savedTargets; // download id -> the path the user chose
    QSet<quint32> m_reportedFailures;
};
