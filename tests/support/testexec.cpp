#include "testexec.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

QtMessageHandler g_testLog = nullptr;
std::atomic<bool> g_running { false };

struct CopiedContext
{
    explicit CopiedContext(const QMessageLogContext &context)
        : file(context.file), function(context.function), category(context.category), line(context.line)
    {
    }
    QByteArray file, function, category;
    int line;
};

void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (type == QtFatalMsg || !app || QThread::currentThread() == app->thread()) {
        g_testLog(type, context, text);
        return;
    }
    const CopiedContext copy(context);
    QMetaObject::invokeMethod(app, [type, copy, text] {
        if (!g_running)
            return;
        const QMessageLogContext context(copy.file.constData(), copy.line, copy.function.constData(),
            copy.category.constData());
        g_testLog(type, context, text);
    }, Qt::QueuedConnection);
}

} // namespace

int execTest(QObject *test, int argc, char **argv)
{
    QTest::qInit(test, argc, argv); // installs Qt Test's own handler
    g_testLog = qInstallMessageHandler(&handle);
    g_running = true;
    const int rc = QTest::qRun();
    g_running = false;
    qInstallMessageHandler(g_testLog);
    QTest::qCleanup();
    return rc;
}
