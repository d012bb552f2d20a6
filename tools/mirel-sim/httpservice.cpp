/*
 * Serves the simulated devices over HTTP with two servers, one for the device API and one for the
 * web pages; the local address of a connection picks the device. A request is matched to an online
 * device, logged and possibly held back by a fault, then it reaches the store, and most replies
 * leave through answer(), which can spoil JSON on purpose. Device state is read under the store's
 * mutex, which must be released before calling a function that locks it itself. start() binds both
 * ports before any thread runs, and stop() frees waiting requests before joining.
 */
#include "httpservice.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>

namespace {

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// The worker's own connection, found among our descriptors by its two endpoints (the library
// does not hand its socket to the handlers). -1 when not found.
int connectionFd(const httplib::Request &req)
{
    // On Linux this directory lists the process's open descriptors by number.
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent *entry = readdir(dir)) {
        // "." and ".." turn into 0 and are skipped together with the standard streams.
        const int fd = atoi(entry->d_name);
        if (fd <= 2)
            continue;
        sockaddr_in local {};
        sockaddr_in peer {};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // Plain files and pipes fail getsockname(), which also rules out the descriptor opendir()
        // itself uses. Ports are compared first, as that needs no text conversion.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 || local.sin_family != AF_INET
            || ntohs(local.sin_port) != req.local_port)
            continue;
        // The listening socket has the same local port but no peer, so it drops out here.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0
            || ntohs(peer.sin_port) != req.remote_port)
            continue;
        char localText[INET_ADDRSTRLEN] = {};
        char peerText[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &local.sin_addr, localText, sizeof localText);
        inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
        // Both ends must match, because connections to different devices share the local port and
        // may come from equal remote ports.
        if (req.local_addr == localText && req.remote_addr == peerText) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Requests to an address that is not an online device must find nothing there. All devices share
// one wildcard listener, so the connection is reset unanswered.
void dropConnection(const httplib::Request &req)
{
    const int fd = connectionFd(req);
    if (fd < 0)
        return;
    // Linger with a zero timeout makes the later close send a reset. The descriptor still belongs
    // to the library, so it is shut down here and not closed; a closed number could be reused
    // while the library holds it.
    const linger reset { 1, 0 };
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    shutdown(fd, SHUT_RDWR);
}

// Looks without waiting, as the timeout is zero, and reads no data. An fd of -1 counts as still
// connected, so a request whose socket was not found is held until its time limit.
bool peerHungUp(int fd)
{
    pollfd watch { fd, POLLRDHUP, 0 };
    return fd >= 0 && poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// The raw query of the request target (the library keeps only its own decoding of it).
QByteArray queryOf(const httplib::Request &req)
{
    // Decoding the raw text with FormCodec gives query and body the same rules, duplicates and
    // their order included.
    const size_t mark = req.target.find('?');
    return mark == std::string::npos ? QByteArray() : QByteArray::fromStdString(req.target.substr(mark + 1));
}

// A resource that cannot be opened gives an empty string, and the page made from it is empty as
// well.
QString loadResource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

HttpService::HttpService(DeviceStore *store, RequestLog *log)
    : m_store(store)
    , m_log(log)
    , m_api(std::make_unique<httplib::Server>())
    , m_web(std::make_unique<httplib::Server>())
{
    m_pageTemplate = loadResource(QStringLiteral(":/mirel-sim/dashboard.html"));
    m_helpPage = loadResource(QStringLiteral(":/mirel-sim/help.html"));
    for (httplib::Server *server : { m_api.get(), m_web.get() }) {
        // One request per connection: an idle kept-alive connection would hold a worker for seconds.
        server->set_keep_alive_max_count(1);
        // Seconds; a peer that stalls while sending or receiving frees its worker after that.
        server->set_read_timeout(10);
        server->set_write_timeout(10);
        server->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            res.status = 500;
            res.set_content("{\"status\":\"failed: internal error\"}", "application/json");
        });
        // Called for error statuses. A handler that has written its own body keeps it; an unknown
        // path gets this text.
        server->set_error_handler([](const httplib::Request &, httplib::Response &res) {
            if (res.body.empty())
                res.set_content("Not Found\n", "text/plain");
        });
    }
    // Routes are in place before start() lets a thread listen.
    setupApi();
    setupWeb();
}

HttpService::~HttpService()
{
    // A std::thread destroyed while joinable ends the program, so the threads are joined before
    // the members go.
    stop();
}

// Every request is logged before a fault may hold it back; a held-back request that ends
// unanswered gets 503.
bool HttpService::admit(
    SimDevice *device, const httplib::Request &req, httplib::Response &res, const QJsonObject &entry, int extraMs)
{
    // The entry has to be complete by now: what is added later does not reach the log. On false
    // the response is finished, and the caller must return without touching the device.
    m_log->write(entry);
    if (holdBack(device, req, extraMs))
        return true;
    res.status = 503;
    return false;
}

// The decoded form body, also recorded in the request's log entry.
FormCodec::Fields HttpService::bodyForm(const httplib::Request &req, QJsonObject *entry)
{
    // Call this before admit(), which writes the entry. The log keeps the first value of a
    // repeated field, the returned list keeps them all.
    const FormCodec::Fields form = FormCodec::decode(QByteArray::fromStdString(req.body));
    entry->insert(QStringLiteral("form"), FormCodec::toJson(form));
    return form;
}

// Debian's compiled cpp-httplib listens with a backlog of 5, which drops connections when a whole
// fleet is probed at once; listening again on the bound socket widens the queue.
static bool bindWithFullBacklog(httplib::Server &server, int port)
{
    socket_t listening = INVALID_SOCKET;
    // The callback runs while bind_to_port() creates the socket, which is the chance to learn its
    // descriptor. It refers to a local variable, so it is of no use once this function has
    // returned.
    server.set_socket_options([&listening](socket_t sock) {
        // This callback takes the place of the library's own socket options, so address reuse is
        // set here; without it a restart can fail while old connections linger.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    if (!server.bind_to_port("0.0.0.0", port))
        return false;
    // If the descriptor was not seen, the port still works with the library's own queue length, so
    // that counts as success.
    return listening == INVALID_SOCKET || ::listen(listening, SOMAXCONN) == 0;
}

// Binds both ports and then starts a thread for each server. On false no thread has been started,
// so there is nothing to join.
bool HttpService::start(int apiPort, int webPort, int apiThreads, QString *error)
{
    // Must be set before listening begins. A held-back request occupies its worker, so apiThreads
    // limits how many can wait at the same time; the library deletes the pool.
    m_api->new_task_queue = [apiThreads] { return new httplib::ThreadPool(size_t(apiThreads)); };
    m_web->new_task_queue = [] { return new httplib::ThreadPool(32); };
    if (!bindWithFullBacklog(*m_api, apiPort) || !bindWithFullBacklog(*m_web, webPort)) {
        *error = QStringLiteral("cannot listen on port %1 or %2").arg(apiPort).arg(webPort);
        return false;
    }
    // listen_after_bind() blocks until the server is stopped, hence a thread of its own.
    m_apiThread = std::thread([this] { m_api->listen_after_bind(); });
    m_webThread = std::thread([this] { m_web->listen_after_bind(); });
    return true;
}

void HttpService::stop()
{
    // The store goes first: its flag lets waiting handlers return. Without it a join could last as
    // long as the longest hold, 15 minutes for a hanging ota.
    m_store->stop();
    m_api->stop();
    m_web->stop();
    // The joinable tests allow a second call, as from the destructor after an explicit stop, and a
    // call after a failed start().
    if (m_apiThread.joinable())
        m_apiThread.join();
    if (m_webThread.joinable())
        m_webThread.join();
}

// The lock ends with this call. The pointer stays usable, but the device may go offline right
// afterwards.
SimDevice *HttpService::deviceFor(const httplib::Request &req)
{
    std::lock_guard<std::mutex> lock(m_store->mutex());
    return m_store->onlineAt(fromStd(req.local_addr));
}

// Null means the request is dealt with, and the handler has to return at once.
SimDevice *HttpService::deviceOrDrop(const httplib::Request &req, httplib::Response &res)
{
    SimDevice *device = deviceFor(req);
    if (!device) { // gone from the network since the request came in
        // With the socket shut down, the status set below no longer reaches the client; it gives
        // the library a finished response.
        dropConnection(req);
        res.status = 503;
    }
    return device;
}

QJsonObject HttpService::logEntry(const httplib::Request &req) const
{
    // The device appears under the address it was asked at, which may change during a run.
    QJsonObject entry { { QStringLiteral("device"), fromStd(req.local_addr) },
        { QStringLiteral("port"), req.local_port }, { QStringLiteral("method"), fromStd(req.method) },
        { QStringLiteral("path"), fromStd(req.path) },
        { QStringLiteral("query"), FormCodec::toJson(FormCodec::decode(queryOf(req))) } };
    if (req.has_header("Cookie"))
        entry.insert(QStringLiteral("cookie"), fromStd(req.get_header_value("Cookie")));
    return entry;
}

// True means go on. False means that the sender left, the server is stopping or a silent fault
// outlasted its limit. It locks the mutex itself, so callers must not hold it.
bool HttpService::holdBack(SimDevice *device, const httplib::Request &req, int extraMs)
{
    std::unique_lock<std::mutex> lock(m_store->mutex());
    // The usual case returns here and is spared the search through the descriptors.
    if (device->replyFault != SimDevice::ReplyFault::Silent && device->slowMs <= 0 && extraMs <= 0)
        return true;
    // A held-back request ends early when its sender gives up, so that waiting ones do not
    // take all workers.
    lock.unlock();
    // The search makes several system calls for each descriptor, so it runs with the mutex
    // released. The device's fields are read afresh after relocking.
    const int fd = connectionFd(req);
    lock.lock();
    const auto step = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    // Silent: say nothing until the fault is lifted, for half a minute at most.
    while (device->replyFault == SimDevice::ReplyFault::Silent) {
        if (m_store->stopping() || peerHungUp(fd)
            || std::chrono::steady_clock::now() - start > std::chrono::seconds(30))
            return false;
        // The wait releases the mutex, so faults can change meanwhile. A hang-up wakes nobody,
        // which is why the loop looks again every 200 ms.
        m_store->wakeup().wait_for(lock, step);
    }
    // The delay starts after any silence has ended, and both parts add up: slowMs 500 with extraMs
    // 300 is due after 800 ms. Later changes to slowMs do not move it.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(device->slowMs + extraMs);
    while (std::chrono::steady_clock::now() < due) {
        if (m_store->stopping() || peerHungUp(fd))
            return false;
        // The last wait is cut to what is left: 250 ms are waited as 200 and 50.
        m_store->wakeup().wait_for(
            lock, std::min<std::chrono::steady_clock::duration>(step, due - std::chrono::steady_clock::now()));
    }
    return !peerHungUp(fd); // nobody to answer: do not act either
}

// Sends a body, spoiled as the device's faults ask when json is set; web pages pass as they are.
// It takes the mutex itself.
void HttpService::answer(
    SimDevice *device, httplib::Response &res, int status, QByteArray body, const char *contentType, bool json)
{
    SimDevice::ReplyFault fault;
    int oversize = 0;
    {
        // Both settings are copied under one lock, so the body can be reworked without holding up
        // other requests.
        std::lock_guard<std::mutex> lock(m_store->mutex());
        fault = device->replyFault;
        oversize = device->oversizeBytes;
    }
    // The order counts: padding works on the body with changed types, and cutting comes last, so
    // an oversized reply can be truncated as well. Garbage throws away whatever was built before.
    if (json && fault == SimDevice::ReplyFault::WrongTypes)
        body = SimDevice::wrongTypes(body);
    // A size no larger than the body changes nothing, which includes the zero of a device without
    // this fault.
    if (json && oversize > body.size())
        body = SimDevice::padded(body, oversize);
    if (json && fault == SimDevice::ReplyFault::Garbage) {
        body = "<html><body><h1>502 Bad Gateway</h1>worker busy</body></html>\n";
        contentType = "text/html";
    } else if (json && fault == SimDevice::ReplyFault::Truncated) {
        // A body of 401 bytes is cut to 200. The length sent is that of the cut body, so the HTTP
        // message is whole and just the JSON is broken.
        body.truncate(body.size() / 2);
    }
    res.status = status;
    res.set_content(body.constData(), size_t(body.size()), contentType);
}

void HttpService::answerJson(SimDevice *device, httplib::Response &res, const DeviceStore::Reply &reply)
{
    answer(device, res, reply.httpStatus, QJsonDocument(reply.body).toJson(QJsonDocument::Compact), "application/json",
        true);
}

void HttpService::setupApi()
{
    // Runs ahead of routing, so unknown paths at an address without an online device are dropped
    // as well, not answered with 404.
    m_api->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        SimDevice *device = deviceFor(req);
        if (!device) {
            dropConnection(req);
            res.status = 503;
            return httplib::Server::HandlerResponse::Handled;
        }
        // Other models have no API: whatever the path, the request is logged and gets a plain 404,
        // without passing the fault handling.
        if (!device->isMirel()) {
            m_log->write(logEntry(req));
            res.status = 404;
            res.set_content("<html><body>404 Not Found</body></html>\n", "text/html");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // One handler for GET and POST, which differ in whether a body is read.
    const auto config = [this](const httplib::Request &req, httplib::Response &res) {
        SimDevice *device = deviceOrDrop(req, res);
        if (!device)
            return;
        QJsonObject entry = logEntry(req);
        FormCodec::Fields fields = FormCodec::decode(queryOf(req));
        if (req.method == "POST") {
            const FormCodec::Fields form = bodyForm(req, &entry);
            // FormCodec::value() returns the first match, so putting the form in front is what
            // gives it priority.
            fields = form + fields; // the body wins over the query
        }
        int slowRead = 0;
        if (FormCodec::value(fields, QStringLiteral("action")) == QLatin1String("get")) {
            std::lock_guard<std::mutex> lock(m_store->mutex());
            // An extra delay set for this one parameter, zero if there is none. The lock ends with
            // the block, as admit() takes the same mutex.
            slowRead = device->slowReads.value(FormCodec::value(fields, QStringLiteral("param_name")));
        }
        if (!admit(device, req, res, entry, slowRead))
            return;
        answerJson(device, res, m_store->config(device, fields));
    };
    m_api->Get("/config", config);
    m_api->Post("/config", config);

    m_api->Post("/control", [this](const httplib::Request &req, httplib::Response &res) {
        SimDevice *device = deviceOrDrop(req, res);
        if (!device)
            return;
        QJsonObject entry = logEntry(req);
        const FormCodec::Fields form = bodyForm(req, &entry);
        if (!admit(device, req, res, entry))
            return;
        // The action has been carried out by the time the delivery is looked at, so a dropped
        // reply does not undo it.
        const DeviceStore::Reply reply = m_store->control(device, form);
        if (reply.delivery == DeviceStore::Reply::Delivery::Drop) {
            dropConnection(req);
            res.status = 503;
            return;
        }
        if (reply.delivery == DeviceStore::Reply::Delivery::Hang) {
            // Held open until the sender gives up or the fault is lifted (15 minutes at most).
            const int fd = connectionFd(req);
            // Timed apart from the wait in holdBack(), which this request has already passed.
            const auto start = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> lock(m_store->mutex());
            while (!m_store->stopping() && !peerHungUp(fd) && device->otaFault == SimDevice::OtaFault::Hang
                && std::chrono::steady_clock::now() - start < std::chrono::minutes(15))
                m_store->wakeup().wait_for(lock, std::chrono::milliseconds(200));
            // Released before the descriptor search in dropConnection(). However the wait ended,
            // the client gets no answer, even when the fault was lifted.
            lock.unlock();
            dropConnection(req);
            res.status = 503;
            return;
        }
        answerJson(device, res, reply);
    });

    m_api->Post(
        "/upload", [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
            SimDevice *device = deviceOrDrop(req, res);
            if (!device)
                return;
            QJsonObject entry = logEntry(req);
            // The entry is written once the body is in; when a worker took the upload up is kept too.
            entry.insert(QStringLiteral("started"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
            DeviceStore::Reply reply;
            if (!req.is_multipart_form_data()) {
                // With a content reader the handler has to take in the body itself, so an unwanted
                // one is read and thrown away.
                reader([](const char *, size_t) { return true; });
                m_log->write(entry);
                reply.httpStatus = 400;
                reply.body = { { QStringLiteral("status"),
                    QStringLiteral("failed: expected a multipart form with ota_file") } };
                answerJson(device, res, reply);
                return;
            }
            QString dir;
            {
                // deviceDir() expects the mutex. It is released again before the body arrives,
                // which may take long.
                std::lock_guard<std::mutex> lock(m_store->mutex());
                dir = m_store->deviceDir(device);
            }
            // The upload goes to disk as it arrives and is hashed on the way.
            QFile file(QDir(dir).filePath(QStringLiteral("upload-%1.part").arg(++m_uploadSerial)));
            // A failed open does not end the request: the body is read to the end and reported as
            // a storage error.
            const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            QCryptographicHash md5(QCryptographicHash::Md5);
            qint64 size = 0;
            bool inFile = false;
            bool sawFile = false;
            bool written = opened;
            QString fileName;
            QString fieldName;
            QByteArray fieldValue;
            QJsonObject fields;
            // A field's value may come in several pieces, so it is stored when the next part
            // begins or the body ends. The first value of a repeated name is kept.
            const auto flushField = [&] {
                if (!fieldName.isEmpty() && !fields.contains(fieldName))
                    fields.insert(fieldName, QString::fromUtf8(fieldValue));
                fieldName.clear();
                fieldValue.clear();
            };
            const bool complete = reader(
                [&](const httplib::MultipartFormData &part) {
                    flushField();
                    // The first ota_file part is the package; another of that name is treated as a
                    // text field.
                    inFile = part.name == "ota_file" && !sawFile;
                    if (inFile) {
                        sawFile = true;
                        fileName = fromStd(part.filename);
                    } else {
                        fieldName = fromStd(part.name);
                    }
                    return true;
                },
                [&](const char *data, size_t length) {
                    if (inFile) {
                        // After a failed write the file is left alone, while digest and size go
                        // on, so the log still describes what was sent.
                        if (written && file.write(data, qint64(length)) != qint64(length))
                            written = false;
                        md5.addData(data, int(length));
                        size += qint64(length);
                    } else if (fieldValue.size() < 65536) {
                        // Keeps a huge text field from filling memory. The test comes before the
                        // append, so a value can reach 65535 + 65536 = 131071 bytes.
                        fieldValue.append(data, int(qMin<size_t>(length, 65536)));
                    }
                    return true;
                });
            // The last field has no following part to store it.
            flushField();
            // Closing writes out what is still buffered before the file is renamed.
            file.close();
            const QString digest = QString::fromLatin1(md5.result().toHex());
            entry.insert(QStringLiteral("form"), fields);
            entry.insert(QStringLiteral("upload_name"), fileName);
            entry.insert(QStringLiteral("upload_size"), size);
            entry.insert(QStringLiteral("upload_md5"), digest);
            if (!complete)
                entry.insert(QStringLiteral("upload_complete"), false);
            m_log->write(entry);

            // The sender left or the server is stopping: the package is not committed, so its
            // temporary file goes.
            if (!holdBack(device, req)) {
                QFile::remove(file.fileName());
                res.status = 503;
                return;
            }
            // Read after the hold, so a fault set or lifted during the wait counts.
            SimDevice::UploadFault fault;
            {
                std::lock_guard<std::mutex> lock(m_store->mutex());
                fault = device->uploadFault;
            }
            // Problems with what was sent come first, then storage, then the faults; a broken
            // upload is thus reported as such even with a fault set. A simulated rejection keeps
            // HTTP 200.
            if (!complete) {
                reply.httpStatus = 400;
                reply.body = { { QStringLiteral("status"), QStringLiteral("failed: incomplete upload") } };
            } else if (!sawFile) {
                reply.httpStatus = 400;
                reply.body = { { QStringLiteral("status"), QStringLiteral("failed: no ota_file part") } };
            } else if (!written) {
                reply.httpStatus = 500;
                reply.body = { { QStringLiteral("status"), QStringLiteral("failed: storage error") } };
            } else if (fault == SimDevice::UploadFault::Reject) {
                reply.body = { { QStringLiteral("status"), QStringLiteral("failed: upload rejected") } };
            } else if (fault == SimDevice::UploadFault::WrongMd5) {
                // As if the bytes were damaged on the way: a digest that is not the sender's, nothing kept.
                QString wrong = digest;
                // Changing the first digit is enough: "0" becomes "f" and any other digit "0", so
                // the result differs from the real digest.
                wrong[0] = wrong[0] == QLatin1Char('0') ? QLatin1Char('f') : QLatin1Char('0');
                reply.body = { { QStringLiteral("status"), QStringLiteral("success") },
                    { QStringLiteral("file_md5"), wrong } };
            } else {
                // Renames the temporary file, takes the mutex itself and makes this the package
                // the next ota flashes.
                m_store->commitUpload(device, file.fileName(), fileName, digest);
                reply.body = { { QStringLiteral("status"), QStringLiteral("success") },
                    { QStringLiteral("file_md5"), digest } };
            }
            QFile::remove(file.fileName()); // nothing left when committed (moved away)
            answerJson(device, res, reply);
        });

    // The pattern takes the rest of the path, slashes included, so a listed name such as
    // "sub/dir.mp4" can be asked for.
    m_api->Get(R"(/media/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
        SimDevice *device = deviceOrDrop(req, res);
        if (!device)
            return;
        m_log->write(logEntry(req));
        // Looked up before the hold, so the request serves the file that was listed when it came
        // in.
        const DeviceStore::Media media = m_store->media(device, fromStd(req.matches[1].str()));
        if (!holdBack(device, req)) {
            res.status = 503;
            return;
        }
        // Shared because the content provider keeps reading after this handler has returned. On
        // Linux an open file also stays readable when the recording is deleted during the
        // download.
        auto stream = std::make_shared<std::ifstream>(QFile::encodeName(media.path).toStdString(), std::ios::binary);
        if (media.path.isEmpty() || !*stream) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        const size_t size = size_t(QFileInfo(media.path).size());

        // The library would answer a range that starts past the end with a nonsense length.
        for (const httplib::Range &range : req.ranges) {
            // The library gives "bytes=-500" as first -1 and second 500, and "bytes=500-" as first
            // 500 and second -1.
            const bool suffix = range.first < 0;
            // Refuses an empty suffix, a start at or past the end, and an end before the start.
            // With 1000 bytes, "bytes=1000-" gets 416 and "bytes=900-" goes through.
            if ((suffix && range.second <= 0) || (!suffix && size_t(range.first) >= size)
                || (!suffix && range.second >= 0 && range.second < range.first)) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
        }
        res.set_header("Accept-Ranges", "bytes");
        res.set_content_provider(
            size, media.contentType.toStdString(), [stream](size_t offset, size_t length, httplib::DataSink &sink) {
                char buffer[65536];
                // A read that hit the end leaves error bits behind, and the next seek would fail
                // with them set.
                stream->clear();
                stream->seekg(std::streamoff(offset));
                // At most 64 KiB a call; the library asks again with a higher offset until the
                // length is reached.
                stream->read(buffer, std::streamsize(qMin(length, sizeof buffer)));
                const std::streamsize got = stream->gcount();
                // Nothing left although more was announced, as when the file has shrunk: false
                // ends the transfer.
                if (got <= 0)
                    return false;
                sink.write(buffer, size_t(got));
                return true;
            });
    });
}

// Fills the placeholders of the page template. It locks the mutex itself, so callers must have
// released it.
QByteArray HttpService::dashboard(SimDevice *device, const QString &message)
{
    QString page = m_pageTemplate;
    std::lock_guard<std::mutex> lock(m_store->mutex());
    QString modelCell;
    switch (device->model) {
    case SimDevice::Model::Mirel:
        modelCell = QStringLiteral("<td>MIREL NDI encoder/decoder</td>");
        break;
    case SimDevice::Model::Atelier:
        modelCell = QStringLiteral("<td>ATELIER</td>");
        break;
    case SimDevice::Model::Rivulet:
        modelCell = QStringLiteral("<td>RIVULET</td>");
        break;
    case SimDevice::Model::Lumo:
        modelCell = QStringLiteral("<td>NDI Lumo</td>");
        break;
    }
    // Parameters are free text that clients can set, so they are escaped; the model cell above is
    // fixed markup and goes in as it is.
    const auto param = [device](const char *name) { return device->params.value(QLatin1String(name)).toHtmlEscaped(); };
    page.replace(QLatin1String("{{MODEL_CELL}}"), modelCell);
    page.replace(QLatin1String("{{NAME}}"), param("eParam_DeviceName"));
    page.replace(QLatin1String("{{FW}}"), param("eParam_FirmVersion"));
    page.replace(QLatin1String("{{HW}}"), param("eParam_HardVersion"));
    page.replace(QLatin1String("{{MAC}}"), param("eParam_MACAddress"));
    page.replace(QLatin1String("{{ADDRESS}}"), device->address.toHtmlEscaped());
    page.replace(QLatin1String("{{NDI_NAME}}"), param("eParam_NDIName"));
    page.replace(QLatin1String("{{MESSAGE}}"), message.toHtmlEscaped());
    return page.toUtf8();
}

void HttpService::setupWeb()
{
    // Unlike the API, the web pages exist for every model, so being online is enough.
    m_web->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (deviceFor(req))
            return httplib::Server::HandlerResponse::Unhandled;
        dropConnection(req);
        res.status = 503;
        return httplib::Server::HandlerResponse::Handled;
    });
    m_web->Get(
        "/", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/cgi-bin/set-dashboard.cgi"); });
    m_web->Get("/cgi-bin/set-dashboard.cgi", [this](const httplib::Request &req, httplib::Response &res) {
        SimDevice *device = deviceOrDrop(req, res);
        if (!device)
            return;
        if (!admit(device, req, res, logEntry(req)))
            return;
        // A lasting session cookie, as real dashboards set one: the program must not keep it between runs.
        res.set_header(
            "Set-Cookie", "session=" + std::to_string(m_sessions.fetch_add(1) + 1) + "; Max-Age=86400; Path=/");
        answer(device, res, 200, dashboard(device, QString()), "text/html; charset=utf-8", false);
    });
    m_web->Post("/cgi-bin/set-dashboard.cgi", [this](const httplib::Request &req, httplib::Response &res) {
        SimDevice *device = deviceOrDrop(req, res);
        if (!device)
            return;
        QJsonObject entry = logEntry(req);
        const FormCodec::Fields form = bodyForm(req, &entry);
        if (!admit(device, req, res, entry))
            return;
        QString status;
        {
            // The block ends the lock before dashboard() takes the same mutex; holding it across
            // that call would deadlock.
            std::lock_guard<std::mutex> lock(m_store->mutex());
            status = device->writeParam(
                QStringLiteral("eParam_NDIName"), FormCodec::value(form, QStringLiteral("ndi_name")));
        }
        // This exact text from writeParam() means the name was stored; any other status is shown
        // to the user as it is.
        answer(device, res, 200,
            dashboard(device, status == QLatin1String("set success") ? QStringLiteral("Saved.") : status),
            "text/html; charset=utf-8", false);
    });
    m_web->Get("/cgi-bin/help.cgi", [this](const httplib::Request &req, httplib::Response &res) {
        SimDevice *device = deviceOrDrop(req, res);
        if (!device)
            return;
        if (!admit(device, req, res, logEntry(req)))
            return;
        answer(device, res, 200, m_helpPage.toUtf8(), "text/html; charset=utf-8", false);
    });
    m_web->Get("/cgi-bin/export-config.cgi", [this](const httplib::Request &req, httplib::Response &res) {
        SimDevice *device = deviceOrDrop(req, res);
        if (!device)
            return;
        if (!admit(device, req, res, logEntry(req)))
            return;
        QByteArray text;
        {
            // The text is gathered under one lock, so the export is a single state of the device.
            // Sorting keeps its order the same between exports.
            std::lock_guard<std::mutex> lock(m_store->mutex());
            QStringList names = device->params.keys();
            names.sort();
            for (const QString &name : names)
                text += name.toUtf8() + '=' + device->params.value(name).toUtf8() + '\n';
        }
        res.set_header("Content-Disposition", "attachment; filename=\"device-config.txt\"");
        answer(device, res, 200, text, "text/plain; charset=utf-8", false);
    });
    // A download that breaks off: a part of the announced length, then the connection ends.
    m_web->Get("/cgi-bin/diagnostics.cgi", [this](const httplib::Request &req, httplib::Response &res) {
        SimDevice *device = deviceOrDrop(req, res);
        if (!device)
            return;
        if (!admit(device, req, res, logEntry(req)))
            return;
        // Announces 262144 bytes. The first call sends 4096 of them, and the second, at offset
        // 4096, cuts the connection.
        res.set_content_provider(
            size_t(256 * 1024), "application/octet-stream", [&req](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset > 0) {
                    dropConnection(req); // reset, so the client sees the transfer fail at once
                    return false;
                }
                const std::string part(4096, 'd');
                sink.write(part.data(), part.size());
                return true;
            });
    });
}
