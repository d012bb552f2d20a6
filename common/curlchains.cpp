/*
 * Drives curl processes from one local event loop. fill starts chains while slots are free, step
 * starts one command of a chain, and done stores its output and calls step for the next; a chain
 * that has run out of commands frees its slot and calls fill again. The lambdas share the counters
 * and the loop by reference, so they must not outlive run.
 */
#include "curlchains.h"

#include <QEventLoop>
#include <QTimer>

#include "childprocess.h"
#include "curltool.h"
#include "deviceapi.h"
#include "operatelogline.h"

namespace CurlChains {

namespace {
const QString kLogSource = QStringLiteral("..\\..\\tools\\corvane_app\\common\\curlchains");
}

QVector<QStringList> run(const QVector<Chain> &chains, const std::function<void(int)> &progress,
    const QString &logFunction)
{
    QVector<QStringList> outputs(chains.size());
    int nextChain = 0, running = 0, finished = 0;
    QEventLoop loop;
    std::function<void(int, int)> step;
    std::function<void()> fill = [&] {
        while (running < kParallelDevices && nextChain < chains.size()) {
            // Counted before step, because a chain without commands ends inside that call and
            // gives the slot back.
            ++running;
            step(nextChain++, 0);
        }
        if (running == 0)
            loop.quit();
    };
    step = [&](int chain, int k) {
        const Chain &c = chains.at(chain);
        if (k >= c.commands.size()) {
            --running;
            if (progress)
                progress(++finished);
            fill();
            return;
        }
        auto *process = new ChildProcess;
        const QString id = QString::number(reinterpret_cast<quintptr>(process));
        logOperateLine(c.ip, id + QStringLiteral("  执行Curl   ") + DeviceApi::commandLine(c.commands.at(k)),
            kLogSource, __LINE__, logFunction);
        auto done = [&, process, id, chain, k] {
            const QString output = QString::fromLocal8Bit(process->readAllStandardOutput());
            logOperateLine(chains.at(chain).ip, id + QStringLiteral("  执行Curl返回数据   ") + output, kLogSource,
                __LINE__, logFunction);
            outputs[chain] << output;
            process->deleteLater();
            step(chain, k + 1);
        };
        QObject::connect(process, &ChildProcess::stateChanged, &loop, [process, done](QProcess::ProcessState state) {
            if (state == QProcess::NotRunning && !process->property("ended").toBool()) {
                process->setProperty("ended", true);
                done();
            }
        });
        // With no process started, no state change would lead to done, so it is queued here and
        // runs from the loop instead of nesting inside step.
        if (!CurlTool::start(process, c.commands.at(k)) && !process->property("ended").toBool()) {
            process->setProperty("ended", true);
            QTimer::singleShot(0, &loop, done);
        }
    };
    fill();
    // A quit sent before exec is lost: if only empty chains were given, exec would wait for ever.
    if (running > 0)
        loop.exec();
    return outputs;
}

} // namespace CurlChains
