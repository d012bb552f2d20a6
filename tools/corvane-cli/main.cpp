#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTranslator>

#include "commands.h"
#include "operatelog_threads.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    // The command line speaks English: the core's own texts come from the English catalogue.
    QTranslator english;
    if (english.load(QStringLiteral(":/cli/en_CN.qm")))
        QCoreApplication::installTranslator(&english);
    // Devices are reached directly, as by the window: no proxy of the system or the environment.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    const int status = runCorvaneCli(QCoreApplication::arguments().mid(1));
    waitOperateLogWriters();
    return status;
}
