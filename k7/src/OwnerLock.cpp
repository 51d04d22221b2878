/*
 * Keeps a second program from controlling the same K7 by holding a lock on a file whose name is
 * made from the serial and a hash of the bus identity. Take() opens and locks the file, then
 * writes the program name and PID into it, so that a program that fails to lock can read who holds
 * it. The open descriptor carries the lock and stays in fd_ until Release() or the destructor
 * closes it. Known() and Remember() use a second file beside it and do not check the lock
 * themselves.
 */
#include "OwnerLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "k7/Error.h"

namespace k7 {

namespace {

#if defined(_WIN32)
// The user's own local application data, where every program of this user
// on this machine looks; the lock is a byte range far past the holder's name,
// so that others can read the name while it is held.
std::string Folder()
{
    const char* local = std::getenv("LOCALAPPDATA");
    const std::filesystem::path base =
        std::filesystem::path(local != nullptr && *local != '\0'
                                  ? std::string(local)
                                  : std::filesystem::temp_directory_path().string()) /
        "k7";
    std::error_code error;
    std::filesystem::create_directories(base, error);
    if (error)
        throw Error("libk7: cannot make the owner folder " + base.string() + ": " +
                    error.message());
    return base.string();
}

// Tries to take the lock rather than testing it, and returns at once when another handle has it.
// The byte locked lies at offset 4 GiB, as OffsetHigh counts units of 2^32.
bool LockHeld(int fd)
{
    OVERLAPPED beyond{};
    beyond.OffsetHigh = 1;
    return LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                      LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond) != 0;
}

int OpenLock(const std::string& path)
{
    return _open(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int64_t ThisProcess()
{
    return _getpid();
}

bool Truncate(int fd)
{
    return _chsize(fd, 0) == 0;
}

bool WriteAll(int fd, const std::string& text)
{
    return _write(fd, text.data(), static_cast<unsigned>(text.size())) ==
           static_cast<int>(text.size());
}

void CloseLock(int fd)
{
    _close(fd);
}

bool Replace(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
std::string Folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime != nullptr && *runtime == '/'
                           ? std::string(runtime) + "/k7"
                           : "/tmp/k7-" + std::to_string(getuid());
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("libk7: cannot make the owner folder " + base + ": " + std::strerror(errno));
    return base;
}

bool LockHeld(int fd)
{
    // The flock belongs to this open file, so it fails even against a separate open of the file in
    // the same process.
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

int OpenLock(const std::string& path)
{
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

int64_t ThisProcess()
{
    return getpid();
}

bool Truncate(int fd)
{
    return ftruncate(fd, 0) == 0;
}

bool WriteAll(int fd, const std::string& text)
{
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void CloseLock(int fd)
{
    close(fd);
}

bool Replace(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}
#endif

// The same identity gives the same name in every program and every run.
std::string Fingerprint(const std::string& identity)
{
    // 64-bit FNV-1a depends on the bytes alone, while std::hash may differ between programs. The
    // result is padded to 16 hex digits, which with the closing zero fill the 17 characters.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : identity) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Reads the number after "key=" in decimal, or in hex or octal by its prefix, and gives nothing
// where the key or the digits are missing or the value is no byte: "outputs=254" gives 254,
// "outputs=300" nothing.
std::optional<uint8_t> ByteAfter(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + at + key.size() + 1, &end, 0);
    if (end == text.c_str() + at + key.size() + 1 || value < 0 || value > 255)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

// One file reached by two spellings (a link, "..", a relative name) is one bus.
std::string Canonical(const std::string& path)
{
    std::error_code error;
    // weakly_canonical also accepts a path whose last parts do not exist yet; on an error the
    // spelling given is used as it stands.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

} // namespace

std::string BusIdentity(const std::string& driverPath)
{
    const char* bus = std::getenv("RLBSIM_BUS");
    const std::string driver = Canonical(driverPath);
    return bus != nullptr && *bus != '\0' ? driver + "|" + Canonical(bus) : driver;
}

OwnerLock::OwnerLock(const std::string& identity, int32_t serial)
{
    const std::string stem =
        Folder() + "/k7-" + std::to_string(serial) + "-" + Fingerprint(identity);
    path_ = stem + ".lock";
    bytes_ = stem + ".bytes";
}

OwnerLock::~OwnerLock()
{
    Release();
}

void OwnerLock::Take(const std::string& program)
{
    const int fd = OpenLock(path_);
    if (fd < 0)
        throw Error("libk7: cannot open the owner lock " + path_ + ": " + std::strerror(errno));
    if (!LockHeld(fd)) {
        CloseLock(fd);
        // The file can be empty in the moment between the holder's lock and its write, which gives
        // "another program" and PID 0, left out of the message.
        std::istringstream holder(ReadAll(path_));
        std::string name;
        int64_t pid = 0;
        holder >> name >> pid;
        if (name.empty())
            name = "another program";
        throw HeldError(name, pid,
                        "the K7 is controlled by " + name +
                            (pid > 0 ? " (PID " + std::to_string(pid) + ")" : std::string()));
    }
    const std::string holder = program + " " + std::to_string(ThisProcess()) + "\n";
    // A holder that died left its name behind, and a shorter one written over it would keep the
    // old tail, so the file is emptied first.
    if (!Truncate(fd) || !WriteAll(fd, holder)) {
        CloseLock(fd);
        throw Error("libk7: cannot name the holder in " + path_);
    }
    // Set last, so held() stays false after a failed first Take().
    fd_ = fd;
}

void OwnerLock::Release()
{
    if (fd_ < 0)
        return;
    // The name goes first, so that no one reads it beside a free lock.
    [[maybe_unused]] const bool emptied = Truncate(fd_);
    // Closing drops the lock. The file stays, as removing it could leave two programs holding
    // locks on different files of the same name.
    CloseLock(fd_);
    fd_ = -1;
}

KnownBytes OwnerLock::Known() const
{
    const std::string text = ReadAll(bytes_);
    // A missing file reads as empty text, so both bytes come back unset.
    return {ByteAfter(text, "outputs"), ByteAfter(text, "motors")};
}

void OwnerLock::Remember(const KnownBytes& known) const
{
    std::string text;
    if (known.outputs)
        text += "outputs=" + std::to_string(*known.outputs) + "\n";
    if (known.motors)
        text += "motors=" + std::to_string(*known.motors) + "\n";
    // Written aside and renamed, so a reader sees the old bytes or the new.
    const std::string aside = bytes_ + ".new";
    {
        // The inner scope closes the stream, and so flushes it, before the rename.
        std::ofstream file(aside, std::ios::trunc);
        file << text;
        if (!file)
            return;
    }
    Replace(aside, bytes_);
}

} // namespace k7
