/*
 * Answers text commands on a local socket that inspect and change the simulated devices while they
 * run. A client sends one line holding a JSON array of texts; the words go to execute, whose reply
 * is written back before the connection is closed. Device state is read and changed under the
 * store's mutex, while calls to the simulator and the announcer are made without holding it.
 * Replies begin with "ok" or "error:", apart from those the announcer words itself.
 */
#include "controlserver.h"

#include "ndiannouncer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

ControlServer::ControlServer(DeviceStore *store, Simulator *simulator, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_simulator(simulator)
{
}

bool ControlServer::listen(const QString &path, QString *error)
{
    m_server = new QLocalServer(this);
    // Limits the socket to the user running the simulator. It takes effect only if set before
    // listen.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // On Unix a run that crashed leaves its socket file behind, and listen would then fail because
    // the name is in use.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &ControlServer::R_newConnection);
    return true;
}

void ControlServer::R_newConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained until it
    // returns null.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { R_readyRead(socket); });
        // The server owns its sockets and would keep each one until its own end; this frees them
        // as clients leave.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ControlServer::R_readyRead(QLocalSocket *socket)
{
    // A request may arrive in pieces, so nothing is read until its newline is there. A client that
    // sends more than 1 MiB (1 << 20 bytes) without one is cut off.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 1 << 20)
            socket->abort();
        return;
    }
    const QJsonDocument request = QJsonDocument::fromJson(socket->readLine());
    QStringList words;
    // An element that is not a text becomes an empty word, so numbers must be sent quoted: "500"
    // works as a delay, a bare 500 is refused as not numeric.
    for (const QJsonValue &word : request.array())
        words.append(word.toString());
    const QString reply = request.isArray() ? execute(words) : QStringLiteral("error: malformed request");
    socket->write(reply.toUtf8() + '\n');
    // Closes only after the pending reply has been written, and the close tells the client that
    // the reply is complete, which matters as list answers with several lines.
    socket->disconnectFromServer();
}

QString ControlServer::execute(const QStringList &words)
{
    const QString usage = QStringLiteral(
        "error: commands: list | fault ADDRESS none|silent|slow MS|slow-read PARAM "
        "MS|garbage|truncated|wrong-types|oversized [BYTES]|flood PER_SECOND|reject-upload|wrong-md5|reject-set PARAM"
        "|ota-fail|ota-silent|ota-hang|ota-reset|ndi-silent|ndi-same-as OTHER_ADDRESS"
        " | offline ADDRESS [SECONDS] | online ADDRESS | move ADDRESS NEWADDRESS | set ADDRESS PARAM VALUE"
        " | get ADDRESS PARAM | records ADDRESS COUNT|odd | status ADDRESS | reboot ADDRESS"
        " | ndi-list | ndi-foreign NAME [ADDRESS [PORT]] | ndi-foreign-remove NAME | ndi-foreign-many COUNT");
    // Must come before words.first(), which needs a non-empty list; the request [] ends here.
    if (words.isEmpty())
        return usage;
    const QString command = words.first();
    if (command == QLatin1String("list")) {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        QStringList lines { QStringLiteral("ok") };
        for (const auto &device : m_store->devices()) {
            lines.append(QStringLiteral("%1 %2 %3")
                             .arg(device->address, SimDevice::modelName(device->model),
                                 device->online ? QStringLiteral("online") : QStringLiteral("offline")));
        }
        return lines.join(QLatin1Char('\n'));
    }
    // Handled before the device lookup because the second word here is an announced name or a
    // count, not a device address.
    if (command.startsWith(QLatin1String("ndi-"))) {
        if (!m_announcer)
            return QStringLiteral("error: NDI announcements are off (--ndi-announce)");
        if (command == QLatin1String("ndi-list") && words.size() == 1)
            return m_announcer->list();
        if (command == QLatin1String("ndi-foreign") && words.size() >= 2 && words.size() <= 4) {
            // Starts true because toInt, which sets it, runs only when a port is given; the
            // default port then passes the check.
            bool numeric = true;
            const int port = words.size() > 3 ? words.at(3).toInt(&numeric) : 5961;
            return numeric ? m_announcer->addForeign(words.at(1), words.value(2), port) : usage;
        }
        if (command == QLatin1String("ndi-foreign-remove") && words.size() == 2)
            return m_announcer->removeForeign(words.at(1));
        if (command == QLatin1String("ndi-foreign-many") && words.size() == 2)
            return m_announcer->addForeignMany(words.at(1).toInt());
        return usage;
    }
    if (words.size() < 2)
        return usage;
    // The pointer is used after this lock is released, so the store must keep its devices alive
    // while commands run.
    SimDevice *device;
    {
        std::lock_guard<std::mutex> lock(m_store->mutex());
        device = m_store->find(words.at(1));
    }
    if (!device)
        return QStringLiteral("error: no device at %1").arg(words.at(1));
    const QString arg = words.value(2);

    // Faults of different kinds add up: "slow 500" followed by "garbage" leaves both set. Those
    // sharing a field, such as silent and garbage, replace each other. Each error returns before
    // its field is changed.
    if (command == QLatin1String("fault") && words.size() >= 3) {
        {
            std::lock_guard<std::mutex> lock(m_store->mutex());
            if (arg == QLatin1String("none")) {
                // Clears every field the branches below can set; a new fault needs its reset here
                // too. Whether the device is online is left alone.
                device->replyFault = SimDevice::ReplyFault::None;
                device->slowMs = 0;
                device->slowReads.clear();
                device->oversizeBytes = 0;
                device->floodPerSecond = 0;
                device->uploadFault = SimDevice::UploadFault::None;
                device->otaFault = SimDevice::OtaFault::None;
                device->otaResets = false;
                device->rejectSet.clear();
                device->ndiSilent = false;
                device->ndiSameAs.clear();
            } else if (arg == QLatin1String("ndi-silent")) {
                device->ndiSilent = true;
            } else if (arg == QLatin1String("ndi-same-as")) {
                if (!m_store->find(words.value(3)))
                    return QStringLiteral("error: no device at %1").arg(words.value(3));
                device->ndiSameAs = words.value(3);
            } else if (arg == QLatin1String("silent")) {
                device->replyFault = SimDevice::ReplyFault::Silent;
            } else if (arg == QLatin1String("garbage")) {
                device->replyFault = SimDevice::ReplyFault::Garbage;
            } else if (arg == QLatin1String("truncated")) {
                device->replyFault = SimDevice::ReplyFault::Truncated;
            } else if (arg == QLatin1String("wrong-types")) {
                device->replyFault = SimDevice::ReplyFault::WrongTypes;
            } else if (arg == QLatin1String("oversized")) {
                bool numeric = true;
                // Without a size the default is 10 MiB, 10485760 bytes. A number too large for
                // int, such as 3000000000, makes toInt fail and gets the same error as one out of
                // range.
                const int bytes = words.size() > 3 ? words.at(3).toInt(&numeric) : 10 * 1024 * 1024;
                if (!numeric || bytes < 0 || bytes > 256 * 1024 * 1024)
                    return QStringLiteral("error: oversized takes bytes (0 to 268435456)");
                device->oversizeBytes = bytes;
            } else if (arg == QLatin1String("flood")) {
                bool numeric = false;
                const int perSecond = words.value(3).toInt(&numeric);
                if (!numeric || perSecond < 0 || perSecond > 10000)
                    return QStringLiteral("error: flood takes messages a second (0 to 10000)");
                device->floodPerSecond = perSecond;
            } else if (arg == QLatin1String("slow")) {
                bool numeric = false;
                // A missing delay reads as an empty text, which is not numeric, so it is refused
                // rather than taken as 0.
                const int ms = words.value(3).toInt(&numeric);
                if (!numeric || ms < 0 || ms > 600000)
                    return QStringLiteral("error: slow takes milliseconds (0 to 600000)");
                device->slowMs = ms;
            } else if (arg == QLatin1String("slow-read")) {
                bool numeric = false;
                const int ms = words.value(4).toInt(&numeric);
                if (!SimDevice::isKnownParam(words.value(3)))
                    return QStringLiteral("error: unknown parameter \"%1\"").arg(words.value(3));
                if (!numeric || ms < 0 || ms > 600000)
                    return QStringLiteral("error: slow-read takes a parameter and milliseconds (0 to 600000)");
                device->slowReads.insert(words.value(3), ms);
            } else if (arg == QLatin1String("reject-upload")) {
                device->uploadFault = SimDevice::UploadFault::Reject;
            } else if (arg == QLatin1String("wrong-md5")) {
                device->uploadFault = SimDevice::UploadFault::WrongMd5;
            } else if (arg == QLatin1String("ota-fail")) {
                device->otaFault = SimDevice::OtaFault::Fail;
            } else if (arg == QLatin1String("ota-silent")) {
                device->otaFault = SimDevice::OtaFault::Silent;
            } else if (arg == QLatin1String("ota-hang")) {
                device->otaFault = SimDevice::OtaFault::Hang;
            } else if (arg == QLatin1String("ota-reset")) {
                // Kept apart from otaFault, so it can be combined with ota-fail, ota-silent or
                // ota-hang.
                device->otaResets = true;
            } else if (arg == QLatin1String("reject-set")) {
                if (!SimDevice::isKnownParam(words.value(3)))
                    return QStringLiteral("error: unknown parameter \"%1\"").arg(words.value(3));
                device->rejectSet.insert(words.value(3));
            } else {
                return usage;
            }
        }
        // Wakes the threads waiting on the store so that they see the new fault. The lock is
        // already released, so they do not wake only to wait for it.
        m_store->wakeup().notify_all();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("offline")) {
        bool numeric = true;
        const int seconds = words.size() > 2 ? arg.toInt(&numeric) : 0;
        if (!numeric || seconds < 0)
            return QStringLiteral("error: offline takes seconds");
        // The simulator returns an empty text on success and otherwise the reason, which is passed
        // on after "error: ". The same holds for online and move.
        const QString error = m_simulator->goOffline(device, seconds);
        return error.isEmpty() ? QStringLiteral("ok") : QStringLiteral("error: ") + error;
    }
    if (command == QLatin1String("online")) {
        const QString error = m_simulator->goOnline(device);
        return error.isEmpty() ? QStringLiteral("ok") : QStringLiteral("error: ") + error;
    }
    if (command == QLatin1String("move") && words.size() == 3) {
        const QString error = m_simulator->move(device, arg);
        return error.isEmpty() ? QStringLiteral("ok") : QStringLiteral("error: ") + error;
    }
    if (command == QLatin1String("reboot")) {
        m_simulator->R_reboot(device->index);
        return QStringLiteral("ok");
    }
    // Held until the function returns. The store's methods called below therefore must not lock
    // this mutex themselves, since one thread cannot take a std::mutex twice.
    std::lock_guard<std::mutex> lock(m_store->mutex());
    if (command == QLatin1String("set") && words.size() >= 4) {
        if (!SimDevice::isKnownParam(arg))
            return QStringLiteral("error: unknown parameter \"%1\"").arg(arg);
        // Joins the remaining words again, so a value with spaces may come as one word or as
        // several.
        const QString value = words.mid(3).join(QLatin1Char(' '));
        if (arg == QLatin1String("eParam_RecordList") || arg == QLatin1String("eParam_NDIDecodeList")) {
            QJsonParseError parseError;
            const QJsonDocument list = QJsonDocument::fromJson(value.toUtf8(), &parseError);
            // Covers both text that does not parse and JSON of another kind, before the old list
            // is touched.
            if (!list.isArray())
                return QStringLiteral("error: %1 takes a JSON array of texts").arg(arg);
            QStringList names;
            for (const QJsonValue &name : list.array())
                names.append(name.toString());
            if (arg == QLatin1String("eParam_RecordList")) {
                device->records.clear();
                for (const QString &name : names)
                    device->records.append({ name, QString() });
            } else {
                // Set along with the list, even an empty one; nothing in this function clears it,
                // "fault none" included.
                device->decodeOverride = true;
                device->decodeList = names;
            }
        } else {
            device->params.insert(arg, value);
        }
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("get") && words.size() == 3) {
        if (!SimDevice::isKnownParam(arg))
            return QStringLiteral("error: unknown parameter \"%1\"").arg(arg);
        const QJsonValue value = device->readValue(arg, m_store->decodeListFor(device));
        // Lists are returned as compact JSON, which stays on one line; other values are plain
        // text, so a true comes back as "ok true".
        if (value.isArray())
            return QStringLiteral("ok ")
                + QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        return QStringLiteral("ok ") + value.toVariant().toString();
    }
    if (command == QLatin1String("records") && words.size() == 3) {
        // Tested first because "odd" would fail the number check below.
        if (arg == QLatin1String("odd")) {
            m_store->makeOddRecordList(device);
            return QStringLiteral("ok");
        }
        bool numeric = false;
        const int count = arg.toInt(&numeric);
        if (!numeric || count < 0 || count > 1000000)
            return QStringLiteral("error: records takes a count (0 to 1000000) or \"odd\"");
        m_store->makeRecordList(device, count);
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("status")) {
        QJsonObject state = device->statusJson(0, 0);
        const QJsonObject media = device->statusJson(1, 0);
        // Merges the second report into the first; where both have a key, the second one's value
        // stays.
        for (auto it = media.begin(); it != media.end(); ++it)
            state.insert(it.key(), it.value());
        // After the merge these two would describe just one of the reports.
        state.remove(QStringLiteral("channel"));
        state.remove(QStringLiteral("time_ms"));
        state.insert(QStringLiteral("online"), device->online);
        state.insert(QStringLiteral("address"), device->address);
        state.insert(QStringLiteral("firmware_pending"), !device->firmwareFile.isEmpty());
        state.insert(QStringLiteral("rebooting"), device->rebooting);
        state.insert(QStringLiteral("pull_url"), device->pullUrl);
        return QStringLiteral("ok ") + QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
    }
    // Reached by unknown commands and also by known ones with the wrong number of words, such as
    // move without a new address.
    return usage;
}
