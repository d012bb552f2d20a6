#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "testexec.h"

class QApplication;

// A lab of simulated devices for tests and benchmarks, driven through scripts/lab: the network
// namespaces NAME-pc (the program's side, 10.77.0.1/24) and NAME-dev (the devices' side), and one
// build/mirel-sim serving every device. Needs root, as the test suite runs.
//
//   Lab lab;
//   QVERIFY2(lab.up("t1", {"--mirel", "3", "--reboot-seconds", "2"}), qPrintable(lab.errorString()));
//   for (const LabDevice &d : lab.devices()) ...            // "10.77.0.2" "MIREL", ...
//   lab.exec({"curl", "-s", "http://10.77.0.2:8081/config?action=get&param_name=eParam_DeviceName"});
//   lab.ctl({"offline", "10.77.0.2", "5"});
//   lab.waitForRequest([](const QJsonObject &r) { return r["path"] == "/control"; }, 10000);
//   lab.down();                                              // also done by the destructor
//
// Every lab brought up is guarded by a small watcher process that takes it down should the test
// process end without doing so (a crash, a kill on time-out), so no simulator outlives its test.
//
// A test that lives in its lab starts with CORVANE_LAB_MAIN(TestClass, "--mirel", "5", ...) instead
// of QTEST_MAIN: main() brings up a lab named "t<pid>", moves the process into NAME-pc before any
// thread or QApplication exists (so every thread and child process of the test, fping and curl
// included, sees only the lab), runs the test class under a QApplication (widgets work: the X
// display is reached through its socket file), and takes the lab down at the end. Lab::current()
// is that lab.

struct LabDevice
{
    QString address;
    QString model; // "MIREL", "ATELIER", "RIVULET" or "LUMO"
};

class Lab
{
public:
    Lab() = default;
    ~Lab();
    Lab(const Lab &) = delete;
    Lab &operator=(const Lab &) = delete;

    // scripts/lab up --name NAME ARGS...; false (see errorString) when the lab did not come up.
    bool up(const QString &name, const QStringList &args = {});
    // Removes the namespaces, the simulator and the state folder.
    bool down();
    bool isUp() const { return m_up; }
    QString errorString() const { return m_error; }

    QString name() const { return m_name; }
    QString pcNamespace() const { return m_name + QStringLiteral("-pc"); }
    QString devNamespace() const { return m_name + QStringLiteral("-dev"); }
    // The state folder: devices.txt, requests.jsonl, sim.sock, sim.log, sim.pid.
    QString dir() const;
    qint64 simPid() const;

    QList<LabDevice> devices() const { return m_devices; }
    // Addresses of the devices of one model, or of all when model is empty, in lab order.
    QStringList addresses(const QString &model = QString()) const;
    // Devices of `up ... --routed N`: behind the lab's router, in routedNetwork(), reachable only by address.
    QStringList routedAddresses() const;
    static QString routedNetwork() { return QStringLiteral("10.78.0.0/24"); }

    // The request log as parsed lines, oldest first, optionally only those of one device
    // address and/or one path.
    QList<QJsonObject> requests(const QString &device = QString(), const QString &path = QString()) const;
    // First logged request at index >= from that satisfies pred, waiting up to timeoutMs while
    // the event loop runs; an empty object when none came.
    QJsonObject waitForRequest(
        const std::function<bool(const QJsonObject &)> &pred, int timeoutMs = 10000, int from = 0) const;

    // mirel-sim --ctl: true when the simulator answered "ok"; its output goes to *output.
    bool ctl(const QStringList &args, QString *output = nullptr) const;
    // Runs a command in NAME-pc (for callers that live outside the lab); true on exit code 0.
    bool exec(const QStringList &command, QByteArray *output = nullptr, int timeoutMs = 60000) const;

    // Moves the calling thread into NAME-pc. Only safe while the process has one thread.
    bool enter();

    // The lab brought up by CORVANE_LAB_MAIN, or nullptr.
    static Lab *current();
    // How long, in all, the GUI thread waited for the lab's own commands (ctl, exec, ...).
    static qint64 guiBlockedMs();
    // makeApp, when given, creates the application object (a benchmark that watches every event
    // brings its own QApplication subclass); otherwise a plain QApplication.
    using AppFactory = std::function<std::unique_ptr<QApplication>(int &argc, char **argv)>;
    static int main(int argc, char **argv, const QStringList &args, const std::function<int(int, char **)> &body,
        const AppFactory &makeApp = {});

private:
    void readLog() const;
    void endWatch();

    QString m_name;
    QList<LabDevice> m_devices;
    QString m_error;
    bool m_up = false;
    int m_watchFd = -1; // pipe to the process that takes the lab down should this one die
    int m_doneFd = -1;
    mutable qint64 m_logOffset = 0;
    mutable QList<QJsonObject> m_requests;
};

#define CORVANE_LAB_MAIN(TestClass, ...)                                                                               \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        return Lab::main(argc, argv, QStringList { __VA_ARGS__ }, [](int c, char **v) {                                \
            TestClass tc;                                                                                              \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            return execTest(&tc, c, v);                                                                                \
        });                                                                                                            \
    }
