#include "OwnerLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "k7/Error.h"

namespace k7 {

namespace {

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

// The same identity gives the same name in every program and every run.
std::string Fingerprint(const std::string& identity)
{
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
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error("libk7: cannot open the owner lock " + path_ + ": " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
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
    const std::string holder = program + " " + std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 ||
        write(fd, holder.data(), holder.size()) != static_cast<ssize_t>(holder.size())) {
        close(fd);
        throw Error("libk7: cannot name the holder in " + path_);
    }
    fd_ = fd;
}

void OwnerLock::Release()
{
    if (fd_ < 0)
        return;
    // The name goes first, so that no one reads it beside a free lock.
    [[maybe_unused]] const int emptied = ftruncate(fd_, 0);
    close(fd_);
    fd_ = -1;
}

KnownBytes OwnerLock::Known() const
{
    const std::string text = ReadAll(bytes_);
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
        std::ofstream file(aside, std::ios::trunc);
        file << text;
        if (!file)
            return;
    }
    std::rename(aside.c_str(), bytes_.c_str());
}

} // namespace k7
