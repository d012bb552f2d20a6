// mirel-sim: a fleet of simulated MIREL (and other) network video devices in one process.

#include "addressmanager.h"
#include "controlserver.h"
#include "devicestore.h"
#include "httpservice.h"
#include "ndiannouncer.h"
#include "requestlog.h"
#include "simulator.h"
#include "wsservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Joins the signal handler to the event loop: onSignal() writes to [1], and the notifier in main()
// watches [0]. Both stay -1 until socketpair() fills them, which has to happen before the handlers
// are installed.
int g_signalPipe[2] = { -1, -1 };

// Runs in signal context, where only async-signal-safe calls such as write() are allowed.
// QCoreApplication::quit() is not one of them, so the handler just passes a byte on and the event
// loop does the quitting.
void onSignal(int)
{
    const char byte = 1;
    // The byte's value carries no meaning; its arrival makes the other end readable. A handler has
    // no way to act on a failed write, so the result is only named to keep the compiler quiet.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Returns the exit status, so that main() can leave with `return fail(...)` and its locals are
// still destroyed. Errors go to stderr because stdout carries "ready" and the client's replies.
int fail(const QString &message)
{
    QTextStream(stderr) << "mirel-sim: " << message << '\n';
    return 1;
}

// Client mode: sends the words as one JSON array on one line, so the words a and "b c" travel as
// ["a","b c"]. The blocking waitFor calls do the work without a running event loop.
int runClient(const QString &path, const QStringList &words)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000))
        return fail(QStringLiteral("cannot reach %1: %2").arg(path, socket.errorString()));
    // Compact JSON has no line breaks of its own and escapes those inside words, so the newline
    // added here is the only one and marks the end of the command.
    socket.write(QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact) + '\n');
    QByteArray reply;
    // The reply has no length; it ends when the server closes the connection. The 30 seconds limit
    // each wait for more data, not the whole reply.
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(30000))
        reply += socket.readAll();
    // Data that arrives together with the close can still sit in the buffer after the state check
    // has ended the loop.
    reply += socket.readAll();
    QTextStream(stdout) << QString::fromUtf8(reply);
    // An empty reply counts as failure too, for instance when the server closes without answering.
    return reply.startsWith("ok") ? 0 : 1;
}

// The clip recordings are made of: built next to the binary, or made here when missing.
QString sampleClip(const QString &suffix, const QString &stateDir)
{
    const QString built
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mirel-sim-sample.") + suffix);
    // size() is 0 for a missing file as well as for an empty one, so either leads to making the
    // clip here.
    if (QFileInfo(built).size() > 0)
        return built;
    const QString made = QDir(stateDir).filePath(QStringLiteral("sample.") + suffix);
    QProcess ffmpeg;
    ffmpeg.setProgram(QStringLiteral("ffmpeg"));
    // Three seconds at 25 frames a second give 75 frames of test picture. No container is named:
    // ffmpeg picks it from the suffix of the output path. -nostdin and -y keep it from waiting for
    // an answer when the file already exists.
    ffmpeg.setArguments({ QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=320x180:rate=25:duration=3"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-movflags"),
        QStringLiteral("+faststart"), made });
    ffmpeg.start();
    ffmpeg.waitForFinished(60000);
    return made;
}

} // namespace

// Locals are destroyed in reverse order, so the store and the log, declared early, outlive the
// services that hold pointers to them. Keep that order when adding a service.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mirel-sim"));
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up mid-reply must not end the simulator

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated MIREL devices. Server: mirel-sim --devices FILE [options]; FILE has one device a line,\n"
        "\"ADDRESS MODEL [key=value ...]\" (MODEL: MIREL ATELIER RIVULET LUMO; keys name= fw= hw= sdk= mac= disk=,\n"
        "numbers=text, or any eParam_ name; values percent-decoded). Prints \"ready\" once listening.\n"
        "Client: mirel-sim --ctl PATH COMMAND [ARGS...]; prints the reply, exit 0 when it starts with \"ok\"."));
    parser.addHelpOption();
    // After the first command word, everything belongs to the command, even words that start with
    // a dash: `--ctl PATH a --b` yields a and --b. The simulator's own options must therefore come
    // first.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption devicesOption(
        QStringLiteral("devices"), QStringLiteral("Device list file."), QStringLiteral("FILE"));
    const QCommandLineOption logOption(
        QStringLiteral("log"), QStringLiteral("Request log (JSON lines)."), QStringLiteral("FILE"));
    const QCommandLineOption controlOption(
        QStringLiteral("control"), QStringLiteral("Control socket path."), QStringLiteral("PATH"));
    const QCommandLineOption ifaceOption(QStringLiteral("iface"),
        QStringLiteral("Interface that carries the device addresses."), QStringLiteral("IFACE"));
    const QCommandLineOption prefixOption(QStringLiteral("prefix"), QStringLiteral("Prefix length of the addresses."),
        QStringLiteral("N"), QStringLiteral("24"));
    const QCommandLineOption rebootOption(QStringLiteral("reboot-seconds"),
        QStringLiteral("Time a reboot keeps a device away."), QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption stateOption(
        QStringLiteral("state-dir"), QStringLiteral("Folder for recordings and uploads."), QStringLiteral("DIR"));
    const QCommandLineOption httpOption(QStringLiteral("http-port"), QStringLiteral("Device interface port."),
        QStringLiteral("PORT"), QStringLiteral("8081"));
    const QCommandLineOption webOption(
        QStringLiteral("web-port"), QStringLiteral("Dashboard port."), QStringLiteral("PORT"), QStringLiteral("80"));
    const QCommandLineOption wsOption(QStringLiteral("ws-ports"), QStringLiteral("Stream and media channel ports."),
        QStringLiteral("P1,P2"), QStringLiteral("8001,8002"));
    const QCommandLineOption rateOption(QStringLiteral("rate-ms"), QStringLiteral("Status message interval."),
        QStringLiteral("MS"), QStringLiteral("1000"));
    // 0 stands for the default and is replaced once the device list is loaded: 5 devices give 48
    // threads, as 30 is below the minimum, and 20 devices give 120.
    const QCommandLineOption threadsOption(QStringLiteral("threads"),
        QStringLiteral("Worker threads of the interface port (default: 6 per device, at least 48)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption parentOption(QStringLiteral("exit-with-parent"),
        QStringLiteral("End when the process that started the simulator ends (for tests)."));
    const QCommandLineOption ndiOption(QStringLiteral("ndi-announce"),
        QStringLiteral("Announce the encoders' NDI sources through the mDNS daemon of the system bus."));
    const QCommandLineOption ctlOption(
        QStringLiteral("ctl"), QStringLiteral("Send a command to a running simulator."), QStringLiteral("PATH"));
    parser.addOptions({ devicesOption, logOption, controlOption, ifaceOption, prefixOption, rebootOption, stateOption,
        httpOption, webOption, wsOption, rateOption, threadsOption, parentOption, ndiOption, ctlOption });
    parser.process(app);

    // Handled before the server's checks, so a client needs no --devices.
    if (parser.isSet(ctlOption)) {
        if (parser.positionalArguments().isEmpty())
            return fail(QStringLiteral("--ctl needs a command"));
        return runClient(parser.value(ctlOption), parser.positionalArguments());
    }
    if (parser.isSet(parentOption)) {
        // A test that is killed outright must not leave its devices running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before prctl() took effect, and then no signal would ever
        // come. An orphan is handed to process 1, which this detects; the check must follow the
        // prctl() call.
        if (getppid() == 1)
            return fail(QStringLiteral("the starting process has already ended"));
    }
    if (!parser.isSet(devicesOption))
        return fail(QStringLiteral("--devices FILE is required (see --help)"));

    // Accepts whole numbers from min to max, both included; an option not given is checked by its
    // default. `--prefix 33` converts, but fails against the maximum of 32.
    const auto number = [&parser](const QCommandLineOption &option, int min, int max, int *value) {
        bool ok = false;
        *value = parser.value(option).toInt(&ok);
        return ok && *value >= min && *value <= max;
    };
    int prefix, rebootSeconds, httpPort, webPort, rateMs, threads;
    if (!number(prefixOption, 1, 32, &prefix) || !number(rebootOption, 0, 3600, &rebootSeconds)
        || !number(httpOption, 1, 65535, &httpPort) || !number(webOption, 1, 65535, &webPort)
        || !number(rateOption, 10, 3600000, &rateMs) || !number(threadsOption, 0, 4096, &threads))
        return fail(QStringLiteral("a numeric option is out of range (see --help)"));
    // value() yields an empty string for a missing entry, which toInt() rejects, so "8001" fails
    // on the second port without reading past the list. The size check turns away a third entry.
    const QStringList wsPorts = parser.value(wsOption).split(QLatin1Char(','));
    bool streamOk = false, mediaOk = false;
    const int streamPort = wsPorts.value(0).toInt(&streamOk);
    const int mediaPort = wsPorts.value(1).toInt(&mediaOk);
    if (wsPorts.size() != 2 || !streamOk || !mediaOk)
        return fail(QStringLiteral("--ws-ports takes two ports, e.g. 8001,8002"));

    // Deletes its folder when main() returns. Being declared before the store and the services, it
    // goes after them.
    QTemporaryDir scratch;
    const QString stateDir
        = parser.isSet(stateOption) ? QDir(parser.value(stateOption)).absolutePath() : scratch.path();
    if (!QDir().mkpath(stateDir))
        return fail(QStringLiteral("cannot make %1").arg(stateDir));

    DeviceStore store;
    store.setStateDir(stateDir);
    QString error;
    if (!store.load(parser.value(devicesOption), prefix, &error))
        return fail(error);
    // A real device is a server of its own that keeps up with the connections a client opens to it
    // (six); the simulator serves the whole fleet and must not become the fleet's bottleneck.
    if (threads == 0)
        threads = std::max<int>(48, 6 * int(store.devices().size()));
    // May run ffmpeg twice, holding up the start before anything listens.
    store.setSamples(sampleClip(QStringLiteral("mp4"), stateDir), sampleClip(QStringLiteral("mov"), stateDir));

    RequestLog log;
    if (parser.isSet(logOption) && !log.open(parser.value(logOption), &error))
        return fail(QStringLiteral("cannot write the log: ") + error);

    AddressManager addresses(parser.value(ifaceOption));
    WsService ws(&store, &log);
    Simulator simulator(&store, &ws, &addresses, rebootSeconds);
    ControlServer control(&store, &simulator);
    // Without --control and --state-dir the socket lies in the temporary folder, whose name
    // changes from run to run; clients that need a known path depend on one of the two.
    const QString controlPath = parser.isSet(controlOption) ? parser.value(controlOption)
                                                            : QDir(stateDir).filePath(QStringLiteral("control.sock"));
    if (!control.listen(controlPath, &error))
        return fail(error);
    if (!simulator.bringUp())
        return fail(QStringLiteral("cannot put the device addresses on %1").arg(parser.value(ifaceOption)));

    NdiAnnouncer announcer(&store);
    if (parser.isSet(ndiOption)) {
        control.setAnnouncer(&announcer);
        announcer.start();
    }

    HttpService http(&store, &log);
    if (!http.start(httpPort, webPort, threads, &error) || !ws.start(streamPort, mediaPort, rateMs, &error))
        return fail(error);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    // The notifier fires inside the event loop, where quit() is allowed. The byte is left unread,
    // since one wake-up is enough.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Until here both signals end the process at once. One that arrives between this point and
    // exec() is not lost: its byte waits in the socket and ends the loop as soon as it runs.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    std::fputs("ready\n", stdout);
    // stdout is fully buffered when it is a pipe, so without the flush a script waiting for
    // "ready" would not see it.
    std::fflush(stdout);
    const int status = app.exec();
    http.stop();
    return status;
}
