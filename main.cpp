#include <QApplication>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <unistd.h>

#include <vector>

#include "corvane.h"
#include "corvaneresources.h"
#include "crashhandler.h"
#include "operatelog_threads.h"

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // The embedded web view shares the widgets' OpenGL context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // Chromium refuses to start its sandbox as root; only then is it switched off.
    std::vector<char *> args(argv, argv + argc);
    static char noSandbox[] = "--no-sandbox";
    if (geteuid() == 0)
        args.push_back(noSandbox);
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;

    QApplication a(count, args.data());

    applyCorvaneAppearance(a);
    // Names the installed desktop entry, so that the desktop shows its icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvane.Corvane"));

    // Devices are reached directly: no proxy of the system or the environment, before any request.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    int result = 0;
    {
        Corvane w;
        CrashHandler::instance()->setDumpPath(Corvane::dataDir(QStringLiteral("Dump")));

        w.show();
        result = a.exec();
    }
    // Lines logged by the window up to its end are written now: at static destruction the Qt
    // globals the writers use (time zone, codecs, paths) may already be gone.
    waitOperateLogWriters();
    return result;
}
