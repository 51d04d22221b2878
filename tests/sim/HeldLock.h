// Another process holding the bus lock, as `rlbsim hold` does. The holder
// lets go after half a minute at the latest (long enough for a loaded
// machine to run a few commands meanwhile), so a call that waited for the
// lock without bound would come back late and succeed, failing its test
// instead of hanging it. RLBSIM_COMMAND names the rlbsim command.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

class HeldLock {
public:
    explicit HeldLock(const QString& path)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RLBSIM_BUS"), path);
        holder_.setProcessEnvironment(environment);
        holder_.start(QStringLiteral(RLBSIM_COMMAND),
                      {QStringLiteral("hold"), QStringLiteral("30")});
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // True once the holder has the lock (it says so only then); wait on it
    // with QTRY_VERIFY.
    bool Taken()
    {
        holder_.waitForReadyRead(10);
        return holder_.state() == QProcess::Running && holder_.canReadLine();
    }

    void Release()
    {
        holder_.kill();
        holder_.waitForFinished();
    }

private:
    QProcess holder_;
};
