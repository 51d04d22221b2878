// Another process holding the bus file's lock, as `flock FILE sleep N` does.
// The holder lets go after a few seconds at the latest, so a call that waited
// for the lock without bound would come back late and succeed, failing its
// test instead of hanging it.
#pragma once

#include <QProcess>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class HeldLock {
public:
    explicit HeldLock(const QString& path) : path_(path)
    {
        // -o: the lock stays with flock itself, so ending it frees the lock.
        holder_.start(QStringLiteral("flock"),
                      {QStringLiteral("-o"), path, QStringLiteral("sleep"), QStringLiteral("5")});
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // True once the holder has the lock; wait on it with QTRY_VERIFY.
    bool Taken() const
    {
        const int fd = open(path_.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        return held;
    }

    void Release()
    {
        holder_.kill();
        holder_.waitForFinished();
    }

private:
    QString path_;
    QProcess holder_;
};
