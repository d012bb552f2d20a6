#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Catches what the program opens through QDesktopServices, once installed as its handler:
// QDesktopServices::setUrlHandler("file", &catcher, "open").
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};
