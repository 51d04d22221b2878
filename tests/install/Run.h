// Runs the programs that the install tests drive: the build's own tools and
// the distribution's checkers, each to its end or a generous bound.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

struct Ran {
    int status = -1; // -1: did not start, crashed or ran past its bound
    QString out;
    QString err;
};

inline Ran Run(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               const QString& workingDir = {}, int boundMs = 240000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(program, args);
    Ran ran;
    if (p.waitForFinished(boundMs) && p.exitStatus() == QProcess::NormalExit)
        ran.status = p.exitCode();
    else
        p.kill();
    ran.out = QString::fromUtf8(p.readAllStandardOutput());
    ran.err = QString::fromUtf8(p.readAllStandardError());
    return ran;
}

// The path of a distribution tool, or empty; tests fail at once without it
// since scripts/deps installs every one.
inline QString Tool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}
