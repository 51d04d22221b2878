// The few POSIX file calls the bus file needs, on Windows: a whole-file lock
// (LockFileEx), a shared mapping (CreateFileMapping), reading and writing at
// an offset, a hard link, a private temporary file and a replacing rename. Files are opened binary and not inherited by child
// processes. Only what the bus file uses is here, with the same results and
// errno on failure; nothing else of POSIX is promised.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#undef O_CLOEXEC
#define O_CLOEXEC (_O_BINARY | _O_NOINHERIT)
// The runtime opens no symbolic links of the POSIX kind, so there is none to refuse.
#define O_NOFOLLOW 0
#define S_ISLNK(mode) false

inline constexpr int LOCK_EX = 2;
inline constexpr int LOCK_NB = 4;
inline constexpr int LOCK_UN = 8;
// LOCK_NB fails with EWOULDBLOCK while another handle holds the lock.
int flock(int fd, int operation);

inline constexpr int PROT_READ = 1;
inline constexpr int PROT_WRITE = 2;
inline constexpr int MAP_SHARED = 1;
#define MAP_FAILED (reinterpret_cast<void*>(-1))
// Maps `length` bytes of the file from its start, shared and writable; the
// other arguments take only the values the bus file passes.
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
int munmap(void* address, size_t length);

ssize_t pread(int fd, void* buffer, size_t size, off_t offset);
ssize_t pwrite(int fd, const void* data, size_t size, off_t offset);
// The runtime's own write counts in unsigned int; this one takes a size_t.
ssize_t write(int fd, const void* data, size_t size);
int link(const char* existing, const char* made);
// rename, replacing `made` when it exists as POSIX rename does; a file that
// another program holds open cannot be replaced on Windows, and the call fails then.
int ReplaceName(const char* existing, const char* made);
// Creates the file of `pattern` (ending in XXXXXX) anew, readable and
// writable by its owner only; `flags` adds to O_RDWR | O_CREAT | O_EXCL.
int mkostemp(char* pattern, int flags);
// Under wine a Unix path ("/tmp/bus", as a Linux shell passes it) becomes the
// name wine gives that file ("Z:/tmp/bus"), so RLBSIM_BUS and the runtime
// folder mean the same file to the Linux and the Windows builds. On Windows,
// and for any other path, the path is kept as it is.
std::string NativePath(const std::string& path);
inline int lstat(const char* path, struct stat* info)
{
    return stat(path, info);
}
inline int mkdir(const char* path, int)
{
    return _mkdir(path);
}
// Windows has no user ids; the per-user default bus name takes 0.
inline int getuid()
{
    return 0;
}
inline int geteuid()
{
    return 0;
}
