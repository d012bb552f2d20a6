/*
 * Runs the subcommands of corvane-cli: finding devices, reading and writing their settings,
 * recording, rebooting, upgrading firmware and listing NDI sources. runCorvaneCli picks an entry
 * of the commands() table by name, lets it add its options to the parser, and calls its run
 * function with the positional words. Bad input leaves through usage() with status 2; otherwise
 * the command fills the CliOutput and ends with finish(), which gives 0 or 1. Commands that search
 * the network share discoverDevices, and those that write settings share the ConfigApply plans and
 * restartAfter. An upgrade also follows its devices until they answer again.
 */
#include "commands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <functional>

#include "addressrange.h"
#include "cliargs.h"
#include "clioutput.h"
#include "configapply.h"
#include "configfile.h"
#include "configvalues.h"
#include "controlsequences.h"
#include "curlchains.h"
#include "deviceapi.h"
#include "firmwarebatch.h"
#include "firmwareversion.h"
#include "devicereads.h"
#include "fleetsettings.h"
#include "inventory.h"
#include "jsonutil.h"
#include "lansweep.h"
#include "ndibrowser.h"
#include "ndirules.h"
#include "sweeppass.h"
#include "updatecheck.h"

namespace Param = DeviceApi::Param;

namespace {

// 1 << 20 is 1048576 bytes. A file of exactly that size is still read; one byte more and
// readConfigFile refuses it before loading its content.
constexpr qint64 kMaxConfigFileBytes = 1 << 20;
constexpr int kProbeBatch = 512; // addresses probed at once (two reads each)
constexpr int kDefaultSweepSeconds = 60;
const QString kLogFunction = QStringLiteral("corvane-cli");

struct Found
{
    QString address;
    QString model;
    QString name;
    QString mac;
    QString firmware;
};

quint32 ipValue(const QString &ip)
{
    return QHostAddress(ip).toIPv4Address();
}

void sortByAddress(QStringList &ips)
{
    std::sort(ips.begin(), ips.end(), [](const QString &a, const QString &b) { return ipValue(a) < ipValue(b); });
}

// The word for the record's "restart" key and for the table. Restart::None gives an empty string:
// restartAfter stores it in the record but adds no row for it.
QString restartName(ConfigValues::Restart restart)
{
    switch (restart) {
    case ConfigValues::Restart::Reboot:
        return QStringLiteral("reboot");
    case ConfigValues::Restart::Restart:
        return QStringLiteral("restart");
    case ConfigValues::Restart::None:
        break;
    }
    return QString();
}

// Values go in as strings whatever type the QVariant holds, so a script reads the parameters in
// one type.
QJsonObject toJson(const QVariantMap &values)
{
    QJsonObject o;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        o.insert(it.key(), it.value().toString());
    return o;
}

// One subcommand's parser: its own options beside the global ones, its positional arguments.
struct Command
{
    QString name;
    QString syntax;
    QString summary;
    // Called before parsing, so that the parser knows the command's own options.
    std::function<void(QCommandLineParser &)> options;
    // Called after a successful parse with the positional words, the command's name no longer
    // among them; returns the exit status.
    std::function<int(const QCommandLineParser &, const QStringList &, CliOutput &)> run;
};

void addDiscoveryOptions(QCommandLineParser &p)
{
    p.addOption({ QStringLiteral("address"),
        QStringLiteral("Also probe ENTRY: an address, a range (10.1.2.10-40) or a network up to /22. Repeatable."),
        QStringLiteral("ENTRY") });
    p.addOption({ QStringLiteral("no-sweep"), QStringLiteral("Do not sweep the machine's IPv4 networks.") });
    p.addOption({ QStringLiteral("no-saved"),
        QStringLiteral("Do not probe the addresses kept by the window (~/.config/Corvane/Corvane.conf).") });
    p.addOption({ QStringLiteral("timeout"),
        QStringLiteral("End the sweep after S seconds (default %1).").arg(kDefaultSweepSeconds), QStringLiteral("S"),
        QString::number(kDefaultSweepSeconds) });
}

// The devices of the sweep and of the address entries, as the window finds them. False (and the
// usage message in *error) for a bad option.
bool discoverDevices(const QCommandLineParser &p, QList<Found> *found, QString *error)
{
    bool ok = false;
    // toInt clears ok for text such as "10s", and both bounds, 1 and 3600, are allowed.
    const int seconds = p.value(QStringLiteral("timeout")).toInt(&ok);
    if (!ok || seconds < 1 || seconds > 3600) {
        *error = QStringLiteral("--timeout takes 1 to 3600 seconds: \"%1\"").arg(p.value(QStringLiteral("timeout")));
        return false;
    }
    QList<AddressRange::Entry> entries;
    for (const QString &text : p.values(QStringLiteral("address"))) {
        const QList<AddressRange::Entry> parsed = AddressRange::parse(text, error);
        // parse has put its reason into *error; the next line wraps it with the entry's text. One
        // bad entry ends the whole call before the network is touched, and *found stays as it was.
        if (parsed.isEmpty()) {
            *error = QStringLiteral("--address %1: %2").arg(text, *error);
            return false;
        }
        entries << parsed;
    }
    if (!p.isSet(QStringLiteral("no-saved"))) {
        // Unlike a bad --address, a kept entry that does not parse is passed over and the run goes
        // on.
        for (const QString &text : FleetSettings::load().addressEntries) {
            AddressRange::Entry entry;
            if (AddressRange::parseEntry(text, &entry, nullptr))
                entries << entry;
        }
    }

    // Addresses are probed as the sweep reports them, so that the probes run beside the sweep.
    DeviceProbes probes({ Param::eParam_FirmVersion, Param::eParam_MACAddress });
    // The callback hands over live addresses in portions while the sweep still runs. The limit is
    // passed in milliseconds: the default 60 becomes 60000.
    if (!p.isSet(QStringLiteral("no-sweep")))
        SweepPass::run(LanSweep::localAddresses(QNetworkInterface::allAddresses()),
            LanSweep::fpingProgram(QCoreApplication::applicationDirPath()), seconds * 1000,
            [&probes](const QStringList &live) { probes.add(live, true); });
    QStringList given;
    for (const AddressRange::Entry &entry : entries)
        given << AddressRange::addresses(entry);
    // Entries can overlap, for example a range and a single address inside it; here each address
    // is kept once. 1000 addresses then go out in two batches, 512 and 488, the second after
    // wait() has returned for the first.
    given.removeDuplicates();
    for (int at = 0; at < given.size(); at += kProbeBatch) {
        probes.add(given.mid(at, kProbeBatch));
        probes.wait();
    }
    // Needed apart from the loop: with no entries the loop body does not run, and the probes
    // started during the sweep would not have been waited for.
    probes.wait();

    // An address counts as a device when its probe gave a model. MAC address and firmware may be
    // missing from the facts; they then become empty strings, and the device is listed all the
    // same.
    QStringList ips = probes.models.keys();
    sortByAddress(ips);
    for (const QString &ip : ips) {
        const QVariantMap f = probes.facts.value(ip);
        found->append(Found { ip, probes.models.value(ip), probes.names.value(ip),
            f.value(Param::eParam_MACAddress).toString(), f.value(Param::eParam_FirmVersion).toString() });
    }
    return true;
}

// Compares text, so ip must be in the dotted form that QHostAddress::toString gives; ndi passes it
// that way.
bool probedAddress(const QList<Found> &found, const QString &ip)
{
    return std::any_of(found.begin(), found.end(), [&ip](const Found &d) { return d.address == ip; });
}

// Fills the four identity keys of a record taken from out.device(). Values already there under
// these names are replaced; other keys stay.
void describe(QJsonObject &record, const Found &d)
{
    record.insert(QStringLiteral("model"), d.model);
    record.insert(QStringLiteral("name"), d.name);
    record.insert(QStringLiteral("mac"), d.mac);
    record.insert(QStringLiteral("firmware"), d.firmware);
}

// Runs one command per device and judges each output; failures are named per device.
void runCommands(const QMap<QString, QStringList> &commands, CliOutput &out,
    const std::function<bool(const QString &output)> &succeeded, const QString &what)
{
    QVector<CurlChains::Chain> chains;
    for (auto it = commands.constBegin(); it != commands.constEnd(); ++it)
        chains << CurlChains::Chain { it.key(), { it.value() } };
    const QVector<QStringList> outputs = CurlChains::run(chains, nullptr, kLogFunction);
    for (int i = 0; i < chains.size(); ++i) {
        const QString ip = chains.at(i).ip;
        // outputs runs parallel to chains, and each chain holds one command, so its reply is item
        // 0. value(0) gives an empty string if there is no such item, which a failed check then
        // reports as "no answer" rather than as a refusal.
        const QString output = outputs.at(i).value(0);
        const bool ok = succeeded(output);
        out.device(ip).insert(QStringLiteral("action"), what);
        if (!ok) {
            const QString status = DeviceApi::status(jsonToMap(output));
            out.fail(ip, output.isEmpty() ? QStringLiteral("%1: no answer").arg(what)
                                          : QStringLiteral("%1 refused: \"%2\"").arg(what, status));
        }
        out.row({ ip, what, ok ? QStringLiteral("done") : QStringLiteral("failed") });
    }
}

// For text that does not pass through CliOutput: help, version, progress and the question. It is
// written as UTF-8 whatever the locale says.
void print(FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// ---------------------------------------------------------------- subcommands

int discover(const QCommandLineParser &p, const QStringList &args, CliOutput &out)
{
    if (!args.isEmpty())
        return out.usage(QStringLiteral("discover takes no arguments: %1").arg(args.join(QLatin1Char(' '))));
    QList<Found> found;
    QString error;
    if (!discoverDevices(p, &found, &error))
        return out.usage(error);
    // Finding no device is no failure: the table then holds its header alone and finish() returns
    // 0.
    out.table({ QStringLiteral("ADDRESS"), QStringLiteral("MODEL"), QStringLiteral("NAME"), QStringLiteral("MAC"),
        QStringLiteral("FIRMWARE") });
    for (const Found &d : found) {
        describe(out.device(d.address), d);
        out.row({ d.address, d.model, d.name, d.mac, d.firmware });
    }
    return out.finish();
}

// Browses until the daemon has reported what it knew, or the time-out. False when no daemon answers.
bool browseNdi(NdiBrowser &browser, int seconds)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    // Three things end the wait: the time limit, the daemon having settled, and the news that
    // there is no daemon. They are connected before start(), so that a later signal cannot slip by
    // between the two.
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&browser, &NdiBrowser::S_settled, &loop, &QEventLoop::quit);
    QObject::connect(&browser, &NdiBrowser::S_stateChanged, &loop, [&loop](NdiBrowser::State state) {
        if (state == NdiBrowser::NoDaemon)
            loop.quit();
    });
    browser.start();
    limit.start(seconds * 1000);
    // quit() has no effect on a loop that is not running yet, so a browser that settled or gave up
    // during start() must be caught here; exec() would otherwise last until the limit.
    if (!browser.settled() && browser.state() != NdiBrowser::NoDaemon)
        loop.exec();
    // Also true when the limit ended the wait; the caller tells that case apart with settled().
    return browser.state() != NdiBrowser::NoDaemon;
}

// Browses first and probes the devices afterwards, while the browser object stays alive; its
// sources are read after both. --timeout bounds the browsing and the sweep separately, so with 60
// the two can take about 120 seconds together, plus the time of the probes.
int ndi(const QCommandLineParser &p, const QStringList &args, CliOutput &out)
{
    if (!args.isEmpty())
        return out.usage(QStringLiteral("ndi takes no arguments: %1").arg(args.join(QLatin1Char(' '))));
    bool ok = false;
    const int seconds = p.value(QStringLiteral("timeout")).toInt(&ok);
    if (!ok || seconds < 1 || seconds > 3600)
        return out.usage(QStringLiteral("--timeout takes 1 to 3600 seconds: \"%1\"").arg(p.value(QStringLiteral("timeout"))));
    // The browser's debug lines would stand beside the one error line a script reads (QT_LOGGING_RULES still wins).
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    NdiBrowser browser;
    // A missing daemon is an error of the run, with status 1, not bad usage. The search for
    // devices is then left out, because there are no sources to match them with.
    if (!browseNdi(browser, seconds)) {
        const QString why = browser.errorString().simplified();
        out.failRun(QStringLiteral("no mDNS daemon answers%1: install and start avahi-daemon")
                        .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
        return out.finish();
    }
    QList<Found> found;
    QString error;
    if (!discoverDevices(p, &found, &error))
        return out.usage(error);
    // Other models are found as well, but their NDI parameters are not read and they are not
    // handed to evaluate().
    QStringList ips;
    for (const Found &d : found) {
        if (d.model == DeviceApi::mirelModel())
            ips << d.address;
    }
    const QMap<QString, QVariantMap> reads
        = DeviceReads::read(ips, { Param::eParam_DeviceName, Param::eParam_NDIName, Param::eParam_NDIEncMode });
    QVector<NdiRules::Device> devices;
    for (const QString &ip : ips) {
        const QVariantMap values = reads.value(ip);
        NdiRules::Device d;
        d.ip = ip;
        d.machine = values.value(Param::eParam_DeviceName).toString();
        d.ndiName = values.value(Param::eParam_NDIName).toString();
        // The output counts as known when the device gave a name that is not empty and answered
        // both NDI parameters; an NDI name that is present but empty still counts. Being online
        // asks for less: an answer for the device name is enough.
        d.outputKnown = !d.machine.isEmpty() && values.contains(Param::eParam_NDIName)
            && values.contains(Param::eParam_NDIEncMode);
        d.online = values.contains(Param::eParam_DeviceName);
        d.outputOn = NdiRules::outputOn(values.value(Param::eParam_NDIEncMode).toString());
        devices << d;
    }
    // A single address given that does not answer is a device offline; its source may still be announced.
    for (const QString &text : p.values(QStringLiteral("address"))) {
        // Ranges and networks do not parse as one QHostAddress and drop out here. toString() gives
        // the form that probedAddress compares, and an address that was found is skipped whatever
        // its model.
        const QHostAddress single(text.trimmed());
        if (single.protocol() == QAbstractSocket::IPv4Protocol && !probedAddress(found, single.toString())) {
            NdiRules::Device d;
            d.ip = single.toString();
            d.online = false;
            devices << d;
        }
    }
    QCoreApplication::processEvents(); // the browser's latest snapshot
    // Once the daemon has settled an encoder missing from its list is missing; before, none is told.
    QVector<NdiRules::Row> rows = NdiRules::evaluate(browser.sources(), devices,
        QDateTime::currentMSecsSinceEpoch(), browser.settled() ? browser.browsingSinceMs() : 0, 0);
    std::sort(rows.begin(), rows.end(), [](const NdiRules::Row &a, const NdiRules::Row &b) {
        return a.source.name.localeAwareCompare(b.source.name) < 0;
    });
    out.set(QStringLiteral("settled"), browser.settled());
    QJsonArray list;
    out.table({ QStringLiteral("NAME"), QStringLiteral("HOST"), QStringLiteral("ADDRESS"), QStringLiteral("PORT"),
        QStringLiteral("DEVICE"), QStringLiteral("MARKS") });
    for (const NdiRules::Row &row : rows) {
        const NdiRules::Source &s = row.source;
        const QStringList reasons = NdiRules::reasons(row);
        QJsonArray marks;
        // reasons runs parallel to the mark names; value(i) gives an empty reason should that list
        // be shorter.
        const QStringList names = NdiRules::markNames(row.marks);
        for (int i = 0; i < names.size(); ++i)
            marks.append(QJsonObject { { QStringLiteral("mark"), names.at(i) }, { QStringLiteral("reason"), reasons.value(i) } });
        list.append(QJsonObject { { QStringLiteral("name"), s.name }, { QStringLiteral("host"), s.host },
            { QStringLiteral("address"), s.address }, { QStringLiteral("port"), s.port },
            { QStringLiteral("announced"), row.announced }, { QStringLiteral("device"), row.device },
            { QStringLiteral("marks"), marks } });
        // Port 0 becomes an empty cell in the table, while the JSON entry above keeps the number.
        out.row({ s.name, s.host, s.address, s.port ? QString::number(s.port) : QString(), row.device,
            reasons.join(QStringLiteral("; ")) });
    }
    out.set(QStringLiteral("sources"), list);
    // A note reaches the text output alone; the JSON document carries the same fact as "settled"
    // false.
    if (!browser.settled())
        out.note(QStringLiteral("The mDNS daemon had not reported every source after %1 s.").arg(seconds));
    return out.finish();
}

// Reads the parameters of the devices into their records; a device that misses some is failed.
void readInto(const QStringList &ips, const QStringList &params, CliOutput &out)
{
    // One read covers the devices and parameters together. The table gets a row per answered
    // value, so a device that gave nothing has no row and shows up through its error instead.
    const QMap<QString, QVariantMap> reads = DeviceReads::read(ips, params);
    out.table({ QStringLiteral("ADDRESS"), QStringLiteral("PARAM"), QStringLiteral("VALUE") });
    for (const QString &ip : ips) {
        const QVariantMap values = reads.value(ip);
        QJsonObject &record = out.device(ip);
        record.insert(QStringLiteral("values"), toJson(values));
        // These three also go to the top of the record, under the names discover uses, provided
        // they were asked for and answered. With get that depends on the parameters the user
        // typed.
        for (const auto &[key, field] : { std::pair { Param::eParam_DeviceName, "name" },
                 std::pair { Param::eParam_MACAddress, "mac" }, std::pair { Param::eParam_FirmVersion, "firmware" } }) {
            if (values.contains(key))
                record.insert(QLatin1String(field), values.value(key).toString());
        }
        for (const QString &param : params) {
            if (values.contains(param))
                out.row({ ip, param, values.value(param).toString() });
        }
        QStringList missing;
        for (const QString &param : params) {
            if (!values.contains(param))
                missing << param;
        }
        // Nothing answered and some names missing are told apart. With 3 parameters asked and 1
        // missing, the other 2 are still printed, but the device fails with the name of the third.
        // params must not be empty, since 0 missing of 0 would count as no answer.
        if (missing.size() == params.size())
            out.fail(ip, QStringLiteral("no answer"));
        else if (!missing.isEmpty())
            out.fail(ip, QStringLiteral("no answer for %1").arg(missing.join(QStringLiteral(", "))));
    }
}

// Asks for the union of the information facts and the configuration parameters. removeDuplicates
// keeps the first of equal names, so the facts lead in the table and no parameter is asked for
// twice.
int info(const QCommandLineParser &, const QStringList &args, CliOutput &out)
{
    QStringList ips;
    QString error;
    if (!CliArgs::parseAddresses(args, &ips, &error))
        return out.usage(error);
    QStringList params;
    for (const ConfigValues::InfoFact &fact : ConfigValues::infoFacts())
        params << fact.param;
    params << ConfigValues::configParams(true);
    params.removeDuplicates();
    readInto(ips, params, out);
    return out.finish();
}

int get(const QCommandLineParser &, const QStringList &args, CliOutput &out)
{
    QString ip, error;
    QStringList params;
    // Tested first because args.first() below needs a list that is not empty.
    if (args.size() < 2)
        return out.usage(QStringLiteral("get needs ADDRESS PARAM..."));
    if (!CliArgs::parseAddress(args.first(), &ip, &error) || !CliArgs::parseParams(args.mid(1), &params, &error))
        return out.usage(error);
    readInto({ ip }, params, out);
    return out.finish();
}

// The restart rows go into this table too, with the restart's name under PARAM and the FROM and TO
// cells empty.
void changesTable(CliOutput &out)
{
    out.table({ QStringLiteral("ADDRESS"), QStringLiteral("PARAM"), QStringLiteral("FROM"), QStringLiteral("TO"),
        QStringLiteral("RESULT") });
}

// The record and rows of a plan; `state` is the result of each change ("would change", or written/failed).
void reportPlan(const ConfigApply::Plan &plan, CliOutput &out, bool dryRun)
{
    // With dryRun false, call this after ConfigApply::write: the result of each change is looked
    // up in plan.written. With dryRun true the changes are listed as "would change" and get no
    // "ok" key.
    QJsonObject &record = out.device(plan.ip);
    QJsonArray changes;
    for (const ConfigFile::Change &c : plan.changes) {
        QJsonObject change { { QStringLiteral("param"), c.param }, { QStringLiteral("from"), c.from },
            { QStringLiteral("to"), c.to } };
        QString result = QStringLiteral("would change");
        if (!dryRun) {
            const bool ok = plan.written.contains(c.param);
            change.insert(QStringLiteral("ok"), ok);
            result = ok ? QStringLiteral("written") : QStringLiteral("failed");
        }
        changes.append(change);
        out.row({ plan.ip, c.param, c.from, c.to, result });
    }
    // True in a dry run as well, where it means that there is something to change, not that it was
    // changed.
    record.insert(QStringLiteral("changed"), !plan.changes.isEmpty());
    record.insert(QStringLiteral("changes"), changes);
    if (plan.readable && plan.changes.isEmpty())
        out.row({ plan.ip, QStringLiteral("-"), QString(), QString(), QStringLiteral("no change") });
    // A plan that could not be read is told apart from one with nothing to change: the first fails
    // the device, the second gets a "no change" row and stays ok. If some writes were refused, the
    // rows show both results and the device fails with the names of the refused ones.
    if (!plan.readable) {
        out.row({ plan.ip, QStringLiteral("-"), QString(), QString(), QStringLiteral("not read") });
        out.fail(plan.ip, QStringLiteral("the current settings could not be read: nothing written"));
    } else if (!plan.failed.isEmpty()) {
        out.fail(plan.ip, QStringLiteral("not set: %1").arg(plan.failed.join(QStringLiteral(", "))));
    }
}

// After the writes: the save's restart rule, the restart sent unless --no-restart.
void restartAfter(QList<ConfigApply::Plan> &plans, const QMap<QString, QString> &values, bool withAddress,
    bool noRestart, CliOutput &out)
{
    // Call this after reportPlan, as its rows join the same table. The loop gathers the commands
    // and the run at the end sends them together, so one device's restart does not hold up the
    // report of the next.
    QMap<QString, QStringList> commands;
    for (const ConfigApply::Plan &plan : plans) {
        const ConfigValues::Restart rule = ConfigApply::restartFor(values, plan, withAddress);
        QJsonObject &record = out.device(plan.ip);
        record.insert(QStringLiteral("restart"), restartName(rule));
        // No restart means no row and no command, yet the record has its empty "restart" from just
        // above, so the key is present for each plan.
        if (rule == ConfigValues::Restart::None)
            continue;
        // With --no-restart the record still names the restart that the settings call for, next to
        // "restartSkipped", so that a script can see it is outstanding.
        if (noRestart) {
            record.insert(QStringLiteral("restartSkipped"), true);
            out.row({ plan.ip, restartName(rule), QString(), QString(), QStringLiteral("skipped (--no-restart)") });
        } else {
            commands.insert(plan.ip, ConfigApply::restartCommand(plan.ip, rule));
            out.row({ plan.ip, restartName(rule), QString(), QString(), QStringLiteral("sent") });
        }
    }
    // As in the window, the restart's reply is not examined: the device goes away at once.
    QVector<CurlChains::Chain> chains;
    for (auto it = commands.constBegin(); it != commands.constEnd(); ++it)
        chains << CurlChains::Chain { it.key(), { it.value() } };
    CurlChains::run(chains, nullptr, kLogFunction);
}

// Used by set and by config. Both hand the flag on to restartAfter, which is where it takes
// effect.
void addRestartOption(QCommandLineParser &p)
{
    p.addOption({ QStringLiteral("no-restart"),
        QStringLiteral("Do not restart the device where a save would (changed DHCP, address or mask).") });
}

// Reads, checks, then writes: no setting is sent until the present values of the parameters to set
// and of the address settings are all known. A device that misses one of them fails with status 1,
// and an address that would not be usable counts as bad input with status 2, both before the first
// write.
int set(const QCommandLineParser &p, const QStringList &args, CliOutput &out)
{
    QString ip, error;
    QMap<QString, QString> values;
    if (args.size() < 2)
        return out.usage(QStringLiteral("set needs ADDRESS PARAM=VALUE..."));
    if (!CliArgs::parseAddress(args.first(), &ip, &error) || !CliArgs::parseAssignments(args.mid(1), &values, &error))
        return out.usage(error);
    // The address settings are read even if none is assigned, because the check further down
    // judges the state the device will have after the write.
    QStringList params = values.keys();
    params << ConfigFile::addressParams();
    params.removeDuplicates();
    const QVariantMap read = DeviceReads::read({ ip }, params).value(ip);
    QMap<QString, QString> current;
    QStringList missing;
    for (const QString &param : params) {
        if (!read.contains(param))
            missing << param;
        current.insert(param, read.value(param).toString());
    }
    changesTable(out);
    if (!missing.isEmpty()) {
        out.fail(ip, QStringLiteral("the current settings could not be read (%1): nothing written")
                         .arg(missing.join(QStringLiteral(", "))));
        return out.finish();
    }
    // The value as it will be after the write: the new one if assigned, otherwise the device's
    // own. Turning DHCP off by itself is therefore judged with the static address and mask that
    // the device holds now.
    auto wanted = [&](const QString &param) { return values.value(param, current.value(param)); };
    if (!ConfigValues::staticAddressUsable(wanted(Param::eParam_DHCP) == QLatin1String("1"),
            wanted(Param::eParam_IPAddress), wanted(Param::eParam_NetMask)))
        return out.usage(QStringLiteral("%1: with DHCP off the device needs a valid static address and mask").arg(ip));
    // everyValue makes the plan for the one device; write works on that list, and reportPlan then
    // reads the results from the same entry, so the order of these calls matters. restartAfter
    // gets withAddress true, as set names a single device.
    QList<ConfigApply::Plan> plans { ConfigApply::everyValue(ip, values, current) };
    ConfigApply::write(plans, nullptr, kLogFunction);
    reportPlan(plans.first(), out, false);
    restartAfter(plans, values, true, p.isSet(QStringLiteral("no-restart")), out);
    return out.finish();
}

// On failure *error holds a message that begins with the path, ready for usage(). The size is
// compared before readAll(), so a file that is too large is not loaded into memory.
bool readConfigFile(const QString &path, ConfigFile::File *file, QString *error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read (%2)").arg(path, in.errorString());
        return false;
    }
    if (in.size() > kMaxConfigFileBytes) {
        *error = QStringLiteral("%1: too large for a configuration file").arg(path);
        return false;
    }
    QString why;
    if (!ConfigFile::parse(in.readAll(), file, &why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

// QSaveFile writes to a temporary file and puts it in place on commit(). The || chain stops at the
// first step that fails, so after an open or write error there is no commit, and a file that was
// already at path keeps its content.
bool writeFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        *error = QStringLiteral("%1: cannot be written (%2)").arg(path, out.errorString());
        return false;
    }
    return true;
}

// The file is written after readFile has succeeded, so a device that misses a parameter leaves no
// partial file behind. That case fails the device with status 1; a path that cannot be written is
// bad input with status 2.
int configSave(const QStringList &args, CliOutput &out)
{
    QString ip, error;
    if (args.size() != 2)
        return out.usage(QStringLiteral("config save needs ADDRESS FILE"));
    if (!CliArgs::parseAddress(args.at(0), &ip, &error))
        return out.usage(error);
    const QString path = args.at(1);
    ConfigFile::File file;
    QStringList missing;
    QString problem;
    if (!ConfigApply::readFile(ip, &file, &missing, &problem)) {
        // missing picks the message: the names if parameters went unanswered, otherwise the
        // problem's text.
        out.fail(ip, missing.isEmpty() ? QStringLiteral("its settings cannot be saved: %1").arg(problem)
                                       : QStringLiteral("no answer for %1").arg(missing.join(QStringLiteral(", "))));
        return out.finish();
    }
    if (!writeFile(path, ConfigFile::write(file), &error))
        return out.usage(error);
    QJsonObject &record = out.device(ip);
    record.insert(QStringLiteral("name"), file.name);
    record.insert(QStringLiteral("mac"), file.mac);
    record.insert(QStringLiteral("firmware"), file.firmware);
    QJsonObject values;
    for (auto it = file.values.constBegin(); it != file.values.constEnd(); ++it)
        values.insert(it.key(), it.value());
    record.insert(QStringLiteral("values"), values);
    out.set(QStringLiteral("file"), path);
    out.note(QStringLiteral("Saved the settings of %1 to %2").arg(ip, path));
    return out.finish();
}

// The file is parsed before the network is searched, so a bad file costs no waiting. With
// --dry-run the plans are made and reported as usual, but write and restartAfter are both skipped.
int configApply(const QCommandLineParser &p, const QStringList &args, CliOutput &out)
{
    QString error;
    if (args.isEmpty())
        return out.usage(QStringLiteral("config apply needs FILE (ADDRESS...|--all)"));
    const bool all = p.isSet(QStringLiteral("all"));
    // Exactly one of the two must be given. Equal truth values are the two errors: --all together
    // with addresses (true and true), or neither of them (false and false).
    if (all == (args.size() > 1))
        return out.usage(QStringLiteral("config apply takes either device addresses or --all"));
    ConfigFile::File file;
    if (!readConfigFile(args.first(), &file, &error))
        return out.usage(error);
    QStringList ips;
    if (all) {
        QList<Found> found;
        if (!discoverDevices(p, &found, &error))
            return out.usage(error);
        for (const Found &d : found) {
            if (d.model == DeviceApi::mirelModel())
                ips << d.address;
        }
        // Without a device there is no record to carry an error, so it becomes one of the whole
        // run and gives status 1.
        if (ips.isEmpty()) {
            out.failRun(QStringLiteral("no MIREL device found"));
            return out.finish();
        }
    } else if (!CliArgs::parseAddresses(args.mid(1), &ips, &error)) {
        return out.usage(error);
    }
    const bool dryRun = p.isSet(QStringLiteral("dry-run"));
    // Address settings go only to the one device named: --all never names it, even when it finds one.
    const bool withAddress = !all && ips.size() == 1;
    QList<ConfigApply::Plan> plans = ConfigApply::preview(file, ips, withAddress);
    out.set(QStringLiteral("file"), args.first());
    out.set(QStringLiteral("dryRun"), dryRun);
    const bool leftOut = ConfigApply::addressLeftOut(file, withAddress);
    out.set(QStringLiteral("addressSettingsLeftOut"), leftOut);
    // Has to come before the reports, which read from the plans what was written and what was
    // refused.
    if (!dryRun)
        ConfigApply::write(plans, nullptr, kLogFunction);
    changesTable(out);
    for (const ConfigApply::Plan &plan : plans) {
        reportPlan(plan, out, dryRun);
        // The same key stands at two levels of the JSON document: at the top for the run, and in a
        // record for a device whose plan carries a note about its address settings.
        if (!plan.addressNote.isEmpty()) {
            out.device(plan.ip).insert(QStringLiteral("addressSettingsLeftOut"), true);
            out.note(plan.ip + QStringLiteral(": ") + plan.addressNote);
        }
    }
    if (!dryRun)
        restartAfter(plans, file.values, withAddress, p.isSet(QStringLiteral("no-restart")), out);
    if (leftOut)
        out.note(QStringLiteral("Address settings (DHCP, static address, mask) apply to one device at a time: left out."));
    return out.finish();
}

// value(0) is an empty string without arguments, which ends in the usage message. mid(1) takes the
// verb off, so save sees ADDRESS FILE and apply sees FILE first. The options registered for config
// serve apply alone.
int config(const QCommandLineParser &p, const QStringList &args, CliOutput &out)
{
    const QString verb = args.value(0);
    if (verb == QLatin1String("save"))
        return configSave(args.mid(1), out);
    if (verb == QLatin1String("apply"))
        return configApply(p, args.mid(1), out);
    return out.usage(QStringLiteral("config needs save or apply"));
}

// The name's ending picks the format and is checked before the search, which can last as long as
// --timeout allows. In text mode the devices go to the file and a count is printed; with --json
// their records are in the document on standard output too.
int exportDevices(const QCommandLineParser &p, const QStringList &args, CliOutput &out)
{
    if (args.size() != 1)
        return out.usage(QStringLiteral("export needs FILE.csv or FILE.json"));
    const QString path = args.first();
    const Inventory::Format format = Inventory::formatOf(path);
    if (format == Inventory::Format::Unknown)
        return out.usage(QStringLiteral("%1: the file name must end in .csv or .json").arg(path));
    QList<Found> found;
    QString error;
    if (!discoverDevices(p, &found, &error))
        return out.usage(error);
    QList<Inventory::Row> rows;
    // One time is taken for the whole file, so the rows agree with each other and with the JSON
    // form.
    const QDateTime now = QDateTime::currentDateTime();
    for (const Found &d : found) {
        describe(out.device(d.address), d);
        rows << Inventory::Row { d.model, d.address, d.name, d.mac, d.firmware, true, now };
    }
    // With no device found the file is still written, from an empty list, and the run succeeds.
    const QByteArray data = format == Inventory::Format::Json ? Inventory::toJson(rows, now) : Inventory::toCsv(rows);
    if (!writeFile(path, data, &error))
        return out.usage(error);
    out.set(QStringLiteral("file"), path);
    out.note(QStringLiteral("Exported %1 devices to %2").arg(rows.size()).arg(path));
    return out.finish();
}

int record(const QCommandLineParser &, const QStringList &args, CliOutput &out)
{
    QString ip, error;
    const QString verb = args.value(0);
    // The count is tested together with the verb, so args.at(1) below exists.
    if (args.size() != 2 || (verb != QLatin1String("start") && verb != QLatin1String("stop")))
        return out.usage(QStringLiteral("record needs start|stop ADDRESS"));
    if (!CliArgs::parseAddress(args.at(1), &ip, &error))
        return out.usage(error);
    out.table({ QStringLiteral("ADDRESS"), QStringLiteral("ACTION"), QStringLiteral("RESULT") });
    if (verb == QLatin1String("start")) {
        // The name is made here from the present time. It goes into the record before the command
        // is sent, so it stands there even when the start fails.
        const QString fileName = ControlSequences::recordingFileName(true, QDateTime::currentDateTime());
        out.device(ip).insert(QStringLiteral("file"), fileName);
        // Start and stop each hand runCommands a check for their own action; the action's name
        // also becomes the "action" key and the ACTION cell.
        runCommands({ { ip, DeviceApi::recordOn(ip, fileName) } }, out,
            [](const QString &output) {
                return DeviceApi::actionSucceeded(jsonToMap(output), DeviceApi::ControlAction::record_on);
            },
            DeviceApi::ControlAction::record_on);
    } else {
        runCommands({ { ip, DeviceApi::control(ip, DeviceApi::ControlAction::record_off) } }, out,
            [](const QString &output) {
                return DeviceApi::actionSucceeded(jsonToMap(output), DeviceApi::ControlAction::record_off);
            },
            DeviceApi::ControlAction::record_off);
    }
    return out.finish();
}

// The map holds one command per address, so an address given twice is rebooted once. Unlike the
// restart after a save, the reply is examined here: isSuccess judges the raw text, and a device
// without an answer fails.
int reboot(const QCommandLineParser &, const QStringList &args, CliOutput &out)
{
    QStringList ips;
    QString error;
    if (!CliArgs::parseAddresses(args, &ips, &error))
        return out.usage(error);
    QMap<QString, QStringList> commands;
    for (const QString &ip : ips)
        commands.insert(ip, DeviceApi::control(ip, DeviceApi::ControlAction::reboot));
    out.table({ QStringLiteral("ADDRESS"), QStringLiteral("ACTION"), QStringLiteral("RESULT") });
    runCommands(commands, out, [](const QString &output) { return DeviceApi::isSuccess(output); },
        DeviceApi::ControlAction::reboot);
    return out.finish();
}

// ---------------------------------------------------------------- upgrade

// How long a device is given to answer again after its update (and after the restore's reboot).
constexpr int kBackSeconds = 300;
// Pause between two rounds of followBack, in milliseconds; a round that has swept goes on without
// it.
constexpr int kBackPollMs = 2000;
// Limit of each sweep in followBack, far shorter than the default for discover because the sweep
// is repeated while devices are missing.
constexpr int kBackSweepMs = 15000;

// False for a pipe or a file. It decides whether the bar is drawn and whether the question can be
// asked.
bool onTerminal(FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

// One device of an upgrade run: the record the batch keeps its values on, and what the run saw.
struct Upgraded
{
    QString address; // as given or found
    // Identifies the device after the update, when its address may have changed: followBack
    // matches replies by it.
    QString mac;
    QString model;
    QString firmware;
    // Empty means not decided yet, and upgrade() takes such devices further. followBack can still
    // turn "succeeded" into "unknown".
    QString outcome; // succeeded, unknown, current, would-upgrade, left-out
    // The cause handed to fail() if the device does not end well.
    QString error;
    // Empty until the device has answered after its update; found() in followBack knows the first
    // return by that.
    QString firmwareAfter;
    // Stays empty while the device is at its first address.
    QString addressAfter;
    bool sent = false; // taken into the batch
    bool withoutSettings = false; // --keep-settings, its snapshot failed, upgraded anyway (--yes)
    // Answered again after the update; with --keep-settings its restore may still be open.
    bool back = false;
    bool restored = false;
    bool restoreDone = false; // the restore has ended (restored or not)
    bool awayAgain = false; // after a failed first restore: seen gone (rebooting) once
    bool seenAway = false; // after the update: seen gone once
    // A child of the batch and deleted with it, so use it within the batch's block only.
    QObject *record = nullptr;
};

Upgraded upgradeTarget(const QString &address, const QString &mac, const QString &model, const QString &firmware)
{
    Upgraded d;
    d.address = address;
    d.mac = mac;
    d.model = model;
    d.firmware = firmware;
    return d;
}

// Progress on standard error: plain lines, or on a terminal the lines above one bar that is redrawn.
class UpgradeProgress
{
public:
    // With bar false, clearBar and drawBar print nothing and line() gives plain lines, which suits
    // a log file.
    explicit UpgradeProgress(bool bar)
        : m_bar(bar)
    {
    }
    // The bar is erased before the text and drawn again after it; otherwise the text would be
    // appended to the bar on the same line.
    void line(const QString &address, const QString &text)
    {
        clearBar();
        print(stderr, QStringLiteral("%1: %2\n").arg(address, text));
        drawBar();
    }
    void update(int total, int done, int uploading, int updating)
    {
        m_total = total;
        m_done = done;
        m_uploading = uploading;
        m_updating = updating;
        drawBar();
    }
    // Erases the bar before other output follows. A later line() or update() would draw it again.
    void end() { clearBar(); }

private:
    void clearBar()
    {
        // \r goes back to the start of the line and the escape sequence erases to its end. m_drawn
        // keeps this from being sent when there is no bar to erase.
        if (m_bar && m_drawn)
            print(stderr, QStringLiteral("\r\033[K"));
        m_drawn = false;
    }
    void drawBar()
    {
        // The total is 0 until the first update(), and the division below needs at least 1.
        if (!m_bar || m_total < 1)
            return;
        constexpr int width = 30;
        // Integer division rounds down: 1 of 4 done gives 30 * 1 / 4 = 7 marks and 23 dots. The
        // bar is thus full only when m_done has reached m_total.
        const int filled = width * m_done / m_total;
        print(stderr, QStringLiteral("\r\033[K[%1%2] %3/%4 done, %5 uploading, %6 updating")
                          .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                          .arg(m_done)
                          .arg(m_total)
                          .arg(m_uploading)
                          .arg(m_updating));
        m_drawn = true;
    }
    bool m_bar;
    bool m_drawn = false;
    int m_total = 0, m_done = 0, m_uploading = 0, m_updating = 0;
};

// Puts a step of the batch into words for a progress line. A refusal's text is simplified, so line
// breaks in it cannot split the line. The switch has no default, so compilers can warn when a Tip
// is added without words for it.
QString tipLine(FirmwareBatch::Tip tip, const QString &detail)
{
    switch (tip) {
    case FirmwareBatch::Tip::UploadStarted:
        return QStringLiteral("uploading %1").arg(detail);
    case FirmwareBatch::Tip::UploadRetried:
        return QStringLiteral("uploading %1 again").arg(detail);
    case FirmwareBatch::Tip::UploadConfirmed:
        return QStringLiteral("upload confirmed");
    case FirmwareBatch::Tip::UploadRefused:
        return QStringLiteral("upload refused: %1").arg(detail.simplified());
    case FirmwareBatch::Tip::UpdateStarted:
        return QStringLiteral("updating");
    case FirmwareBatch::Tip::UpdateSucceeded:
        return QStringLiteral("update taken");
    case FirmwareBatch::Tip::UpdateUnknown:
        return QStringLiteral("update outcome unknown");
    case FirmwareBatch::Tip::SnapshotFailed:
        return QStringLiteral("its settings could not be read");
    case FirmwareBatch::Tip::LeftOut:
        return QStringLiteral("left out");
    }
    return QString();
}

// Asks on the terminal; true for "y" or "yes".
bool confirmed(const QString &question)
{
    // The question goes to standard error, so standard output stays free for the tables or the
    // JSON document.
    print(stderr, question + QStringLiteral(" [y/N] "));
    fflush(stderr);
    char line[64] = {};
    // End of input counts as no, and so do an empty line and words other than the two below;
    // capitals are accepted.
    if (!fgets(line, sizeof line, stdin))
        return false;
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// The devices to upgrade: every MIREL device found, or the addresses given with what they answer.
bool upgradeTargets(const QCommandLineParser &p, const QStringList &args, QList<Upgraded> *devices, QString *error)
{
    // Devices of other models are dropped here without a record, while an address the user typed
    // gets a left-out entry with its reason further down.
    if (p.isSet(QStringLiteral("all"))) {
        QList<Found> found;
        if (!discoverDevices(p, &found, error))
            return false;
        for (const Found &d : found) {
            if (d.model == DeviceApi::mirelModel())
                devices->append(upgradeTarget(d.address, d.mac, d.model, d.firmware));
        }
        return true;
    }
    QStringList ips;
    if (!CliArgs::parseAddresses(args, &ips, error))
        return false;
    DeviceProbes probes({ Param::eParam_FirmVersion, Param::eParam_MACAddress });
    probes.add(ips);
    probes.wait();
    for (const QString &ip : ips) {
        const QVariantMap f = probes.facts.value(ip);
        Upgraded d = upgradeTarget(ip, f.value(Param::eParam_MACAddress).toString(), probes.models.value(ip),
            f.value(Param::eParam_FirmVersion).toString());
        // The order of the tests matters: an address without a model gave no usable answer, so it
        // must be told as not reachable before its model is compared. A device that is left out
        // still joins the list, so the output names each address given.
        if (!probes.models.contains(ip)) {
            d.outcome = QStringLiteral("left-out");
            d.error = QStringLiteral("not reachable: nothing sent");
        } else if (d.model != DeviceApi::mirelModel()) {
            d.outcome = QStringLiteral("left-out");
            d.error = QStringLiteral("not a MIREL device (%1): nothing sent").arg(d.model);
        } else if (d.mac.isEmpty() || d.firmware.isEmpty()) {
            // Either one missing is enough to leave the device out: the MAC address finds it again
            // after the update, and the firmware is what later comparisons start from.
            d.outcome = QStringLiteral("left-out");
            d.error = QStringLiteral("its MAC address and firmware could not be read: nothing sent");
        }
        devices->append(d);
    }
    return true;
}

// After the update: waits until each device that took it answers again, at its address or (with its
// settings kept, so under DHCP) wherever the sweep finds its MAC address, and writes the settings back.
void followBack(QList<Upgraded> &devices, FirmwareBatch &batch, bool keep, const QString &package,
    UpgradeProgress &progress)
{
    // Leads from a MAC address to the index in devices, for the devices whose update was taken;
    // the others are not followed. Indexes are used throughout, so the list must keep its size and
    // order while this runs.
    QHash<QString, int> byMac;
    for (int i = 0; i < devices.size(); ++i) {
        if (devices.at(i).outcome == QLatin1String("succeeded"))
            byMac.insert(devices.at(i).mac, i);
    }
    // The restore's outcome of the device being restored.
    int restoring = -1;
    // Works for the restore() call in found() alone: restoring is set around that call and is -1
    // at other times, so a result that arrives then is dropped.
    QObject::connect(&batch, &FirmwareBatch::S_restored, &batch,
        [&](const QString &, const QString &address, FirmwareBatch::Restore result) {
            if (restoring < 0)
                return;
            Upgraded &d = devices[restoring];
            switch (result) {
            case FirmwareBatch::Restore::Restored:
                d.restored = d.restoreDone = true;
                progress.line(d.address, QStringLiteral("settings restored at %1; rebooting").arg(address));
                break;
            case FirmwareBatch::Restore::Incomplete:
                // Ended without success: pending() lets the device go, restored stays false, and
                // upgrade() reports this error.
                d.restoreDone = true;
                d.error = QStringLiteral("settings not restored: the snapshot taken before the update was incomplete");
                break;
            case FirmwareBatch::Restore::Retrying:
                // Found again only after it has been away for the reboot.
                d.awayAgain = false;
                progress.line(d.address, QStringLiteral("a setting was refused; rebooted, trying once more"));
                break;
            case FirmwareBatch::Restore::Failed:
                d.restoreDone = true;
                d.error = QStringLiteral("settings not restored: refused twice");
                break;
            }
        });
    // Still open are devices that are not back, and those that are back with a restore due and not
    // ended. Without --keep-settings a device leaves the list as soon as it is back.
    auto pending = [&]() {
        QList<int> list;
        for (int i : qAsConst(byMac)) {
            const Upgraded &d = devices.at(i);
            if (!d.back || (keep && !d.withoutSettings && !d.restoreDone))
                list << i;
        }
        return list;
    };
    // Called when a device is seen back, and again after a refused restore and its reboot. It
    // starts the restore; the handler above takes the result and either ends the device with
    // restoreDone or clears awayAgain for the second try.
    auto found = [&](int i, const QString &address, const QString &firmware) {
        Upgraded &d = devices[i];
        const bool first = d.firmwareAfter.isEmpty();
        d.back = true;
        d.firmwareAfter = firmware;
        // Taken from the first return. When the sweep finds the device, it sets addressAfter
        // itself before calling.
        if (address != d.address && first)
            d.addressAfter = address;
        progress.line(d.address, address == d.address ? QStringLiteral("back (firmware %1)").arg(firmware)
                                                      : QStringLiteral("back at %1 (firmware %2)").arg(address, firmware));
        if (keep && !d.withoutSettings) {
            restoring = i;
            batch.restore(d.mac, address);
            restoring = -1;
        }
    };
    QElapsedTimer clock;
    clock.start();
    // The clock is read between rounds: a round that has begun runs to its end, so the wait can
    // pass 300 seconds by the length of one round.
    while (!pending().isEmpty() && clock.elapsed() < kBackSeconds * 1000) {
        const QList<int> waiting = pending();
        QStringList ips;
        // Asks at the address where the device was last seen, which is the first one until a new
        // one is known.
        for (int i : waiting)
            ips << (devices.at(i).addressAfter.isEmpty() ? devices.at(i).address : devices.at(i).addressAfter);
        ips.removeDuplicates();
        const QMap<QString, QVariantMap> reads
            = DeviceReads::read(ips, { Param::eParam_MACAddress, Param::eParam_FirmVersion });
        QList<int> unseen;
        for (int i : waiting) {
            Upgraded &d = devices[i];
            const QString at = d.addressAfter.isEmpty() ? d.address : d.addressAfter;
            const QVariantMap v = reads.value(at);
            // The MAC address decides, not the mere answer: under DHCP another device may hold the
            // old address by now, and its reply must not pass for this one.
            const bool answers = v.value(Param::eParam_MACAddress).toString() == d.mac;
            // Back once it has been away (restarting), or once it reports other firmware or the package's.
            if (!answers) {
                d.seenAway = true;
                if (d.back)
                    d.awayAgain = true;
                unseen << i;
                continue;
            }
            const QString firmware = v.value(Param::eParam_FirmVersion).toString();
            // A device that still answers with its old firmware, older than the package, and has
            // not been away is left for the next round, as its restart is still to come. For the
            // second restore the firmware tells nothing new; there awayAgain alone shows that the
            // reboot has taken place.
            if (!d.back && (d.seenAway || firmware != d.firmware || !FirmwareVersion::isOlder(firmware, package)))
                found(i, at, firmware);
            else if (d.back && d.awayAgain)
                found(i, at, firmware);
        }
        // Under DHCP a device is wherever the sweep finds its MAC address.
        bool swept = false;
        // Without --keep-settings a device is looked for at its known address only. With it, one
        // unseen device that has settings to get back is enough to start a sweep.
        if (keep) {
            bool look = false;
            for (int i : qAsConst(unseen))
                look = look || (!devices.at(i).withoutSettings && devices.at(i).seenAway);
            if (look) {
                swept = true;
                DeviceProbes probes({ Param::eParam_MACAddress, Param::eParam_FirmVersion });
                SweepPass::run(LanSweep::localAddresses(QNetworkInterface::allAddresses()),
                    LanSweep::fpingProgram(QCoreApplication::applicationDirPath()), kBackSweepMs,
                    [&probes](const QStringList &live) { probes.add(live); });
                probes.wait();
                for (auto it = probes.facts.constBegin(); it != probes.facts.constEnd(); ++it) {
                    // -1 stands for a MAC address that is not followed. Devices that answered in
                    // this round are not in unseen and are skipped as well, so found() does not
                    // run twice for them.
                    const int i = byMac.value(it.value().value(Param::eParam_MACAddress).toString(), -1);
                    if (i < 0 || !unseen.contains(i))
                        continue;
                    Upgraded &d = devices[i];
                    if (!d.back || d.awayAgain) {
                        // Back at the first address means no new address, so the field is cleared;
                        // the next round then asks at the first address again.
                        d.addressAfter = it.key() == d.address ? QString() : it.key();
                        found(i, it.key(), it.value().value(Param::eParam_FirmVersion).toString());
                    }
                }
            }
        }
        // A sweep has already taken its time. Otherwise the round ends with 2 seconds in an event
        // loop, which keeps timers and signals going where a plain sleep would block them.
        if (!swept && !pending().isEmpty()) {
            QEventLoop pause;
            QTimer::singleShot(kBackPollMs, &pause, &QEventLoop::quit);
            pause.exec();
        }
    }
    // Time is up. A device that did not come back loses its "succeeded" and counts as unknown. One
    // that came back keeps it, but its restored flag is still false, so upgrade() fails it with
    // this error.
    for (int i : pending()) {
        Upgraded &d = devices[i];
        if (!d.back) {
            d.outcome = QStringLiteral("unknown");
            d.error = QStringLiteral("did not answer again within %1 s of its update").arg(kBackSeconds);
        } else {
            d.error = QStringLiteral("settings not restored: it did not answer again within %1 s").arg(kBackSeconds);
        }
    }
}

// Goes through stages that build on each other: check the package, find the devices, decide each
// outcome, ask, run the batch, follow the devices back, report. Until the question is answered the
// devices are only read, and a return through usage() gives status 2. Once the batch runs, devices
// fail one by one through their records.
int upgrade(const QCommandLineParser &p, const QStringList &args, CliOutput &out)
{
    if (args.isEmpty())
        return out.usage(QStringLiteral("upgrade needs PACKAGE (ADDRESS...|--all)"));
    const bool all = p.isSet(QStringLiteral("all"));
    // The same test as in configApply: --all and addresses exclude each other, and one of them is
    // required.
    if (all == (args.size() > 1))
        return out.usage(QStringLiteral("upgrade takes either device addresses or --all"));
    const QString path = args.first();
    // The window's rules: one package, named .dat (case-sensitive), readable.
    if (!path.endsWith(QLatin1String(".dat")))
        return out.usage(QStringLiteral("%1: not a firmware package (a .dat file)").arg(path));
    {
        // Opened to learn whether the package can be read, before time is spent on finding
        // devices; the inner block closes it again.
        QFile probe(path);
        if (!QFileInfo(path).isFile() || !probe.open(QIODevice::ReadOnly))
            return out.usage(QStringLiteral("%1: cannot be read (%2)")
                                 .arg(path, QFileInfo(path).isDir() ? QStringLiteral("a folder") : probe.errorString()));
    }
    const bool keep = p.isSet(QStringLiteral("keep-settings"));
    const bool yes = p.isSet(QStringLiteral("yes"));
    const bool dryRun = p.isSet(QStringLiteral("dry-run"));
    const bool onlyOlder = p.isSet(QStringLiteral("only-older"));
    QList<Upgraded> devices;
    QString error;
    if (!upgradeTargets(p, args.mid(1), &devices, &error))
        return out.usage(error);

    // isOlder compares a device's firmware with this base name, so the name of the package file
    // decides what counts as older, not its content.
    const QString package = UpdateCheck::baseName(path);
    QList<int> toUpgrade;
    for (int i = 0; i < devices.size(); ++i) {
        Upgraded &d = devices[i];
        // An outcome set by upgradeTargets stands. --only-older is tested before --dry-run, so a
        // dry run shows which devices are current and which would be upgraded.
        if (!d.outcome.isEmpty())
            continue;
        if (onlyOlder && !FirmwareVersion::isOlder(d.firmware, package))
            d.outcome = QStringLiteral("current");
        else if (dryRun)
            d.outcome = QStringLiteral("would-upgrade");
        else
            toUpgrade << i;
    }
    out.set(QStringLiteral("file"), path);
    out.set(QStringLiteral("dryRun"), dryRun);
    out.set(QStringLiteral("keepSettings"), keep);
    if (all && devices.isEmpty())
        out.failRun(QStringLiteral("no MIREL device found"));

    // Asked only when something would be sent: in a dry run toUpgrade is empty.
    if (!toUpgrade.isEmpty() && !yes) {
        const QString question = QStringLiteral("Upgrade the firmware of %1 MIREL device(s) with %2%3?")
                                     .arg(toUpgrade.size())
                                     .arg(QFileInfo(path).fileName(),
                                         keep ? QStringLiteral(", keeping their settings") : QString());
        // The answer comes from standard input and the question appears on standard error, so both
        // must be a terminal. A script has to pass --yes; without it the run ends here with status
        // 2 instead of waiting for an answer.
        if (!onTerminal(stdin) || !onTerminal(stderr))
            return out.usage(QStringLiteral("not confirmed: upgrading %1 device(s) needs --yes when not run on a "
                                            "terminal")
                                 .arg(toUpgrade.size()));
        if (!confirmed(question))
            return out.usage(QStringLiteral("not confirmed: nothing sent"));
    }

    UpgradeRules::Counts counts;
    if (!toUpgrade.isEmpty()) {
        // One checksum is worked out for the whole run and passed to each start() below. An empty
        // result is treated as a file that could not be read.
        const QString md5 = UpdateCheck::fileMd5(path, &error);
        if (md5.isEmpty())
            return out.usage(QStringLiteral("%1: cannot be read (%2)").arg(path, error));
        // Declared before the batch and so destroyed after it, because the batch's handlers write
        // to it.
        UpgradeProgress progress(onTerminal(stderr));
        FirmwareBatch batch(kLogFunction);
        batch.listenForReplies();
        QHash<QObject *, int> index;
        QSet<QObject *> told;
        for (int i : qAsConst(toUpgrade)) {
            Upgraded &d = devices[i];
            // The batch works on a QObject and its dynamic properties, not on Upgraded; index
            // leads back from the object to the entry in devices. The property names are the link
            // between the two sides, so their spelling must be kept, here and where the results
            // are read.
            d.record = new QObject(&batch);
            d.record->setProperty("deviceip", d.address);
            d.record->setProperty("MACAddress", d.mac);
            index.insert(d.record, i);
        }
        // Sorts the devices into three groups that add up to the total. Done are those that are
        // not upgrading or carry one of the two end flags; among the rest, upgrade_ota_file tells
        // updating from uploading.
        auto refresh = [&]() {
            int done = 0, uploading = 0, updating = 0;
            for (int i : qAsConst(toUpgrade)) {
                const QObject *r = devices.at(i).record;
                if (!r->property("upgrading").toBool() || r->property("upgradsuccessful").toBool()
                    || r->property("upgradtimeout").toBool())
                    ++done;
                else if (r->property("upgrade_ota_file").toBool())
                    ++updating;
                else
                    ++uploading;
            }
            progress.update(toUpgrade.size(), done, uploading, updating);
        };
        QObject::connect(&batch, &FirmwareBatch::S_tip, &batch,
            [&](QObject *device, FirmwareBatch::Tip tip, const QString &detail) {
                // The update's answer and its clean end both say it was taken: one line.
                if (index.contains(device) && !(tip == FirmwareBatch::Tip::UpdateSucceeded && told.contains(device))) {
                    if (tip == FirmwareBatch::Tip::UpdateSucceeded)
                        told.insert(device);
                    progress.line(devices.at(index.value(device)).address, tipLine(tip, detail));
                }
                refresh();
            });
        QObject::connect(&batch, &FirmwareBatch::S_snapshotFailed, &batch, [&](QObject *device) {
            // Decides what becomes of a device without a snapshot: with --yes it goes on,
            // otherwise it is left out. withoutSettings then keeps followBack from waiting for a
            // restore, and the device ends as failed even if its update is taken, because restored
            // stays false.
            Upgraded &d = devices[index.value(device)];
            if (yes) {
                d.withoutSettings = true;
                // Upgraded as asked, yet what --keep-settings promised did not happen: the device fails.
                d.error = QStringLiteral("upgraded without its settings: they could not be read before the update");
                progress.line(d.address, QStringLiteral("upgraded without its settings (--yes)"));
                batch.uploadWithoutSettings(device);
            } else {
                d.error = QStringLiteral("its settings could not be read: left out (--yes upgrades it without them)");
                batch.leaveOut(device);
            }
        });
        QEventLoop loop;
        QObject::connect(&batch, &FirmwareBatch::S_finished, &loop, [&](const UpgradeRules::Counts &c) {
            counts = c;
            loop.quit();
        });
        QTimer bar;
        // The batch's signals redraw the bar at each step; the timer does so once a second in
        // between.
        QObject::connect(&bar, &QTimer::timeout, &batch, refresh);
        bar.start(1000);
        for (int i : qAsConst(toUpgrade))
            batch.start(devices.at(i).record, path, md5, keep);
        // Blocks until S_finished quits the loop; signals and the timer are handled meanwhile. The
        // outcomes are read from the records only after this.
        loop.exec();
        bar.stop();
        for (int i : qAsConst(toUpgrade)) {
            Upgraded &d = devices[i];
            const QObject *r = d.record;
            d.sent = true;
            // The success flag is looked at first, then the time-out flag. A record with neither
            // was not upgraded and becomes left-out; its error, if there is one, was set by the
            // snapshot handler.
            if (r->property("upgradsuccessful").toBool()) {
                d.outcome = QStringLiteral("succeeded");
            } else if (r->property("upgradtimeout").toBool()) {
                d.outcome = QStringLiteral("unknown");
                // The flag tells how far the device came: set, the update had begun and its result
                // is open; not set, it ended during the upload.
                d.error = r->property("upgrade_ota_file").toBool()
                    ? QStringLiteral("the update's outcome is not known (failure answer, broken connection or time-out)")
                    : QStringLiteral("the upload was not confirmed");
            } else {
                d.outcome = QStringLiteral("left-out");
                // Keeps the device out of the number of upgrades and out of the "restored" key.
                d.sent = false;
            }
        }
        // Must stay inside this block, since restore() needs the batch alive, and after the loop
        // above, since it follows the devices marked "succeeded".
        followBack(devices, batch, keep, package, progress);
        progress.end();
    }

    QStringList header { QStringLiteral("ADDRESS"), QStringLiteral("MAC"), QStringLiteral("MODEL"),
        QStringLiteral("FIRMWARE"), QStringLiteral("OUTCOME"), QStringLiteral("FIRMWARE AFTER"),
        QStringLiteral("ADDRESS AFTER") };
    if (keep)
        header << QStringLiteral("RESTORED");
    out.table(header);
    int succeeded = 0, unknown = 0, upgrading = 0;
    for (const Upgraded &d : qAsConst(devices)) {
        QJsonObject &record = out.device(d.address);
        record.insert(QStringLiteral("mac"), d.mac);
        record.insert(QStringLiteral("model"), d.model);
        record.insert(QStringLiteral("firmware"), d.firmware);
        record.insert(QStringLiteral("outcome"), d.outcome);
        if (!d.firmwareAfter.isEmpty())
            record.insert(QStringLiteral("firmwareAfter"), d.firmwareAfter);
        if (!d.addressAfter.isEmpty())
            record.insert(QStringLiteral("addressAfter"), d.addressAfter);
        const bool tookIt = d.outcome == QLatin1String("succeeded");
        // Absent for a device that was not sent, so false means that the update was tried and the
        // settings are not back.
        if (keep && d.sent)
            record.insert(QStringLiteral("restored"), d.restored);
        // A bool adds 0 or 1. Take three devices: one upgraded, one whose update was taken but
        // which did not come back, one left out. upgrading is 2, succeeded 1 and unknown 1, so the
        // note reads "Upgraded 1 of 2 device(s); 1 unknown."
        upgrading += d.sent;
        succeeded += tookIt;
        unknown += d.outcome == QLatin1String("unknown");
        // With --keep-settings a taken update is not enough: the settings must be back as well.
        // "current" and "would-upgrade" are good ends although nothing was sent; "left-out" and
        // "unknown" fail the device and give status 1.
        const bool ok = (tookIt && (!keep || d.restored))
            || d.outcome == QLatin1String("current") || d.outcome == QLatin1String("would-upgrade");
        if (!ok)
            out.fail(d.address, d.error.isEmpty() ? QStringLiteral("not upgraded") : d.error);
        QStringList row { d.address, d.mac, d.model, d.firmware, d.outcome, d.firmwareAfter, d.addressAfter };
        if (keep)
            row << (!d.sent ? QString() : d.restored ? QStringLiteral("yes") : QStringLiteral("no"));
        out.row(row);
    }
    Q_UNUSED(counts)
    out.set(QStringLiteral("summary"),
        QJsonObject { { QStringLiteral("upgrading"), upgrading }, { QStringLiteral("succeeded"), succeeded },
            { QStringLiteral("unknown"), unknown } });
    if (dryRun)
        out.note(QStringLiteral("Dry run: nothing was sent."));
    // In a dry run this reads "Upgraded 0 of 0 device(s)", as no device was sent.
    out.note(QStringLiteral("Upgraded %1 of %2 device(s); %3 unknown.").arg(succeeded).arg(upgrading).arg(unknown));
    return out.finish();
}

// The one table behind both the dispatch and the help text: a new entry is found by name and
// listed by overview() without further change. Entries are filled by position, so they must follow
// the order of the fields in Command: name, syntax, summary, options, run.
QList<Command> commands()
{
    auto none = [](QCommandLineParser &) {};
    return {
        { QStringLiteral("discover"), QStringLiteral("discover [--address ENTRY]... [--no-sweep] [--no-saved] [--timeout S]"),
            QStringLiteral("List the devices of the machine's networks and of the given addresses."),
            addDiscoveryOptions, discover },
        { QStringLiteral("info"), QStringLiteral("info ADDRESS..."),
            QStringLiteral("Show the information and configuration of each device."), none, info },
        { QStringLiteral("get"), QStringLiteral("get ADDRESS PARAM..."),
            QStringLiteral("Show parameters of a device as it reports them."), none, get },
        { QStringLiteral("set"), QStringLiteral("set ADDRESS PARAM=VALUE... [--no-restart]"),
            QStringLiteral("Write settings as a save does, restarting the device where a save would."),
            addRestartOption, set },
        { QStringLiteral("config"),
            QStringLiteral("config save ADDRESS FILE | config apply FILE (ADDRESS...|--all) [--dry-run] [--no-restart]"),
            QStringLiteral("Save a device's settings to a file, or apply a file to devices."),
            [](QCommandLineParser &p) {
                p.addOption({ QStringLiteral("all"), QStringLiteral("Apply to every MIREL device discover finds.") });
                p.addOption({ QStringLiteral("dry-run"), QStringLiteral("Show what would change; write nothing.") });
                addRestartOption(p);
                addDiscoveryOptions(p);
            },
            config },
        { QStringLiteral("export"), QStringLiteral("export FILE.csv|FILE.json [discover options]"),
            QStringLiteral("Write the devices discover finds to a CSV or JSON file."), addDiscoveryOptions,
            exportDevices },
        { QStringLiteral("record"), QStringLiteral("record start|stop ADDRESS"),
            QStringLiteral("Start or stop recording on a device."), none, record },
        { QStringLiteral("reboot"), QStringLiteral("reboot ADDRESS..."), QStringLiteral("Reboot devices."), none,
            reboot },
        { QStringLiteral("upgrade"),
            QStringLiteral("upgrade PACKAGE (ADDRESS...|--all) [--keep-settings] [--yes] [--only-older] [--dry-run]"),
            QStringLiteral("Upgrade the firmware of devices from one package, as the window's batch upgrade does."),
            [](QCommandLineParser &p) {
                p.addOption({ QStringLiteral("all"), QStringLiteral("Upgrade every MIREL device discover finds.") });
                p.addOption({ QStringLiteral("keep-settings"),
                    QStringLiteral("Read each device's settings first and write them back after the update.") });
                p.addOption({ QStringLiteral("yes"),
                    QStringLiteral("Do not ask; with --keep-settings also upgrade a device whose settings cannot be read.") });
                p.addOption({ QStringLiteral("only-older"),
                    QStringLiteral("Upgrade only devices whose firmware is older than the package.") });
                p.addOption({ QStringLiteral("dry-run"), QStringLiteral("Show what would be upgraded; send nothing.") });
                addDiscoveryOptions(p);
            },
            upgrade },
        { QStringLiteral("ndi"), QStringLiteral("ndi [--timeout S] [--address ENTRY]... [--no-sweep] [--no-saved]"),
            QStringLiteral("List the NDI sources on the network, the devices they belong to and what is wrong."),
            addDiscoveryOptions, ndi },
    };
}

// Built from commands(), so it follows that table. The statuses named at its end are the return
// values of finish() and usage(); a change there needs one here.
QString overview()
{
    QString text = QStringLiteral("Usage: corvane-cli [--json] COMMAND [ARGS...]\n\nFind and manage MIREL devices "
                                  "from scripts.\n\nCommands:\n");
    for (const Command &c : commands())
        text += QStringLiteral("  %1\n      %2\n").arg(c.syntax, c.summary);
    text += QStringLiteral("\nOptions: --json (one JSON document, schema %1), --help, --version.\n"
                           "Exit status: 0 all done, 1 some devices failed, 2 bad usage or input.\n")
                .arg(CliOutput::schema());
    return text;
}

} // namespace

// Returns the exit status and leaves the exit to the caller. arguments must come without the
// program's name: the first plain word is taken as the command, and "corvane-cli" is put in front
// again before parsing.
int runCorvaneCli(const QStringList &arguments)
{
    // Looked up in the raw words, because errors found before or during parsing must come out as a
    // JSON document too.
    const bool json = arguments.contains(QLatin1String("--json"));
    // The subcommand is the first word that is not an option.
    QString name;
    // An option with a separate value has to follow the command: in "--timeout 5 discover" the
    // first plain word is 5, which is then reported as an unknown command.
    for (const QString &arg : arguments) {
        if (!arg.startsWith(QLatin1Char('-'))) {
            name = arg;
            break;
        }
    }
    // Without a command, --version and --help print to standard output and succeed, the version
    // going first if both are given. Otherwise the overview goes to standard error and the status
    // is 2, so a script finds no help text in its data.
    if (name.isEmpty()) {
        if (arguments.contains(QLatin1String("--version")) || arguments.contains(QLatin1String("-v"))) {
            print(stdout, QStringLiteral("corvane-cli %1\n").arg(QCoreApplication::applicationVersion()));
            return 0;
        }
        if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
            print(stdout, overview());
            return 0;
        }
        print(stderr, overview());
        return CliOutput(QString(), json).usage(QStringLiteral("no command given"));
    }
    // Kept in a variable because command is an iterator into this list and is used down to the
    // last line.
    const QList<Command> all = commands();
    const auto command
        = std::find_if(all.begin(), all.end(), [&](const Command &c) { return c.name == name; });
    CliOutput out(name, json);
    if (command == all.end())
        return out.usage(QStringLiteral("unknown command \"%1\" (see corvane-cli --help)").arg(name));

    QCommandLineParser parser;
    // A single dash before a whole word then works like two: -all is read as --all and not as the
    // short options a, l and l.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Declared so that the parser accepts the word and lists it in the help; its value has been
    // read above.
    parser.addOption({ QStringLiteral("json"), QStringLiteral("Print one JSON document (schema %1).").arg(CliOutput::schema()) });
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    parser.addOption(help);
    command->options(parser);
    QStringList words = arguments;
    // name is the first word without a dash, so indexOf finds exactly that one, and a later
    // argument with the same text stays. parse() takes the first entry of its list as the
    // program's name, hence the word put in front.
    words.removeAt(words.indexOf(name));
    words.prepend(QStringLiteral("corvane-cli"));
    // parse() returns false on an error, where process() would print a message and exit. The text
    // can thus go through usage(), with the JSON document if asked for and status 2.
    if (!parser.parse(words))
        return out.usage(QStringLiteral("%1: %2").arg(name, parser.errorText()));
    if (parser.isSet(help)) {
        // helpText() opens with a usage line of its own and an empty line. Taking the text from
        // field 2 on drops both, since the command's syntax and summary are printed in their
        // place.
        print(stdout, QStringLiteral("Usage: corvane-cli [--json] %1\n%2\n\n%3").arg(command->syntax, command->summary,
            parser.helpText().section(QLatin1Char('\n'), 2)));
        return 0;
    }
    return command->run(parser, parser.positionalArguments(), out);
}
