#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

#include <unistd.h>

#include <vector>

#include "corvane.h"
#include "corvaneresources.h"
#include "crashhandler.h"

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

    initCorvaneResources();
    const int fontId = QFontDatabase::addApplicationFont(QStringLiteral(":/font/font/Cantarell-Regular-5.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (!families.isEmpty()) {
        QFont font(families.first());
        font.setFamilies(families);
        QApplication::setFont(font);
    }

    a.setStyleSheet(QStringLiteral("file:///:/qss/magic.qss"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon/icon/CV.ico")));
    QApplication::setApplicationName(QStringLiteral("Corvane"));

    Corvane w;
    CrashHandler::instance()->setDumpPath(Corvane::dataDir(QStringLiteral("Dump")));

    w.show();
    return a.exec();
}
