/*
 * Runs a test object through Qt Test while log lines from other threads are queued to the
 * application's thread before Qt Test's handler gets them. execTest() puts its own handler over
 * the one Qt Test installs and removes it before Qt Test cleans up. Functions can be left out of a
 * run by passing Qt Test the names of the others.
 */
#include "testexec.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

namespace {

QtMessageHandler g_testLog = nullptr;
std::atomic<bool> g_running { false };

// Owns the context's strings, since the pointers in a QMessageLogContext need not outlive the
// handler call and a queued line is written later.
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
    // A fatal message is written at once from whichever thread sent it: the process aborts
    // afterwards, and a queued line would be lost.
    if (type == QtFatalMsg || !app || QThread::currentThread() == app->thread()) {
        g_testLog(type, context, text);
        return;
    }
    const CopiedContext copy(context);
    QMetaObject::invokeMethod(app, [type, copy, text] {
        // A line still queued when the run ends is dropped, as Qt Test's handler is no longer in
        // use by then.
        if (!g_running)
            return;
        const QMessageLogContext context(copy.file.constData(), copy.line, copy.function.constData(),
            copy.category.constData());
        g_testLog(type, context, text);
    }, Qt::QueuedConnection);
}

// The test functions of `test` but those named in `skipped`, as Qt Test finds them.
QList<QByteArray> functionsBut(const QObject *test, const QList<QByteArray> &skipped)
{
    static const QList<QByteArray> special { "initTestCase", "cleanupTestCase", "init", "cleanup" };
    QList<QByteArray> names;
    const QMetaObject *meta = test->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
            && method.parameterCount() == 0 && !name.endsWith("_data") && !special.contains(name)
            && !skipped.contains(name))
            names << name;
    }
    return names;
}

} // namespace

int execTest(QObject *test, int argc, char **argv)
{
    // CORVANE_TEST_SKIP=f1,f2: every test function but these (a long one runs as a test of its own).
    QList<QByteArray> functions;
    std::vector<char *> args(argv, argv + argc);
    const QByteArray skip = qgetenv("CORVANE_TEST_SKIP");
    if (!skip.isEmpty()) {
        functions = functionsBut(test, skip.split(','));
        // args points into these byte arrays, so the list must stay alive and unchanged until the
        // run is over. Skipping f1 out of f1, f2 and f3 appends f2 and f3.
        for (QByteArray &name : functions)
            args.push_back(name.data());
    }
    // argv ends with a null pointer that argc does not count, hence the size minus one below.
    args.push_back(nullptr);
    QTest::qInit(test, int(args.size()) - 1, args.data()); // installs Qt Test's own handler
    g_testLog = qInstallMessageHandler(&handle);
    g_running = true;
    const int rc = QTest::qRun();
    g_running = false;
    qInstallMessageHandler(g_testLog);
    QTest::qCleanup();
    return rc;
}
