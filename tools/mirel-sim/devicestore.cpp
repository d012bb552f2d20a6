/*
 * Keeps the simulated devices and carries out the requests made to them: parameters, encoders,
 * streams, recordings, firmware and media lookups. load() and setSamples() fill the store; after
 * that config(), control(), media() and commitUpload() take the mutex themselves and lean on
 * helpers such as find(), decodeListFor() and finishRecording(), which expect it to be held
 * already. The mutex is not recursive, so those four must not be called by a thread that holds it.
 * Recordings and firmware packages lie on disk while the devices hold their paths, so a path and
 * its file have to change together.
 */
#include "devicestore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// A file removed when it goes out of scope: declared before a lock, after the lock is released.
// Unlinking a 64 MiB package takes some 20 ms, and every device's requests wait on the store's lock.
struct LaterRemoval
{
    // Empty means nothing to remove, so the holder can be declared early and filled in on the one
    // branch that has a file to drop.
    QString path;
    // Locals are destroyed in reverse order, so a holder declared above a lock_guard gets here
    // after the guard has unlocked. Swapping the two declarations would put the unlink back under
    // the mutex.
    ~LaterRemoval()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// The device takes quoted values as the program sends them ('NAME'): one pair of quotes is dropped.
QString unquote(const QString &text)
{
    // A lone quote both starts and ends with one, so the size test leaves it as it is. Two quotes
    // give an empty string.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        return text.mid(1, text.size() - 2);
    return text;
}

// Goes by the last suffix, in any case: "a.b.MP4" is a video, a bare "mp4" without a dot is not.
bool isVideoName(const QString &name)
{
    static const QStringList video = { QStringLiteral("avi"), QStringLiteral("mov"), QStringLiteral("rmvb"),
        QStringLiteral("rm"), QStringLiteral("flv"), QStringLiteral("mp4"), QStringLiteral("3gp") };
    return video.contains(QFileInfo(name).suffix().toLower());
}

// The reply echoes the action. Known actions that fail keep HTTP 200, so a client has to read the
// status text.
QJsonObject actionReply(const QString &action, const QString &status)
{
    return { { QStringLiteral("action"), action }, { QStringLiteral("status"), status } };
}

} // namespace

DeviceStore::DeviceStore(QObject *parent)
    : QObject(parent)
{
}

// Reads one device a line and gives up at the first bad one, with the file and line in *error.
// Devices from earlier lines stay in the store after a false return, so the caller should not go
// on with it.
bool DeviceStore::load(const QString &devicesFile, int prefix, QString *error)
{
    QFile file(devicesFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(devicesFile, file.errorString());
        return false;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    // Blank and comment lines are counted too, so the number in a message matches the file.
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const QString where = QStringLiteral("%1:%2: ").arg(devicesFile).arg(lineNumber);
        QHostAddress address;
        // The order of the tests matters: the word count guards words[0], and setAddress() has to
        // run before the protocol is asked for. IPv6 is refused because the address arithmetic in
        // freeDhcpAddress() is IPv4.
        if (words.size() < 2 || !address.setAddress(words[0]) || address.protocol() != QAbstractSocket::IPv4Protocol) {
            *error = where + QStringLiteral("expected \"ADDRESS MODEL [key=value ...]\"");
            return false;
        }
        // find() compares text, so the address is looked up and stored in the form toString()
        // gives it.
        if (find(address.toString())) {
            *error = where + QStringLiteral("address %1 listed twice").arg(address.toString());
            return false;
        }
        SimDevice::Model model;
        if (!SimDevice::parseModel(words[1], &model)) {
            *error = where + QStringLiteral("unknown model \"%1\" (MIREL, ATELIER, RIVULET or LUMO)").arg(words[1]);
            return false;
        }
        // The index is the position the device will have in m_devices. It names the state
        // directory and is what S_reboot carries, so it must match the push_back below.
        auto device = std::make_unique<SimDevice>(int(m_devices.size()), address.toString(), model, prefix);
        for (int i = 2; i < words.size(); ++i) {
            // The first "=" splits, so a value may hold more of them: "name=a=b" sets name to
            // "a=b".
            const int eq = words[i].indexOf(QLatin1Char('='));
            QString keyError;
            // Values are percent-decoded so that names can carry spaces ("name=Studio%20A").
            const QString value = eq < 0
                ? QString()
                : QString::fromUtf8(QByteArray::fromPercentEncoding(words[i].mid(eq + 1).toUtf8()));
            // eq is -1 without a "=" and 0 with an empty key. applyKey() is skipped for both,
            // which leaves keyError empty, so the message is chosen by eq.
            if (eq <= 0 || !device->applyKey(words[i].left(eq), value, &keyError)) {
                *error = where + (eq <= 0 ? QStringLiteral("expected key=value, got \"%1\"").arg(words[i]) : keyError);
                return false;
            }
        }
        // Booted after the last key, so boot() meets the device as configured; one with a bad key
        // does not get this far.
        device->boot();
        m_devices.push_back(std::move(device));
    }
    if (m_devices.empty()) {
        *error = QStringLiteral("%1 lists no device").arg(devicesFile);
        return false;
    }
    return true;
}

// Call setStateDir() first: the text sample, served for names that are no video, is written into
// that directory.
void DeviceStore::setSamples(const QString &mp4, const QString &mov)
{
    m_sampleMp4 = mp4;
    m_sampleMov = mov;
    m_textSample = QDir(m_stateDir).filePath(QStringLiteral("device.log"));
    QFile text(m_textSample);
    if (text.open(QIODevice::WriteOnly | QIODevice::Truncate))
        text.write("boot ok\nndi ready\n");
}

void DeviceStore::stop()
{
    {
        // The flag changes under the mutex so that a waiter cannot test it, miss the notification
        // and then go to sleep. Notifying after the unlock lets woken threads take the mutex at
        // once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wakeup.notify_all();
}

// Null stands for an unknown address and for a device that is offline or rebooting alike, as long
// as "online" is false.
SimDevice *DeviceStore::onlineAt(const QString &address) const
{
    SimDevice *device = find(address);
    return device && device->online ? device : nullptr;
}

// The pointer outlives the lock: devices are held by unique_ptr and this class does not remove
// them, so growth of the vector does not move them either. Their fields still need the mutex.
SimDevice *DeviceStore::find(const QString &address) const
{
    for (const auto &device : m_devices) {
        if (device->address == address)
            return device.get();
    }
    return nullptr;
}

// Fails when another device holds the address; giving a device its own address again succeeds.
// Without asStatic the eParam_IPAddress parameter keeps its old value, so a leased address differs
// from the configured one.
bool DeviceStore::setAddress(SimDevice *device, const QString &address, bool asStatic)
{
    SimDevice *other = find(address);
    if (other && other != device)
        return false;
    device->address = address;
    if (asStatic)
        device->params.insert(QStringLiteral("eParam_IPAddress"), address);
    return true;
}

QString DeviceStore::freeDhcpAddress(const SimDevice *device) const
{
    // The lease comes from .200 upward in the device's own /24, as a lab DHCP server would hand out.
    const quint32 net = QHostAddress(device->address).toIPv4Address() & 0xffffff00u;
    for (quint32 host = 200; host < 255; ++host) {
        const QString candidate = QHostAddress(net | host).toString();
        if (!find(candidate))
            return candidate;
    }
    return QString();
}

QStringList DeviceStore::decodeListFor(const SimDevice *device) const
{
    // An override replaces the whole list, the two fixed sources included, and may be empty.
    if (device->decodeOverride)
        return device->decodeList;
    QStringList sources;
    for (const auto &other : m_devices) {
        if (other.get() == device || !other->online || !other->isMirel())
            continue;
        // The three-argument arg() fills the places in one pass, so a "%1" inside a device name is
        // not replaced. hxdec_on in control() relies on the "):" between name and address.
        sources.append(QStringLiteral("%1 (%2):%3:5961")
                           .arg(other->params.value(QStringLiteral("eParam_DeviceName")),
                               other->params.value(QStringLiteral("eParam_NDIName")), other->address));
        // The cap covers simulated devices; with the two fixed sources a list has at most 32
        // entries.
        if (sources.size() >= 30)
            break;
    }
    sources.append(QStringLiteral("STUDIO-PC (Program Out):192.168.10.5:5963"));
    sources.append(QStringLiteral("CAMERA-1 (Main Stage):192.168.10.21:5961"));
    return sources;
}

// Named by index rather than address, so a device keeps its files when its address changes. The
// directory is made on demand, and an existing one is fine.
QString DeviceStore::deviceDir(const SimDevice *device) const
{
    const QString dir = QDir(m_stateDir).filePath(QStringLiteral("device-%1").arg(device->index));
    QDir().mkpath(dir);
    return dir;
}

// "a.mov" gets the mov sample, "a.avi" the mp4 one, "notes.txt" or a name without a suffix the
// text file.
QString DeviceStore::sampleFor(const QString &name) const
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("mov"))
        return m_sampleMov;
    return isVideoName(name) ? m_sampleMp4 : m_textSample;
}

// Moves the temporary file to its final name and lists it; does nothing when no recording runs.
// The caller holds the mutex.
void DeviceStore::finishRecording(SimDevice *device)
{
    if (!device->recording)
        return;
    device->recording = false;
    // Files on disk get names of our own: the listed name may hold "/" or "..".
    const QString suffix = QFileInfo(device->recordName).suffix().toLower() == QLatin1String("mov")
        ? QStringLiteral("mov")
        : QStringLiteral("mp4");
    const QString target
        = QDir(deviceDir(device)).filePath(QStringLiteral("rec-%1.%2").arg(++device->recordSerial).arg(suffix));
    // QFile::rename() does not replace an existing file, so a leftover with the same serial has to
    // go first.
    QFile::remove(target);
    QFile::rename(device->recordTemp, target);
    // The listed name stays the one the client asked for. It is read here, before the fields are
    // cleared.
    device->records.append({ device->recordName, target });
    device->recordName.clear();
    device->recordTemp.clear();
}

// Replaces the list with made-up entries. Their empty file path makes media() serve a sample and
// keeps record_del from deleting one. A count of zero leaves the list empty.
void DeviceStore::makeRecordList(SimDevice *device, int count)
{
    device->records.clear();
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        // The start time is fixed, so the names are the same on each call: entry 0 is stamped
        // 20250101080000, entry 1, 97 seconds later, 20250101080137. Entries 4, 9 and so on are
        // .mov.
        const QString stamp = start.addSecs(qint64(i) * 97).toString(QStringLiteral("yyyyMMddhhmmss"));
        device->records.append({ QStringLiteral("Corvane_Recode%1.%2")
                                     .arg(stamp, i % 5 == 4 ? QStringLiteral("mov") : QStringLiteral("mp4")),
            QString() });
    }
}

// Names with quotes, spaces, other scripts, path parts and URL characters. None becomes a path on
// disk, because the entries carry no file and sampleFor() looks at the suffix alone.
void DeviceStore::makeOddRecordList(SimDevice *device)
{
    device->records.clear();
    const QStringList names = {
        QStringLiteral("my recording 1.mp4"),
        QStringLiteral("say \"hello\".mp4"),
        QStringLiteral("it's mine.mov"),
        QStringLiteral("录像 测试.mp4"),
        QStringLiteral("Ünïcødé Café.mov"),
        QStringLiteral("../../etc/passwd.mp4"),
        QStringLiteral("../escape.mp4"),
        QStringLiteral("sub/dir.mp4"),
        QStringLiteral("a&b=c.mp4"),
        QStringLiteral("100% done.mp4"),
        QStringLiteral("plus+sign.mp4"),
        QStringLiteral("hash#and?query.mp4"),
        QStringLiteral("back\\slash.mp4"),
        QStringLiteral("notes.txt"),
    };
    for (const QString &name : names)
        device->records.append({ name, QString() });
}

DeviceStore::Reply DeviceStore::config(SimDevice *device, const FormCodec::Fields &fields)
{
    const QString action = FormCodec::value(fields, QStringLiteral("action"));
    const QString name = FormCodec::value(fields, QStringLiteral("param_name"));
    Reply reply;
    // A malformed request is turned away before the lock is taken, as this needs no device state.
    if (name.isEmpty() || (action != QLatin1String("get") && action != QLatin1String("set"))) {
        reply.httpStatus = 400;
        reply.body
            = { { QStringLiteral("status"), QStringLiteral("bad request: expected action=get|set and param_name") } };
        return reply;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (action == QLatin1String("get")) {
        // Reading an unknown parameter is a 404, while for a set the outcome is whatever status
        // text writeParam() returns, with HTTP 200.
        if (!SimDevice::isKnownParam(name)) {
            reply.httpStatus = 404;
            reply.body = { { QStringLiteral("param_name"), name },
                { QStringLiteral("status"), QStringLiteral("unknown parameter") } };
            return reply;
        }
        // The source list walks all devices, so it is built for the one parameter that shows it.
        const QStringList decode
            = name == QLatin1String("eParam_NDIDecodeList") ? decodeListFor(device) : QStringList();
        reply.body
            = { { QStringLiteral("param_name"), name }, { QStringLiteral("value"), device->readValue(name, decode) } };
        return reply;
    }
    // Presence is tested, not content: "value=" sets an empty string, a missing field is refused.
    if (!FormCodec::contains(fields, QStringLiteral("value"))) {
        reply.body = { { QStringLiteral("status"), QStringLiteral("set failed: missing value") } };
        return reply;
    }
    reply.body
        = { { QStringLiteral("status"), device->writeParam(name, FormCodec::value(fields, QStringLiteral("value"))) } };
    return reply;
}

// Runs one action under the mutex, file operations included. The reply's delivery tells the caller
// whether to answer, cut the connection or keep it waiting.
DeviceStore::Reply DeviceStore::control(SimDevice *device, const FormCodec::Fields &fields)
{
    const QString action = FormCodec::value(fields, QStringLiteral("action"));
    Reply reply;
    LaterRemoval flashed;
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString ok = QStringLiteral("success");
    if (action == QLatin1String("reboot") || action == QLatin1String("restart")) {
        reply.body = actionReply(action, ok);
        device->rebooting = true;
        // Emitted with the mutex held, so a slot that locks it must be reached through a queued
        // connection; a direct one would wait for its own thread.
        emit S_reboot(device->index);
    } else if (action == QLatin1String("ota")) {
        // Hang and Fail leave the uploaded package in place, so a later ota can still flash it
        // once the fault is lifted.
        if (device->otaFault == SimDevice::OtaFault::Hang) {
            reply.delivery = Reply::Delivery::Hang;
        } else if (device->otaFault == SimDevice::OtaFault::Fail) {
            reply.body = actionReply(action, QStringLiteral("failed: flash write error"));
        } else if (device->firmwareFile.isEmpty() || !QFileInfo::exists(device->firmwareFile)) {
            reply.body = actionReply(action, QStringLiteral("failed: no firmware uploaded"));
        } else {
            // The new version: the build code is the package name's last 7 characters (as the program
            // compares them), the minor numbers come from the package bytes.
            const QByteArray digest = QByteArray::fromHex(device->firmwareMd5.toLatin1());
            QString base = QFileInfo(device->firmwareName).fileName();
            // Cut at the first dot: "mirel_ab12cd3.bin" becomes "mirel_ab12cd3" and its code
            // "ab12cd3".
            base = base.left(base.indexOf(QLatin1Char('.')) < 0 ? base.size() : base.indexOf(QLatin1Char('.')));
            QString code = base.size() >= 7 ? base.right(7) : QString();
            // A shorter name such as "fw.bin" takes seven digits from the digest instead, one a
            // byte: 0x1f is 31 and gives "1". The same package thus gives the same code again.
            if (code.isEmpty()) {
                for (int i = 0; i < 7; ++i)
                    code.append(QChar('0' + quint8(digest.at(i)) % 10));
            }
            // Digest bytes 0x1f and 0x08 with that code make "V4.1.8_ab12cd3".
            device->params.insert(QStringLiteral("eParam_FirmVersion"),
                QStringLiteral("V4.%1.%2_%3").arg(quint8(digest.at(0)) % 10).arg(quint8(digest.at(1)) % 10).arg(code));
            // The package is used up: another ota without a new upload answers "no firmware
            // uploaded".
            flashed.path = device->firmwareFile;
            device->firmwareFile.clear();
            if (device->otaResets) {
                // A newly built device supplies the values to go back to. No keys from the devices
                // file are applied to it, and parameters outside the list, such as the device
                // name, survive the update.
                const SimDevice fresh(device->index, device->address, device->model, device->netPrefix);
                for (const char *key : { "eParam_NDIName", "eParam_NTPServer", "eParam_NDIHXBitRate",
                         "eParam_NDIHXGopLength", "eParam_NDIHXQuality", "eParam_HXEncProfile",
                         "eParam_HXControlRate", "eParam_SDIVolume", "eParam_LineinVolume", "eParam_LineinDelay" })
                    device->params.insert(QLatin1String(key), fresh.params.value(QLatin1String(key)));
            }
            reply.body = actionReply(action, ok);
            // The flash has been done and the reboot follows; just the answer is withheld, so a
            // client can learn the outcome from the version alone.
            if (device->otaFault == SimDevice::OtaFault::Silent)
                reply.delivery = Reply::Delivery::Drop;
            device->rebooting = true;
            emit S_reboot(device->index);
        }
    } else if (action == QLatin1String("ndienc_on") || action == QLatin1String("ndienc_off")) {
        // The action's ending is the new state, so on and off share a branch and repeating either
        // changes nothing.
        device->ndiEnc = action.endsWith(QLatin1String("_on"));
        reply.body = actionReply(action, ok);
    } else if (action == QLatin1String("hxenc_on") || action == QLatin1String("hxenc_off")) {
        device->hxEnc = action.endsWith(QLatin1String("_on"));
        reply.body = actionReply(action, ok);
    } else if (action == QLatin1String("hxdec_on")) {
        const QString source = unquote(FormCodec::value(fields, QStringLiteral("ndi_name")));
        bool known = false;
        for (const QString &entry : decodeListFor(device)) {
            const int cut = entry.indexOf(QLatin1String("):"));
            const QString shown = cut < 0 ? entry : entry.left(cut) + QLatin1Char(')');
            known = known || source == shown || source == entry;
        }
        if (source.isEmpty()) {
            reply.body = actionReply(action, QStringLiteral("failed: missing ndi_name"));
        } else if (!known) {
            reply.body = actionReply(action, QStringLiteral("failed: source not found"));
        } else {
            device->hxDec = true;
            device->decodeSource = source;
            reply.body = actionReply(action, ok);
        }
    } else if (action == QLatin1String("hxdec_off")) {
        device->hxDec = false;
        device->decodeSource.clear();
        reply.body = actionReply(action, ok);
    } else if (action == QLatin1String("stream_on")) {
        QString pull;
        QString failure;
        if (FormCodec::value(fields, QStringLiteral("srt_mode")) == QLatin1String("listener")) {
            bool numeric = false;
            const int port = FormCodec::value(fields, QStringLiteral("srt_port")).toInt(&numeric);
            const QString id = unquote(FormCodec::value(fields, QStringLiteral("stream_id")));
            if (!numeric || port < 1 || port > 65535)
                failure = QStringLiteral("failed: invalid srt_port");
            else
                pull = QStringLiteral("srt://%1:%2").arg(device->address).arg(port)
                    + (id.isEmpty() ? QString() : QStringLiteral("?streamid=") + id);
        } else {
            pull = unquote(FormCodec::value(fields, QStringLiteral("stream_url")));
            if (pull.isEmpty())
                failure = QStringLiteral("failed: missing stream_url");
            else if (!pull.contains(QLatin1String("://")))
                failure = QStringLiteral("failed: invalid stream_url");
        }
        // A refused request leaves a running stream as it was; an accepted one replaces it.
        if (!failure.isEmpty()) {
            reply.body = actionReply(action, failure);
        } else {
            device->streaming = true;
            device->streamUrl = pull;
            device->pullUrl = pull;
            reply.body = actionReply(action, ok);
            reply.body.insert(QStringLiteral("pull_url"), pull);
        }
    } else if (action == QLatin1String("stream_off")) {
        device->streaming = false;
        device->streamUrl.clear();
        device->pullUrl.clear();
        reply.body = actionReply(action, ok);
    } else if (action == QLatin1String("record_on")) {
        const QString name = unquote(FormCodec::value(fields, QStringLiteral("file_name")));
        bool exists = false;
        for (const SimRecord &record : device->records)
            exists = exists || record.name == name;
        if (name.isEmpty()) {
            reply.body = actionReply(action, QStringLiteral("failed: missing file_name"));
        } else if (device->recording) {
            reply.body = actionReply(action, QStringLiteral("failed: already recording"));
        } else if (exists) {
            reply.body = actionReply(action, QStringLiteral("failed: file exists"));
        } else {
            // One temporary name a device is enough, since a second recording is refused while one
            // runs.
            const QString temp = QDir(deviceDir(device)).filePath(QStringLiteral("recording.part"));
            // QFile::copy() fails when the target exists, so a leftover would block the new
            // recording.
            QFile::remove(temp);
            // The whole sample is copied at the start, however long the recording lasts. Names
            // other than .mov pass as "x.mp4"; otherwise "clip" would be recorded from the text
            // sample.
            if (!QFile::copy(
                    sampleFor(
                        name.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive) ? name : QStringLiteral("x.mp4")),
                    temp)) {
                reply.body = actionReply(action, QStringLiteral("failed: storage error"));
            } else {
                device->recording = true;
                device->recordName = name;
                device->recordTemp = temp;
                device->recordClock.start();
                reply.body = actionReply(action, ok);
                reply.body.insert(QStringLiteral("file_name"), name);
            }
        }
    } else if (action == QLatin1String("record_off")) {
        if (!device->recording) {
            reply.body = actionReply(action, QStringLiteral("failed: not recording"));
        } else {
            // Name and time are taken first, because finishRecording() clears recordName.
            const QString name = device->recordName;
            const qint64 elapsed = device->recordClock.elapsed();
            finishRecording(device);
            reply.body = actionReply(action, ok);
            reply.body.insert(QStringLiteral("file_name"), name);
            reply.body.insert(QStringLiteral("record_ms"), elapsed);
        }
    } else if (action == QLatin1String("record_del")) {
        const QString name = unquote(FormCodec::value(fields, QStringLiteral("file_name")));
        int found = -1;
        // A running recording is not listed until it is finished, so it cannot be found and
        // deleted here.
        for (int i = 0; i < device->records.size() && found < 0; ++i) {
            if (device->records.at(i).name == name)
                found = i;
        }
        if (found < 0) {
            reply.body = actionReply(action, QStringLiteral("failed: file not found"));
        } else {
            const SimRecord record = device->records.takeAt(found);
            // Made-up entries have no file of their own; what they serve is a sample shared by the
            // devices.
            if (!record.file.isEmpty())
                QFile::remove(record.file);
            reply.body = actionReply(action, ok);
        }
    } else {
        reply.httpStatus = 400;
        reply.body = actionReply(action, QStringLiteral("failed: unknown action"));
    }
    return reply;
}

// The name is matched against the list and is not used as a path. An unlisted name gives an empty
// path, which the caller answers with 404.
DeviceStore::Media DeviceStore::media(SimDevice *device, const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const SimRecord &record : device->records) {
        if (record.name != name)
            continue;
        Media media;
        media.path = record.file.isEmpty() ? sampleFor(name) : record.file;
        // Taken from the file being served, not from the listed name, which may be an "old.avi"
        // that the mp4 sample stands in for.
        const QString suffix = QFileInfo(media.path).suffix().toLower();
        media.contentType = suffix == QLatin1String("mov") ? QStringLiteral("video/quicktime")
            : suffix == QLatin1String("mp4")               ? QStringLiteral("video/mp4")
                                                           : QStringLiteral("text/plain");
        return media;
    }
    return Media();
}

void DeviceStore::commitUpload(SimDevice *device, const QString &file, const QString &name, const QString &md5)
{
    // Each upload keeps a name of its own (the upload's serial), so nothing is replaced under the lock.
    const QFileInfo upload(file);
    // "upload-3.part" becomes "firmware-upload-3.bin" in the same directory, so the rename does
    // not have to copy data.
    const QString target = upload.dir().filePath(QStringLiteral("firmware-%1.bin").arg(upload.completeBaseName()));
    if (!QFile::rename(file, target))
        return;
    LaterRemoval previous;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Path, name and digest change under one lock, so control() cannot pair a package with another
    // one's digest. The old file goes after the unlock.
    previous.path = device->firmwareFile;
    device->firmwareFile = target;
    device->firmwareName = name;
    device->firmwareMd5 = md5;
}
