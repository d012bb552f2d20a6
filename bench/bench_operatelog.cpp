// Caller's cost of the operation log (composing a line and handing it to writeOperateLog) against two
// references measured in the same run: a plain synchronous append of the same lines, and the floor of
// a writer-per-line design, composing the line plus one QThread::start of an idle thread.
// A burst of 100,000 lines over 10 tags; then every line is looked for in the files.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "operatelog_threads.h"

namespace {
constexpr int kLines = 100000;
constexpr int kTags = 10;

struct Figures
{
    double medianUs;
    double p99Us;
    double totalMs;
};

Figures summarise(std::vector<qint64> &costsNs, qint64 totalNs)
{
    std::sort(costsNs.begin(), costsNs.end());
    return { costsNs[costsNs.size() / 2] / 1000.0, costsNs[size_t(costsNs.size() * 0.99)] / 1000.0, totalNs / 1e6 };
}

QString tagOf(int i)
{
    return QStringLiteral("10.77.0.%1").arg(i % kTags + 1);
}

const QString kSource = QStringLiteral("..\\..\\tools\\corvane_app\\ui\\corvane");
const QString kFunction = QStringLiteral("Corvane::execCurl");

QString compose(const QString &message)
{
    return composeOperateLogLine(message, kSource, 120, kFunction);
}

// A thread that does nothing: starting it is all a writer-per-line log must cost its caller.
class IdleWriter : public QThread
{
public:
    QString text;

protected:
    void run() override { }
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir appdata;
    if (!appdata.isValid())
        return 1;
    qputenv("APPDATA", appdata.path().toUtf8());

    QStringList messages;
    messages.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
        messages << QStringLiteral("%1  执行Curl   curl -d eParam_NDIName=bench%2 -X POST http://%3:8081/config?")
                        .arg(140000 + i % 97)
                        .arg(i)
                        .arg(tagOf(i));
    // The pool, as the program calls it: compose, then hand over.
    std::vector<qint64> poolCosts(kLines);
    QElapsedTimer total;
    QElapsedTimer one;
    total.start();
    for (int i = 0; i < kLines; ++i) {
        one.start();
        writeOperateLog(tagOf(i), compose(messages.at(i)));
        poolCosts[size_t(i)] = one.nsecsElapsed();
    }
    const qint64 poolCallerNs = total.nsecsElapsed();
    waitOperateLogWriters();
    const qint64 poolDrainedNs = total.nsecsElapsed();

    // The floor: compose, then start an idle thread of a pool as large as the writers' (each one
    // has ended before it is started again; that wait is not counted, so its total is the sum of the
    // calls).
    std::vector<qint64> floorCosts(kLines);
    std::vector<IdleWriter> idle(kOperateLogWriters);
    qint64 floorNs = 0;
    for (int i = 0; i < kLines; ++i) {
        IdleWriter &writer = idle[size_t(i % kOperateLogWriters)];
        writer.wait();
        one.start();
        writer.text = compose(messages.at(i));
        writer.start(QThread::LowPriority);
        floorCosts[size_t(i)] = one.nsecsElapsed();
        floorNs += floorCosts[size_t(i)];
    }
    for (IdleWriter &writer : idle)
        writer.wait();

    // The reference: the caller composes, opens, appends and closes the file itself.
    const QString refDir = appdata.path() + QStringLiteral("/reference/");
    QDir().mkpath(refDir);
    std::vector<qint64> syncCosts(kLines);
    total.start();
    for (int i = 0; i < kLines; ++i) {
        one.start();
        QFile file(refDir + tagOf(i) + QStringLiteral("_corvane.txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            QTextStream stream(&file);
            stream.setCodec("utf-8");
            stream << compose(messages.at(i)) << '\n';
        }
        syncCosts[size_t(i)] = one.nsecsElapsed();
    }
    const qint64 syncNs = total.nsecsElapsed();

    // Every line must be in a normal or an overtake file, exactly once.
    const QRegularExpression id(QStringLiteral("eParam_NDIName=bench(\\d+) "));
    std::vector<int> seen(kLines, 0);
    int normalLines = 0;
    int overtakeLines = 0;
    QDirIterator it(appdata.path() + QStringLiteral("/Corvane/log"), QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool overtake = path.endsWith(QStringLiteral("_corvane_overtake.txt"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            const int n = id.match(line).captured(1).toInt();
            if (n >= 0 && n < kLines)
                ++seen[size_t(n)];
            ++(overtake ? overtakeLines : normalLines);
        }
    }
    const int found = int(std::count_if(seen.begin(), seen.end(), [](int c) { return c >= 1; }));
    const int doubled = int(std::count_if(seen.begin(), seen.end(), [](int c) { return c > 1; }));

    const Figures pool = summarise(poolCosts, poolCallerNs);
    const Figures sync = summarise(syncCosts, syncNs);
    const Figures floor = summarise(floorCosts, floorNs);
    std::printf("operation log burst: %d lines over %d tags, %d logical processors\n", kLines, kTags,
        QThread::idealThreadCount());
    std::printf("%-28s %12s %12s %14s\n", "", "median us", "p99 us", "total ms");
    std::printf("%-28s %12.2f %12.2f %14.1f\n", "compose + writeOperateLog", pool.medianUs, pool.p99Us, pool.totalMs);
    std::printf("%-28s %12s %12s %14.1f\n", "  until all writers done", "", "", poolDrainedNs / 1e6);
    std::printf(
        "%-28s %12.2f %12.2f %14.1f\n", "floor: compose + start idle", floor.medianUs, floor.p99Us, floor.totalMs);
    std::printf("%-28s %12.2f %12.2f %14.1f\n", "plain synchronous append", sync.medianUs, sync.p99Us, sync.totalMs);
    std::printf("%-28s %12.2f %12.2f %14.2f\n", "ratio pool / floor", pool.medianUs / floor.medianUs,
        pool.p99Us / floor.p99Us, pool.totalMs / floor.totalMs);
    std::printf("%-28s %12.2f %12.2f %14.2f\n", "ratio pool / plain", pool.medianUs / sync.medianUs,
        pool.p99Us / sync.p99Us, pool.totalMs / sync.totalMs);
    std::printf("lines found: %d of %d (normal files %d, overtake files %d, duplicates %d, missing %d)\n", found,
        kLines, normalLines, overtakeLines, doubled, kLines - found);
    return found == kLines && doubled == 0 && normalLines + overtakeLines == kLines ? 0 : 1;
}
