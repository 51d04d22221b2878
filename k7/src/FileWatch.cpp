/*
 * Watches the file's folder through inotify and, on each Changed(), drains the queued events and
 * looks for the file's name among them. The folder is watched because a watch on the file would
 * stay with the old inode when a new file is renamed over it. Without a usable watch Changed()
 * answers true, so the caller falls back to reading the file.
 */
#include "FileWatch.h"

#include <cstring>

#if defined(__linux__)
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace k7 {

#if defined(__linux__)

FileWatch::FileWatch(const std::string& path)
{
    // "/run/a.cfg" splits into "/run/" and "a.cfg"; a bare "a.cfg" is looked for in ".".
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    constexpr uint32_t Mask = IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                              IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;
    if (inotify_add_watch(fd_, folder.c_str(), Mask) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

FileWatch::~FileWatch()
{
    if (fd_ >= 0)
        close(fd_);
}

bool FileWatch::Changed()
{
    if (fd_ < 0)
        return true;
    bool changed = false;
    bool lost = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        // The descriptor does not block, so an emptied queue ends the loop with an error instead
        // of waiting.
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            // The folder gone or moved: nothing can be told from the watch any more.
            lost = lost || (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
            // Events dropped by the kernel may have held one for the file.
            changed =
                changed || (event.mask & IN_Q_OVERFLOW) != 0 || (event.len > 0 && name_ == name);
            // Records vary in length: len counts the name with its padding of zero bytes.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    if (lost) {
        // From here on every look reads the file.
        close(fd_);
        fd_ = -1;
    }
    return changed || lost;
}

#else

FileWatch::FileWatch(const std::string&) {}
FileWatch::~FileWatch() = default;
bool FileWatch::Changed()
{
    return true;
}

#endif

} // namespace k7
