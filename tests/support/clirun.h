#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "testpaths.h"

// corvane-cli run as a script runs it: a home of its own under `home` (HOME, XDG folders, APPDATA),
// no display, and the environment entries of `extra` on top.
struct CliRun
{
    int code = -1; // -1 when it did not end by itself within the time-out
    QByteArray out;
    QByteArray err;
    QJsonObject json; // of --json runs

    static CliRun run(const QStringList &args, const QString &home, const QMap<QString, QString> &extra = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("APPDATA", home + "/appdata");
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            env.insert(it.key(), it.value());
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.start(TestPaths::binaryDir() + "/corvane-cli", args);
        CliRun r;
        if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        if (args.contains("--json"))
            r.json = QJsonDocument::fromJson(r.out).object();
        return r;
    }
};
