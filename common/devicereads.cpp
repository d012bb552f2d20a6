/*
 * Reads device parameters over the shared HTTP engine in two ways. DeviceReads::read sends a fixed
 * list of requests and blocks in a local event loop until they are answered. DeviceProbes takes
 * addresses as they turn up, probes each for its configuration and dashboard, and asks a device
 * that answers the configuration probe for its facts. Both recognise their own replies by request
 * id, because the engine's signal also carries those of other callers.
 */
#include "devicereads.h"

#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include "configvalues.h"
#include "deviceapi.h"
#include "jsonutil.h"
#include "magic_http.h"

namespace {
const QString kReadType = QStringLiteral("fleetRead");
// The engine gives up a read after 2 s without data; this only guards against a reply never coming.
constexpr int kGuardMs = 30000;
} // namespace

namespace DeviceReads {

namespace {

// Sends one read per (address, url) and hands each reply to `take` until all have come.
void waitForReplies(const QList<QPair<QString, QString>> &reads, const QString &type,
    const std::function<void(const QString &ip, const QString &body, int index)> &take)
{
    if (reads.isEmpty())
        return;
    QHash<QString, int> pending; // request id -> index into reads
    QEventLoop loop;
    Magic_Http *http = Magic_Http::instance();
    const QMetaObject::Connection connection
        = QObject::connect(http, &Magic_Http::S_finished, &loop, [&](const QVariantMap &map) {
              const auto it = pending.find(map.value(QStringLiteral("id")).toString());
              if (it == pending.end())
                  return;
              // The index is copied out first, since erasing the entry invalidates the iterator.
              const int index = it.value();
              pending.erase(it);
              take(reads.at(index).first, map.value(QStringLiteral("body")).toString(), index);
              if (pending.isEmpty())
                  loop.quit();
          });
    for (int i = 0; i < reads.size(); ++i)
        pending.insert(http->get(type, reads.at(i).second, false), i);
    // Tied to the loop, so the timer does nothing once the loop is gone. When it fires, the reads
    // still pending are given up and those already taken are kept.
    QTimer::singleShot(kGuardMs, &loop, &QEventLoop::quit);
    if (!pending.isEmpty())
        loop.exec();
    QObject::disconnect(connection);
}

} // namespace

// Sends the reads together: 2 addresses with 3 parameters make 6 requests. A value is filed under
// the parameter its reply names, and a reply naming none is dropped, so an address that gave
// nothing usable is absent from the result.
QMap<QString, QVariantMap> read(const QStringList &ips, const QStringList &params)
{
    QMap<QString, QVariantMap> values;
    QList<QPair<QString, QString>> reads;
    for (const QString &ip : ips) {
        for (const QString &param : params)
            reads.append({ ip, DeviceApi::configReadUrl(ip, param) });
    }
    waitForReplies(reads, kReadType, [&](const QString &ip, const QString &body, int) {
        const ConfigValues::ParamReply reply = ConfigValues::paramReply(body);
        if (!reply.param.isEmpty())
            values[ip].insert(reply.param, reply.value);
    });
    return values;
}

} // namespace DeviceReads

DeviceProbes::DeviceProbes(const QStringList &factParams, QObject *parent)
    : QObject(parent)
    , m_factParams(factParams)
{
    connect(Magic_Http::instance(), &Magic_Http::S_finished, this, &DeviceProbes::take);
}

QString DeviceProbes::probeType(Kind kind)
{
    return kind == Kind::Dashboard ? DeviceApi::RequestType::findDevice_webui : DeviceApi::RequestType::findDevice;
}

void DeviceProbes::add(const QStringList &ips, bool live)
{
    for (const QString &ip : ips) {
        // Done before the check for known addresses, so one first added without live can still
        // become live later, without being probed a second time.
        if (live)
            m_live.insert(ip);
        if (m_seen.contains(ip))
            continue;
        m_seen.insert(ip);
        send(ip, Kind::Config, SlowProbes::url(probeType(Kind::Config), ip));
        send(ip, Kind::Dashboard, SlowProbes::url(probeType(Kind::Dashboard), ip));
    }
}

// Records the id so that take can recognise the reply; a reply whose id is not in m_pending is
// ignored.
QString DeviceProbes::send(const QString &ip, Kind kind, const QString &url, int timeoutMs)
{
    const QString id = Magic_Http::instance()->get(kReadType, url, false, timeoutMs);
    m_pending.insert(id, Pending { ip, kind });
    return id;
}

void DeviceProbes::take(const QVariantMap &reply)
{
    const auto it = m_pending.find(reply.value(QStringLiteral("id")).toString());
    if (it == m_pending.end())
        return;
    // Copies are needed because the entry is erased next, and the sends further down add new
    // entries to the same container.
    const QString id = it.key();
    const Pending read = it.value();
    m_pending.erase(it);
    const QString body = reply.value(QStringLiteral("body")).toString();
    const int factTimeoutMs = m_slow.isSlow(read.ip, id) ? SlowProbes::kTimeoutMs : 0;
    // The first positive reply for an address wins, as in the device list.
    if (read.kind == Kind::Config && !models.contains(read.ip)) {
        // A reply without a value does not count as a device. For an address already identified by
        // its dashboard this branch is skipped, so neither name nor facts are read.
        const QString name = jsonToMap(body).value(DeviceApi::Key::value).toString();
        if (!name.isEmpty()) {
            models.insert(read.ip, DeviceApi::mirelModel());
            names.insert(read.ip, name);
            for (const QString &param : m_factParams)
                send(read.ip, Kind::Fact, DeviceApi::configReadUrl(read.ip, param), factTimeoutMs);
        }
    } else if (read.kind == Kind::Dashboard && !models.contains(read.ip)) {
        const QString model = DeviceApi::modelFromDashboard(body);
        if (!model.isEmpty())
            models.insert(read.ip, model);
    } else if (read.kind == Kind::Fact) {
        const ConfigValues::ParamReply value = ConfigValues::paramReply(body);
        if (!value.param.isEmpty())
            facts[read.ip].insert(value.param, value.value);
    }
    // Comes after the branches above so that models already reflects this reply. ended names the
    // probe type to send next, or nothing; facts and addresses that are not live do not take part.
    if (read.kind != Kind::Fact && m_live.contains(read.ip)) {
        const QString again = m_slow.ended(
            id, read.ip, probeType(read.kind), reply.value(QStringLiteral("timedout")).toBool(), models.contains(read.ip));
        if (!again.isEmpty()) {
            const Kind kind = again == probeType(Kind::Dashboard) ? Kind::Dashboard : Kind::Config;
            m_slow.sent(read.ip, send(read.ip, kind, SlowProbes::url(again, read.ip), SlowProbes::kTimeoutMs));
        }
    }
    // Checked last, once follow-up requests are in m_pending. If the last probe's reply leads to 3
    // fact reads, the count goes from 0 to 3 and the wait goes on.
    if (m_pending.isEmpty() && m_loop)
        m_loop->quit();
}

// Blocks until nothing is pending or the guard time has passed. Replies are taken even when nobody
// waits, and reads left over after the guard stay pending, so a later call waits for them again.
void DeviceProbes::wait()
{
    if (m_pending.isEmpty())
        return;
    QEventLoop loop;
    m_loop = &loop;
    QTimer::singleShot(kGuardMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop lives on this stack frame; take must not find a pointer to it after the return.
    m_loop = nullptr;
}
