/*
 * Carries POSIX calls for locking, mapping, reading at an offset, writing and hard links over to
 * Windows. Handle turns a C runtime descriptor into a Win32 handle, and ErrnoOf turns a Win32
 * error into an errno value. Callers can thus test for ENOENT or EEXIST as on Linux. No state is
 * kept between calls.
 */
#include "PosixOnWindows.h"

#include <windows.h>

namespace {

HANDLE Handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int Failed(int code)
{
    errno = code;
    return -1;
}

int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    // Whatever has no closer match becomes a plain input/output error.
    default:
        return EIO;
    }
}

} // namespace

int flock(int fd, int operation)
{
    const HANDLE h = Handle(fd);
    if (h == INVALID_HANDLE_VALUE)
        return Failed(EBADF);
    OVERLAPPED whole{};
    // Waits for the lock, as no flag asks for an immediate return. Any operation but LOCK_EX
    // unlocks.
    const BOOL done = operation == LOCK_EX
                          ? LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)
                          : UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    return done ? 0 : Failed(ErrnoOf(GetLastError()));
}

// Address, protection, flags and offset are ignored: the view is read-write and starts at the
// file's beginning.
void* mmap(void*, size_t length, int, int, int fd, off_t)
{
    const HANDLE h = Handle(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return MAP_FAILED;
    }
    const auto size = static_cast<unsigned long long>(length);
    HANDLE mapping = CreateFileMappingA(h, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                        static_cast<DWORD>(size), nullptr);
    if (mapping == nullptr) {
        errno = ErrnoOf(GetLastError());
        return MAP_FAILED;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, length);
    // Read before CloseHandle, which may overwrite it.
    const DWORD error = GetLastError();
    // The view keeps the mapping alive on its own.
    CloseHandle(mapping);
    if (view == nullptr) {
        errno = ErrnoOf(error);
        return MAP_FAILED;
    }
    return view;
}

int munmap(void* address, size_t) { return UnmapViewOfFile(address) ? 0 : Failed(EINVAL); }

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    const HANDLE h = Handle(fd);
    if (h == INVALID_HANDLE_VALUE)
        return Failed(EBADF);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    DWORD got = 0;
    // Reading at the end gives 0 bytes, as POSIX has it, not an error.
    if (!ReadFile(h, buffer, static_cast<DWORD>(size), &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : Failed(ErrnoOf(GetLastError()));
    return static_cast<ssize_t>(got);
}

ssize_t write(int fd, const void* data, size_t size)
{
    // _write returns an int, so at most 1 GiB goes at once; the caller must loop for the rest.
    const auto chunk = static_cast<unsigned>(size < 0x40000000u ? size : 0x40000000u);
    return _write(fd, data, chunk);
}

int link(const char* existing, const char* made)
{
    // CreateHardLinkA takes the new name first, the reverse of link.
    return CreateHardLinkA(made, existing, nullptr) ? 0 : Failed(ErrnoOf(GetLastError()));
}
