/*
 * Carries out a handful of POSIX file calls through Win32. The calls that lock, map or work at an
 * offset first turn the C runtime descriptor into its Win32 handle, and a bad descriptor ends
 * there with EBADF. Win32 failures pass through ErrnoOf into errno, and callers see -1, or
 * MAP_FAILED from mmap. The functions keep no state between calls, so an unlock must name the same
 * byte range as its lock.
 */
#include "PosixOnWindows.h"

#include <cstring>
#include <windows.h>

namespace {

// The descriptor still owns the handle, so callers must not close it. A descriptor that is not
// open yields INVALID_HANDLE_VALUE.
HANDLE Handle(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int Failed(int code)
{
    errno = code;
    return -1;
}

// Codes outside this list become EIO, so a caller that branches on a further errno needs a new
// case here.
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
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_LOCK_VIOLATION:
        // LockFileEx reports this when LOCK_NB is given and another handle holds the range.
        return EWOULDBLOCK;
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
    // The zeroed offset starts the range at byte 0, and the two MAXDWORD halves stretch it past
    // any real file end. UnlockFileEx must be given exactly this range.
    OVERLAPPED whole{};
    const DWORD flags =
        LOCKFILE_EXCLUSIVE_LOCK | ((operation & LOCK_NB) != 0 ? LOCKFILE_FAIL_IMMEDIATELY : 0);
    const BOOL done = (operation & LOCK_EX) != 0
                          ? LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &whole)
                          : UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    return done ? 0 : Failed(ErrnoOf(GetLastError()));
}

void* mmap(void*, size_t length, int, int, int fd, off_t)
{
    const HANDLE h = Handle(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return MAP_FAILED;
    }
    // Widened to 64 bits first, because shifting a 32-bit size_t by 32 would be undefined.
    const auto size = static_cast<unsigned long long>(length);
    // A length beyond the end of the file makes this call grow the file to that length.
    HANDLE mapping = CreateFileMappingA(h, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                        static_cast<DWORD>(size), nullptr);
    if (mapping == nullptr) {
        errno = ErrnoOf(GetLastError());
        return MAP_FAILED;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, length);
    // Read before CloseHandle, which could overwrite the error of a failed MapViewOfFile.
    const DWORD error = GetLastError();
    // The view keeps the mapping alive on its own.
    CloseHandle(mapping);
    if (view == nullptr) {
        errno = ErrnoOf(error);
        return MAP_FAILED;
    }
    return view;
}

int munmap(void* address, size_t)
{
    return UnmapViewOfFile(address) ? 0 : Failed(EINVAL);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    const HANDLE h = Handle(fd);
    if (h == INVALID_HANDLE_VALUE)
        return Failed(EBADF);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    DWORD got = 0;
    // Reading at or past the end fails with ERROR_HANDLE_EOF here, while POSIX callers expect a
    // count of 0.
    if (!ReadFile(h, buffer, static_cast<DWORD>(size), &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : Failed(ErrnoOf(GetLastError()));
    return static_cast<ssize_t>(got);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    const HANDLE h = Handle(fd);
    if (h == INVALID_HANDLE_VALUE)
        return Failed(EBADF);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    DWORD put = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(size), &put, &at))
        return Failed(ErrnoOf(GetLastError()));
    return static_cast<ssize_t>(put);
}

ssize_t write(int fd, const void* data, size_t size)
{
    // _write returns an int, so one call takes at most 1 GiB. Asked for 0x50000000 bytes, it
    // writes no more than 0x40000000, and the caller must send the rest.
    const auto chunk = static_cast<unsigned>(size < 0x40000000u ? size : 0x40000000u);
    return _write(fd, data, chunk);
}

int link(const char* existing, const char* made)
{
    // CreateHardLinkA takes the new name first, the reverse of link. An existing `made` gives
    // EEXIST.
    return CreateHardLinkA(made, existing, nullptr) ? 0 : Failed(ErrnoOf(GetLastError()));
}

int ReplaceName(const char* existing, const char* made)
{
    return MoveFileExA(existing, made, MOVEFILE_REPLACE_EXISTING) ? 0
                                                                  : Failed(ErrnoOf(GetLastError()));
}

int mkostemp(char* pattern, int flags)
{
    const size_t length = std::strlen(pattern);
    // The length test comes first, so the pointer never falls before the start of a short pattern.
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0)
        return Failed(EINVAL);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long seed =
        GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = length - 6; i < length; ++i) {
            // The seed carries on from letter to letter and attempt to attempt, so a retry tries
            // another name.
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // The high bits are used because the low bits of such a generator repeat quickly. The
            // -1 leaves out the terminating zero.
            pattern[i] = letters[(seed >> 33) % (sizeof letters - 1)];
        }
        const int fd = _open(pattern, _O_RDWR | _O_CREAT | _O_EXCL | flags, _S_IREAD | _S_IWRITE);
        // Only a name already taken is worth another try; other errors go straight back with the
        // errno _open set.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return Failed(EEXIST);
}

std::string NativePath(const std::string& path)
{
    // A path starting with two slashes is left alone, as are relative and drive paths.
    if (path.size() < 2 || path[0] != '/' || path[1] == '/')
        return path;
    // Only wine's kernel32 has this; it answers on the process heap.
    using ToDos = WCHAR* (*)(const char*);
    const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (toDos == nullptr)
        return path;
    WCHAR* wide = toDos(path.c_str());
    if (wide == nullptr)
        return path;
    std::string out;
    // The size counts the terminating zero: "Z:\tmp\bus" gives 11, and the string is cut to 10
    // below. A size of 0 is a failure and 1 an empty name; both fall back to the given path.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
        out.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_ACP, 0, wide, -1, out.data(), size, nullptr, nullptr);
        out.resize(static_cast<size_t>(size - 1));
    }
    HeapFree(GetProcessHeap(), 0, wide);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out.empty() ? path : out;
}
