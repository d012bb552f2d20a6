#include "devicereads.h"

#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include "configvalues.h"
#include "deviceapi.h"
#include "jsonutil.h"
#include "magic_http.h"

namespace DeviceReads {

namespace {

const QString kReadType = QStringLiteral("fleetRead");
// The engine gives up a read after 2 s without data; this only guards against a reply never coming.
constexpr int kGuardMs = 30000;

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
              const int index = it.value();
              pending.erase(it);
              take(reads.at(index).first, map.value(QStringLiteral("body")).toString(), index);
              if (pending.isEmpty())
                  loop.quit();
          });
    for (int i = 0; i < reads.size(); ++i)
        pending.insert(http->get(type, reads.at(i).second, false), i);
    QTimer::singleShot(kGuardMs, &loop, &QEventLoop::quit);
    if (!pending.isEmpty())
        loop.exec();
    QObject::disconnect(connection);
}

} // namespace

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

QMap<QString, QString> probe(const QStringList &ips, QMap<QString, QString> *names)
{
    QMap<QString, QString> models;
    QList<QPair<QString, QString>> reads;
    for (const QString &ip : ips) {
        reads.append({ ip, DeviceApi::configReadUrl(ip, DeviceApi::Param::eParam_DeviceName) });
        reads.append({ ip, DeviceApi::dashboardUrl(ip) });
    }
    // The first positive reply for an address wins, as in the device list.
    waitForReplies(reads, kReadType, [&](const QString &ip, const QString &body, int index) {
        if (models.contains(ip) || body.isEmpty())
            return;
        if (index % 2 == 0) {
            const QString name = jsonToMap(body).value(DeviceApi::Key::value).toString();
            if (name.isEmpty())
                return;
            models.insert(ip, DeviceApi::mirelModel());
            if (names)
                names->insert(ip, name);
        } else {
            const QString model = DeviceApi::modelFromDashboard(body);
            if (!model.isEmpty())
                models.insert(ip, model);
        }
    });
    return models;
}

} // namespace DeviceReads
