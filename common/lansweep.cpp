/*
 * Works out what a LAN sweep does next without running anything itself. A local address becomes
 * one or more chain states, each state gives the arguments for one fping run, and nextSweep()
 * moves the state on when that run has ended. Raw output goes through takeLines(), whose `pending`
 * buffer belongs to the caller and must be kept between the chunks of one process.
 */
#include "lansweep.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace LanSweep {

QStringList localAddresses(const QList<QHostAddress> &all)
{
    QStringList out;
    for (const QHostAddress &address : all) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        // All of 127.0.0.0/8 answers pings locally: sweeping it would report 254 phantom hosts.
        if (address.isLoopback())
            continue;
        out << address.toString();
    }
    return out;
}

static QVariantMap sweep(int ip1, int ip2, int v, int min, int max)
{
    return { { "ip1", ip1 }, { "ip2", ip2 }, { "v", v }, { "min", min }, { "max", max } };
}

QList<QVariantMap> sweepsFor(const QString &address)
{
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return {};
    int octets[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        octets[i] = parts[i].toInt(&ok);
        if (!ok || octets[i] < 0 || octets[i] > 255)
            return {};
    }
    if (address.startsWith(QLatin1String("169.254."))) {
        QList<QVariantMap> chains;
        for (int i = 0; i < 4; ++i)
            chains << sweep(169, 254, i * 64, i * 64, i * 64 + 63);
        return chains;
    }
    // With min and max equal, each step of this chain wraps back to the same network.
    return { sweep(octets[0], octets[1], octets[2], octets[2], octets[2]) };
}

QVariantMap nextSweep(const QVariantMap &current, bool *wrapped)
{
    const int min = current.value("min").toInt();
    const int max = current.value("max").toInt();
    int v = current.value("v").toInt() + 1;
    // Both ends are included: in the chain 64 to 127, v = 127 steps to 128 and goes back to 64.
    const bool wrap = v > max;
    if (wrap)
        v = min;
    if (wrapped)
        *wrapped = wrap;
    return sweep(current.value("ip1").toInt(), current.value("ip2").toInt(), v, min, max);
}

QStringList sweepArguments(const QVariantMap &sweep)
{
    const QString network = QStringLiteral("%1.%2.%3.0/24")
                                .arg(sweep.value("ip1").toInt())
                                .arg(sweep.value("ip2").toInt())
                                .arg(sweep.value("v").toInt());
    return { "-a", "-r", "0", "-t", "100", "-g", network };
}

QStringList refreshArguments(const QStringList &ips)
{
    // Known addresses get two retries and 200 ms, where a sweep gives none and 100 ms, so one lost
    // ping does not count as no answer.
    return QStringList { "-a", "-r", "2", "-t", "200" } + ips;
}

QString fpingProgram(const QString &appDir)
{
    const QFileInfo bundled(appDir + QStringLiteral("/fping/fping"));
    if (bundled.isFile() && bundled.isExecutable())
        return bundled.absoluteFilePath();
    const QString system = QStandardPaths::findExecutable(QStringLiteral("fping"));
    return system.isEmpty() ? QStringLiteral("fping") : system;
}

QString commandLine(const QString &program, const QStringList &arguments)
{
    QString line = QLatin1Char('"') + program + QLatin1Char('"');
    for (const QString &argument : arguments)
        line += QLatin1Char(' ') + argument;
    return line;
}

QStringList takeLines(QByteArray &pending, const QByteArray &chunk, bool atEnd)
{
    QByteArray data = pending + chunk;
    pending.clear();
    if (!atEnd) {
        const int lastBreak = data.lastIndexOf('\n');
        if (lastBreak < 0) {
            pending = data;
            return {};
        }
        pending = data.mid(lastBreak + 1);
        data.truncate(lastBreak + 1);
    } else if (data.isEmpty()) {
        return {};
    }
    // The pointer-and-size form: the QByteArray form would stop at a NUL byte and lose the lines after it.
    return QString::fromLocal8Bit(data.constData(), data.size()).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

} // namespace LanSweep
