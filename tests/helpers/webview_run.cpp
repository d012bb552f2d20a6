// One run of a program with the web view: loads the address in argv[1], loads it once more when
// that has finished, and ends with 0 (or 1 when a load failed, 2 after 60 s). Two such runs show
// what one run leaves to the next.
#include <QApplication>
#include <QTimer>
#include <QUrl>

#include "webview.h"

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2)
        return 3;
    auto *view = new WebView;
    view->resize(800, 600);
    view->show();
    int loads = 0;
    int code = 2;
    // The view and its page go while the event loop still runs and before the profile, as at a
    // normal end of the program.
    auto finish = [&](int result) {
        code = result;
        view->disconnect(&app);
        view->deleteLater();
        QTimer::singleShot(500, &app, &QCoreApplication::quit);
    };
    QObject::connect(view, &QWebEngineView::loadFinished, &app, [&](bool ok) {
        if (!ok)
            finish(1);
        else if (++loads == 2)
            finish(0);
        else
            view->setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
    });
    view->setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
    QTimer::singleShot(60000, &app, [&] { finish(2); });
    app.exec();
    return code;
}
