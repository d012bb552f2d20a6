/*
 * Compares the NDI sources seen on the network with the configured devices and marks what does not
 * fit. evaluate() assigns each source to a device, flags shared names and offline devices, then
 * adds rows for devices whose expected source is missing. reasons() and markNames() turn the marks
 * into text, and nameUsedBy() checks a name against the same assignment. The functions work on
 * their arguments alone and keep no results between calls.
 */
#include "ndirules.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>

namespace NdiRules {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("NdiRules", text);
}

// The device a source belongs to: the one at its address, else the one whose expected name it carries.
int deviceOf(const Source &s, const QVector<Device> &devices)
{
    // A full pass over the addresses comes first, so a later device with the right address beats
    // an earlier one that only matches by name.
    for (int i = 0; i < devices.size(); ++i) {
        if (!s.address.isEmpty() && devices.at(i).ip == s.address)
            return i;
    }
    const QString key = nameKey(s.name);
    for (int i = 0; i < devices.size(); ++i) {
        const Device &d = devices.at(i);
        if (d.outputKnown && !d.machine.isEmpty() && nameKey(fullName(d.machine, d.ndiName)) == key)
            return i;
    }
    return -1;
}

// Looser than nameKey(): outer spaces are ignored as well as case.
QString sameText(const QString &text)
{
    return text.trimmed().toCaseFolded();
}

} // namespace

QString fullName(const QString &machine, const QString &source)
{
    return machine + QStringLiteral(" (") + source + QLatin1Char(')');
}

// "CAM (Main (1)) #2" gives "Main (1)": the suffix lies behind the last ')', and the depth goes 1,
// 2, 1, 0 on the way back. A name without a matching pair is returned whole.
QString sourcePart(const QString &name)
{
    // Walk back from the last ')' to its matching '(' so that a source name may hold parentheses.
    const int close = name.lastIndexOf(QLatin1Char(')'));
    if (close < 0)
        return name;
    int depth = 0;
    for (int i = close; i >= 0; --i) {
        if (name.at(i) == QLatin1Char(')'))
            ++depth;
        else if (name.at(i) == QLatin1Char('(') && --depth == 0)
            return name.mid(i + 1, close - i - 1);
    }
    return name;
}

// Strips a number added after the closing parenthesis, so "CAM (Main) #2" and "cam (main)" share
// the key "cam (main)". "CAM #2" has no parenthesis and keeps its number.
QString nameKey(const QString &name)
{
    static const QRegularExpression renamed(QStringLiteral("\\) #\\d+$"));
    QString key = name;
    const QRegularExpressionMatch m = renamed.match(key);
    if (m.hasMatch())
        key.truncate(m.capturedStart() + 1);
    return key.toCaseFolded();
}

// Rows for the sources come first, in their given order, followed by those for missing sources in
// device order.
QVector<Row> evaluate(const QVector<Source> &sources, const QVector<Device> &devices, qint64 nowMs,
    qint64 browsingSinceMs, qint64 graceMs)
{
    QVector<Row> rows;
    rows.reserve(sources.size());
    QHash<QString, int> sameName;
    for (const Source &s : sources)
        ++sameName[nameKey(s.name)];
    // Per device: does a source of it carry its configured name?
    QVector<bool> announced(devices.size(), false);
    for (const Source &s : sources) {
        Row row;
        row.source = s;
        const int n = sameName.value(nameKey(s.name));
        if (n > 1) {
            row.marks |= Duplicate;
            row.sameName = n;
        }
        const int d = deviceOf(s, devices);
        if (d >= 0) {
            const Device &dev = devices.at(d);
            row.device = dev.ip;
            if (!dev.online)
                row.marks |= DeviceOffline;
            // Only the part in parentheses counts. A source at the device's address under another
            // name leaves the device unannounced.
            if (sameText(sourcePart(s.name)) == sameText(dev.ndiName))
                announced[d] = true;
        }
        rows.append(row);
    }
    for (int i = 0; i < devices.size(); ++i) {
        const Device &d = devices.at(i);
        if (browsingSinceMs <= 0 || announced.at(i) || !d.online || !d.outputKnown || !d.outputOn || d.ndiName.trimmed().isEmpty())
            continue;
        // The grace period runs from the later of the device's change and the start of browsing.
        // With a grace of 10000, a change at 50000 and browsing since 58000, the row is held back
        // at 65000 and appears from 68000.
        if (nowMs - qMax(d.changedMs, browsingSinceMs) < graceMs)
            continue;
        Row row;
        // No such source exists, so the row carries only the name that was expected.
        row.announced = false;
        row.source.name = fullName(d.machine, d.ndiName);
        row.device = d.ip;
        row.marks = Unannounced;
        rows.append(row);
    }
    return rows;
}

// Lists the full names of sources that already use the typed name, each once. Sources of the
// device itself do not count, but those that belong to no known device do.
QStringList nameUsedBy(
    const QString &typed, const QString &deviceIp, const QVector<Source> &sources, const QVector<Device> &devices)
{
    QStringList users;
    const QString wanted = sameText(typed);
    // A blank name would otherwise match sources whose own part is blank.
    if (wanted.isEmpty())
        return users;
    for (const Source &s : sources) {
        if (sameText(sourcePart(s.name)) != wanted)
            continue;
        const int d = deviceOf(s, devices);
        if (d >= 0 && devices.at(d).ip == deviceIp)
            continue;
        if (!users.contains(s.name))
            users << s.name;
    }
    return users;
}

// Any other text, the empty one included, counts as off.
bool outputOn(const QString &encMode)
{
    return encMode == QLatin1String("0") || encMode == QLatin1String("1");
}

QStringList reasons(const Row &row)
{
    QStringList lines;
    if (row.marks & Duplicate)
        lines << tr("%1 个源使用同一名称,接收端会随机选择其中一个").arg(row.sameName);
    if (row.marks & Unannounced)
        lines << tr("NDI 输出已开启,但网络上没有它的源“%1”").arg(row.source.name);
    if (row.marks & DeviceOffline)
        lines << tr("设备 %1 在列表中离线,它的源可能已失效").arg(row.device);
    return lines;
}

// Fixed, untranslated words in the same order as the lines of reasons(); no marks give an empty
// list.
QStringList markNames(int marks)
{
    QStringList names;
    if (marks & Duplicate)
        names << QStringLiteral("duplicate");
    if (marks & Unannounced)
        names << QStringLiteral("unannounced");
    if (marks & DeviceOffline)
        names << QStringLiteral("device-offline");
    return names;
}

} // namespace NdiRules
