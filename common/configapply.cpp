/*
 * Carries settings between devices and ConfigFile::File values. A caller gets plans from preview
 * or everyValue, passes them to write, which sends their changes and records each result in the
 * same plan, and then asks restartFor whether the device must restart. That order matters, because
 * restartFor reads the failures write has recorded and compares with the values read beforehand.
 */
#include "configapply.h"

#include "curlchains.h"
#include "deviceapi.h"
#include "devicereads.h"
#include "jsonutil.h"

namespace ConfigApply {

namespace Param = DeviceApi::Param;

// Fills *file only when every parameter was answered and every value passed its rule. On false, a
// non-empty *missing means the read was incomplete, otherwise *problem holds the first refused
// value.
bool readFile(const QString &ip, ConfigFile::File *file, QStringList *missing, QString *problem)
{
    QStringList params = ConfigFile::params();
    params.removeAll(Param::eParam_HDMIMode); // the save always writes 1
    const QStringList facts = { Param::eParam_DeviceName, Param::eParam_FirmVersion, Param::eParam_MACAddress };
    const QVariantMap read = DeviceReads::read({ ip }, params + facts).value(ip);
    // A parameter the device did not answer is known by its absent key, so an empty value still
    // counts as read.
    QStringList absent;
    for (const QString &p : params + facts) {
        if (!read.contains(p))
            absent << p;
    }
    if (!absent.isEmpty()) {
        if (missing)
            *missing = absent;
        return false;
    }
    ConfigFile::File f;
    f.model = DeviceApi::mirelModel();
    f.name = read.value(Param::eParam_DeviceName).toString();
    f.firmware = read.value(Param::eParam_FirmVersion).toString();
    f.mac = read.value(Param::eParam_MACAddress).toString();
    f.saved = QDateTime::currentDateTime();
    for (const QString &p : params)
        f.values.insert(p, read.value(p).toString());
    f.values.insert(Param::eParam_HDMIMode, QStringLiteral("1"));
    // The same check runs when a file is parsed, so a value that would be refused on loading is
    // never put into a file here.
    for (auto it = f.values.constBegin(); it != f.values.constEnd(); ++it) {
        const QString why = ConfigFile::checkValue(it.key(), it.value());
        if (!why.isEmpty()) {
            if (problem)
                *problem = why;
            return false;
        }
    }
    if (file)
        *file = f;
    return true;
}

QList<Plan> preview(const ConfigFile::File &file, const QStringList &ips, bool withAddress)
{
    const QStringList params = ConfigFile::applicableParams(file, withAddress);
    // The MAC address tells whether a device is the one the file came from.
    const QMap<QString, QVariantMap> reads
        = DeviceReads::read(ips, withAddress ? params + QStringList { Param::eParam_MACAddress } : params);
    QList<Plan> plans;
    for (const QString &ip : ips) {
        Plan plan;
        plan.ip = ip;
        const QVariantMap read = reads.value(ip);
        // One unanswered parameter makes the whole plan unreadable. Its changes then stay empty
        // and write skips the device, so no device is changed on the basis of a partial read.
        for (const QString &p : params) {
            if (!read.contains(p))
                plan.readable = false;
            plan.current.insert(p, read.value(p).toString());
        }
        if (withAddress) {
            // A missing MAC address does not make the plan unreadable. It becomes an empty text,
            // which matches no source device, so the address settings are left out.
            const QString mac = read.value(Param::eParam_MACAddress).toString();
            plan.withAddress = ConfigFile::isSourceDevice(file, mac);
            plan.addressNote = ConfigFile::addressNote(file, mac);
        }
        if (plan.readable)
            plan.changes = ConfigFile::difference(file, plan.current, plan.withAddress);
        plans << plan;
    }
    return plans;
}

Plan everyValue(const QString &ip, const QMap<QString, QString> &values, const QMap<QString, QString> &current)
{
    Plan plan;
    plan.ip = ip;
    plan.current = current;
    plan.withAddress = true; // values given for this very device
    // Walking params() rather than the map gives the changes their writing order; a key in
    // `values` that is not in params() is ignored.
    for (const QString &p : ConfigFile::params()) {
        if (values.contains(p))
            plan.changes << ConfigFile::Change { p, current.value(p), values.value(p) };
    }
    return plan;
}

// Looks only at the file and the caller's choice; whether a given device is the file's own is
// settled per plan in preview.
bool addressLeftOut(const ConfigFile::File &file, bool withAddress)
{
    if (withAddress)
        return false;
    for (const QString &p : ConfigFile::addressParams()) {
        if (file.values.contains(p))
            return true;
    }
    return false;
}

void write(QList<Plan> &plans, const std::function<void(int, int)> &progress, const QString &logFunction)
{
    QVector<CurlChains::Chain> chains;
    // Maps a chain's index to its plan's index, as skipped plans get no chain. With three plans of
    // which the second is unreadable, it holds 0 and 2, so the outputs of chain 1 go to plan 2.
    QVector<int> chainPlan;
    for (int i = 0; i < plans.size(); ++i) {
        if (!plans.at(i).readable || plans.at(i).changes.isEmpty())
            continue;
        CurlChains::Chain chain { plans.at(i).ip, {} };
        // One command per change, in the same order, so that output k below belongs to change k.
        for (const ConfigFile::Change &c : plans.at(i).changes)
            chain.commands << DeviceApi::configWrite(c.param, c.to, plans.at(i).ip);
        chains << chain;
        chainPlan << i;
    }
    const int total = chains.size();
    if (progress)
        progress(0, total);
    const QVector<QStringList> outputs = CurlChains::run(
        chains, [&progress, total](int done) {
            if (progress)
                progress(done, total);
        },
        logFunction);
    for (int n = 0; n < chains.size(); ++n) {
        Plan &plan = plans[chainPlan.at(n)];
        for (int k = 0; k < plan.changes.size(); ++k) {
            // value(k) yields an empty text if the chain returned fewer outputs than it had
            // commands. Results are appended to `written` and `failed`, which are not cleared
            // first.
            const QString output = outputs.at(n).value(k);
            (DeviceApi::isSetSuccess(jsonToMap(output)) ? plan.written : plan.failed) << plan.changes.at(k).param;
        }
    }
}

ConfigValues::Restart restartFor(const QMap<QString, QString> &values, const Plan &plan, bool withAddress)
{
    bool address = false;
    for (const QString &p : ConfigFile::addressParams())
        address = address || values.contains(p);
    if (!withAddress || !plan.withAddress || !address || !plan.readable || !plan.failed.isEmpty() || plan.changes.isEmpty())
        return ConfigValues::Restart::None;
    // A setting not among `values` keeps its read value. With only eParam_IPAddress given, DHCP
    // and mask are the same on both sides of the rule and just the address can differ.
    auto wanted = [&](const QString &p) { return values.contains(p) ? values.value(p) : plan.current.value(p); };
    return ConfigValues::restartRule(wanted(Param::eParam_DHCP), plan.current.value(Param::eParam_DHCP),
        wanted(Param::eParam_IPAddress), plan.current.value(Param::eParam_IPAddress), wanted(Param::eParam_NetMask),
        plan.current.value(Param::eParam_NetMask));
}

QStringList restartCommand(const QString &ip, ConfigValues::Restart restart)
{
    switch (restart) {
    case ConfigValues::Restart::Reboot:
        return DeviceApi::control(ip, DeviceApi::ControlAction::reboot);
    case ConfigValues::Restart::Restart:
        return DeviceApi::control(ip, DeviceApi::ControlAction::restart);
    case ConfigValues::Restart::None:
        break;
    }
    return {};
}

} // namespace ConfigApply
