/*
 * Turns command line arguments into device addresses, settings and parameter names. The list
 * parsers collect into a local variable and copy it out only after every argument has passed, so
 * the caller's variable is unchanged on failure. The first bad argument ends the parse with its
 * text in *error, and an empty argument list fails too. Output and error pointers may be null.
 */
#include "cliargs.h"

#include "configfile.h"
#include "configvalues.h"
#include "deviceapi.h"

namespace CliArgs {

namespace {
// Returns false in every case, so a parser can set the text and leave in one statement.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}
} // namespace

bool parseAddress(const QString &text, QString *ip, QString *error)
{
    if (!ConfigValues::isDottedIPv4(text))
        return fail(error, QStringLiteral("not an IPv4 address: \"%1\"").arg(text));
    if (ip)
        *ip = text;
    return true;
}

bool parseAddresses(const QStringList &args, QStringList *ips, QString *error)
{
    QStringList list;
    for (const QString &arg : args) {
        QString ip;
        if (!parseAddress(arg, &ip, error))
            return false;
        // A repeated address is dropped quietly; a repeated setting is an error in
        // parseAssignments, as its two values could differ.
        if (!list.contains(ip))
            list << ip;
    }
    if (list.isEmpty())
        return fail(error, QStringLiteral("no device address given"));
    if (ips)
        *ips = list;
    return true;
}

bool parseAssignments(const QStringList &args, QMap<QString, QString> *values, QString *error)
{
    QMap<QString, QString> map;
    for (const QString &arg : args) {
        const int eq = arg.indexOf(QLatin1Char('='));
        // 0 means an empty name, -1 no "=" at all. "A=B=C" gives parameter A with value "B=C";
        // "A=" passes here with an empty value, left to checkValue to judge.
        if (eq <= 0)
            return fail(error, QStringLiteral("not PARAM=VALUE: \"%1\"").arg(arg));
        const QString param = arg.left(eq);
        const QString value = arg.mid(eq + 1);
        if (map.contains(param))
            return fail(error, QStringLiteral("%1 given twice").arg(param));
        const QString problem = ConfigFile::checkValue(param, value);
        if (!problem.isEmpty())
            return fail(error, problem);
        map.insert(param, value);
    }
    if (map.isEmpty())
        return fail(error, QStringLiteral("no setting given"));
    if (values)
        *values = map;
    return true;
}

QStringList readableParams()
{
    QStringList params;
    for (const ConfigValues::InfoFact &fact : ConfigValues::infoFacts())
        params << fact.param;
    params << ConfigValues::configParams(true) << DeviceApi::Param::eParam_RecordList;
    params.removeDuplicates();
    return params;
}

bool parseParams(const QStringList &args, QStringList *params, QString *error)
{
    const QStringList known = readableParams();
    QStringList list;
    for (const QString &arg : args) {
        // The comparison is case-sensitive.
        if (!known.contains(arg))
            return fail(error, QStringLiteral("unknown parameter: \"%1\"").arg(arg));
        if (!list.contains(arg))
            list << arg;
    }
    if (list.isEmpty())
        return fail(error, QStringLiteral("no parameter given"));
    if (params)
        *params = list;
    return true;
}

} // namespace CliArgs
