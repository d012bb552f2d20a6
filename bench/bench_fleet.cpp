// Applying a configuration file to 50 simulated devices through the real window: from the click on
// the apply button to the summary (file chosen and the preview confirmed at once), beside the same
// writes made by `curl` in a shell loop, in the same run.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "configfile.h"
#include "corvane.h"
#include "deviceapi.h"
#include "item.h"
#include "lab.h"
#include "treemodel.h"
#include "treeview.h"
#include "windowdriver.h"

namespace {

// Sets the lab's size, the slice of addresses used, the selection check and the number of summary
// entries expected, so all of them change together.
constexpr int kDevices = 50;
constexpr int kRounds = 4;

// Takes its list by value, so sorting leaves the caller's order alone. An even count averages the
// two middle values: 10, 20, 30, 50 gives 25. An empty list gives -1.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

// Neighbouring values of i differ in all three parameters: 0 gives Bench 0, 8000 and 10, while 1
// gives Bench 1, 9000 and 11. The window writes the even sets and the shell loop the odd ones, so
// neither finds its own values already in place.
QMap<QString, QString> round(int i)
{
    return { { "eParam_NDIName", QStringLiteral("Bench %1").arg(i) },
        { "eParam_NDIHXBitRate", QString::number(8000 + 1000 * (i % 2)) },
        { "eParam_SDIVolume", QString::number(10 + i % 2) } };
}

// The same writes, one curl process after the other, from a shell loop.
double shellLoop(const QStringList &ips, const QMap<QString, QString> &values)
{
    QString script = QStringLiteral("for ip in %1; do\n").arg(ips.join(' '));
    // Key and value go in through a single arg() call, so a percent escape in the encoded value
    // cannot be taken for a place marker.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        script += QStringLiteral("  curl -s -d 'action=set&param_name=%1&value=%2' -X POST \"http://$ip:8081/config?\" "
                                 ">/dev/null\n")
                      .arg(it.key(), DeviceApi::formEncode(it.value()));
    script += QStringLiteral("done\n");
    // Started before bash, so the shell's own start counts along with one curl process per write,
    // 150 for 50 devices.
    QElapsedTimer t;
    t.start();
    QProcess sh;
    sh.start("bash", { "-c", script });
    sh.waitForFinished(120000);
    return t.nsecsElapsed() / 1e6;
}

int runBench(const QString &folder)
{
    Lab *lab = Lab::current();
    // A missing lab gives an empty list, which the size check below turns into the same failure as
    // too few devices.
    const QStringList ips = lab ? lab->addresses("MIREL").mid(0, kDevices) : QStringList();
    if (ips.size() < kDevices) {
        std::fprintf(stderr, "bench_fleet: the lab did not come up\n");
        return 1;
    }
    Corvane window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // The time-out applies to each device in turn, not to the whole fleet.
    for (const QString &ip : ips) {
        if (!QTest::qWaitFor([&] { return WindowDriver::deviceItem(&window, ip) != nullptr; }, 120000)) {
            std::fprintf(stderr, "bench_fleet: %s was not discovered\n", qPrintable(ip));
            return 1;
        }
    }
    auto *view = window.findChild<TreeView *>("listView");
    auto *apply = window.findChild<QPushButton *>("fleetApplyConfig");
    QList<double> applyMs, shellMs;
    for (int i = 0; i < kRounds; ++i) {
        // Every device selected (the list's multi-selection).
        view->clearSelection();
        for (const QString &ip : ips) {
            const QModelIndex index = WindowDriver::deviceIndex(view, WindowDriver::deviceItem(&window, ip));
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // A partial selection would time fewer writes than the shell loop makes, so the run ends
        // here.
        if (view->selectionOrder().size() != kDevices) {
            std::fprintf(stderr, "bench_fleet: %d devices selected\n", int(view->selectionOrder().size()));
            return 1;
        }
        ConfigFile::File file;
        file.model = "MIREL";
        file.name = "bench";
        file.saved = QDateTime::currentDateTime();
        file.values = round(2 * i);
        const QString path = QStringLiteral("%1/round%2.json").arg(folder).arg(i);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(ConfigFile::write(file)) <= 0)
            return 1;
        // Closing flushes the buffered data, so the file is complete on disk before the dialog
        // hands over its path.
        out.close();

        // Answers: the file dialog, the preview (apply), the summary.
        int step = 0;
        QString summary;
        QElapsedTimer clock;
        QTimer answer;
        answer.setInterval(2);
        QPointer<QWidget> last;
        // The dialogs are answered from a timer because the click below is expected to return only
        // after the summary has closed.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *m = QApplication::activeModalWidget();
            // A dialog still open at the next tick is answered only once. The QPointer clears
            // itself when the dialog is destroyed, so a new one at the same address is not
            // mistaken for it.
            if (!m || m == last)
                return;
            last = m;
            if (auto *dialog = qobject_cast<QFileDialog *>(m)) {
                dialog->selectFile(path);
                // accept() is protected in QFileDialog but public in QDialog; the virtual call
                // still reaches the file dialog's own version.
                static_cast<QDialog *>(dialog)->accept();
            } else if (auto *ok = m->findChild<QAbstractButton *>("okpushButton")) {
                // The first dialog with this button is the preview, the second the summary. Time
                // and label texts are taken before the click that dismisses it.
                if (++step == 2) {
                    applyMs << clock.nsecsElapsed() / 1e6;
                    for (const QLabel *l : m->findChildren<QLabel *>())
                        summary += l->text();
                }
                ok->click();
            }
        });
        answer.start();
        clock.start();
        QTest::mouseClick(apply, Qt::LeftButton);
        answer.stop();
        // Each device must report three values written, so a skipped or failed device voids the
        // round instead of shortening its time.
        if (step != 2 || summary.count(QStringLiteral("已写入 3 项")) != kDevices) {
            std::fprintf(stderr, "bench_fleet: round %d: %s\n", i, qPrintable(summary.left(400)));
            return 1;
        }
        shellMs << shellLoop(ips, round(2 * i + 1));
    }
    const int writes = kDevices * int(round(0).size());
    std::printf(
        "bench_fleet (%d devices, %d changed values each, %d rounds)\n", kDevices, int(round(0).size()), kRounds);
    // Every round that gets this far has added one time, so the lists are not empty when min and
    // max are dereferenced.
    std::printf("  apply to the summary (reads, preview, %d writes, 8 devices at a time): median %.0f ms (min %.0f, "
                "max %.0f)\n",
        writes, median(applyMs), *std::min_element(applyMs.begin(), applyMs.end()),
        *std::max_element(applyMs.begin(), applyMs.end()));
    std::printf("  same %d writes by curl in a shell loop: median %.0f ms; ratio window/shell %.2f\n", writes,
        median(shellMs), median(applyMs) / median(shellMs));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return Lab::main(argc, argv,
        { "--mirel", QString::number(kDevices), "--atelier", "0", "--rivulet", "0", "--lumo", "0" },
        [](int c, char **v) {
            Q_UNUSED(c)
            Q_UNUSED(v)
            QStandardPaths::setTestModeEnabled(true);
            // Both directories outlive runBench, and the paths are set before the window exists,
            // so its settings and data land in throwaway folders.
            QTemporaryDir appData, config;
            qputenv("APPDATA", appData.path().toLocal8Bit());
            qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
            return runBench(appData.path());
        });
}
