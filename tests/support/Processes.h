// What a test can see of other processes through /proc: whether one still
// runs, and which children a process has started from a given program; and
// how a test ends a process it started.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace k7test {

// Whether a process still runs; one that has ended but is not yet collected
// (a zombie) does not.
inline bool processRuns(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) != "Z";
}

// The running children of process `parent` whose program is `program`.
inline QStringList childrenRunning(qint64 parent, const QString& program)
{
    QStringList found;
    const QString target = QFileInfo(program).canonicalFilePath();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // After "(name) S " comes the parent's id.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != parent || !processRuns(pid))
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == target)
            found << pid;
    }
    return found;
}

// The running processes whose command line contains `program` and that see
// the bus file `bus` through their environment.
inline QStringList processesOn(const QString& bus, const QByteArray& program)
{
    QStringList found;
    const QByteArray mark = "RLBSIM_BUS=" + bus.toLocal8Bit();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid)),
            env(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!cmd.open(QIODevice::ReadOnly) || !env.open(QIODevice::ReadOnly))
            continue;
        if (cmd.readAll().contains(program) && env.readAll().split('\0').contains(mark))
            found << pid;
    }
    return found;
}

// The running driver hosts (any program whose command line names rlbhost) on `bus`.
inline QStringList driverHostsOn(const QString& bus)
{
    return processesOn(bus, "rlbhost");
}

// Asks a started process to end, and kills it when it has not ended within `graceMs`.
inline void stopProcess(QProcess& process, int graceMs = 3000)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace k7test
