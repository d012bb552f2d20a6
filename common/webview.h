#pragma once

#include <QWebEngineView>

// Shows the web dashboard of devices of other models inside the window.
class WebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit WebView(QWidget *parent = nullptr);
};
