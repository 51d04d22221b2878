/*
 * Opens the path once and judges the open descriptor, so the type, mode and size checked belong to
 * the very file that is read, even if the path is replaced meanwhile.
 */
#include "SettingsFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gateway {

bool ReadSettingsFile(const QString& path, mode_t refused, const QString& why, qint64 maxBytes,
                      QByteArray& into, QString& error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    QFile file;
    if (!S_ISREG(info.st_mode))
        error = QStringLiteral("%1: not a regular file").arg(path);
    else if ((info.st_mode & refused) != 0)
        error = QStringLiteral("%1: %2").arg(path, why);
    else if (info.st_size > maxBytes)
        error = QStringLiteral("%1: larger than %2 bytes").arg(path).arg(maxBytes);
    else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
    else
        into = file.read(maxBytes);
    // QFile closes fd itself once it has opened it; after a refusal or a failed open, fd is still
    // ours to close.
    if (!file.isOpen())
        ::close(fd);
    // The result rests on error alone, so it must come in empty: text left from an earlier call
    // would turn a good read into false.
    return error.isEmpty();
}

} // namespace gateway
