/*
 * Runs the ip tool as a child process to add, delete and list IPv4 addresses on one interface,
 * blocking the caller until it ends. Preparing, adding and deleting succeed at once when no
 * interface is named. prepare belongs before the first removal, since the kernel setting it writes
 * decides what a deletion takes along. Adding and deleting share one runner, which reports
 * failures on stderr and returns false.
 */
#include "addressmanager.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

AddressManager::AddressManager(const QString &iface)
    : m_iface(iface)
{
}

bool AddressManager::prepare()
{
    if (!enabled())
        return true;
    // Without this, deleting a subnet's primary address takes every secondary one with it.
    QFile promote(QStringLiteral("/proc/sys/net/ipv4/conf/%1/promote_secondaries").arg(m_iface));
    if (!promote.open(QIODevice::WriteOnly) || promote.write("1\n") != 2) {
        QTextStream(stderr) << "mirel-sim: cannot set promote_secondaries on " << m_iface << ": "
                            << promote.errorString() << '\n';
        return false;
    }
    return true;
}

QStringList AddressManager::current()
{
    QProcess ip;
    ip.setProgram(QStringLiteral("ip"));
    ip.setArguments({ QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"),
        QStringLiteral("dev"), m_iface });
    ip.start();
    ip.waitForFinished(5000);
    QStringList addresses;
    // The slash ends the match, so the prefix length is left out of the captured address. If ip
    // fails, its output is empty and so is the list.
    static const QRegularExpression inet(QStringLiteral("inet (\\d+\\.\\d+\\.\\d+\\.\\d+)/"));
    auto it = inet.globalMatch(QString::fromLocal8Bit(ip.readAllStandardOutput()));
    while (it.hasNext())
        addresses.append(it.next().captured(1));
    return addresses;
}

bool AddressManager::add(const QString &address, int prefix)
{
    if (!enabled())
        return true;
    return run({ QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("%1/%2").arg(address).arg(prefix),
                   QStringLiteral("dev"), m_iface },
        true);
}

bool AddressManager::remove(const QString &address, int prefix)
{
    if (!enabled())
        return true;
    // With false, deleting an address that is not there counts as a failure.
    return run({ QStringLiteral("addr"), QStringLiteral("del"), QStringLiteral("%1/%2").arg(address).arg(prefix),
                   QStringLiteral("dev"), m_iface },
        false);
}

bool AddressManager::run(const QStringList &arguments, bool tolerateExisting)
{
    QProcess ip;
    ip.setProgram(QStringLiteral("ip"));
    ip.setArguments(arguments);
    ip.start();
    // A program that cannot start skips the second wait; otherwise the two waits can block for up
    // to ten seconds together.
    const bool finished = ip.waitForStarted(5000) && ip.waitForFinished(5000);
    const QString errors = QString::fromLocal8Bit(ip.readAllStandardError()).trimmed();
    if (finished && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
        return true;
    // An address that is already there (a lab that set it up itself) is what we wanted.
    if (tolerateExisting
        && (errors.contains(QLatin1String("File exists")) || errors.contains(QLatin1String("already assigned"))))
        return true;
    QTextStream(stderr) << "mirel-sim: ip " << arguments.join(QLatin1Char(' '))
                        << " failed: " << (errors.isEmpty() ? ip.errorString() : errors) << '\n';
    return false;
}
