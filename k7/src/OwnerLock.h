// One controller per K7 on this machine: an advisory lock on a file named for
// the K7 (its driver or bus file and its serial) under the user's runtime
// folder, which the kernel lets go when the holder dies. Beside it lie the
// bytes last written to that K7, since the K7 cannot report them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace k7 {

struct KnownBytes {
    std::optional<uint8_t> outputs;
    std::optional<uint8_t> motors;
};

// The bus a lock stands for: the driver library, and the simulated bus's file
// where one is named, since one simulator library serves many bus files.
std::string BusIdentity(const std::string& driverPath);

class OwnerLock {
public:
    // `identity` tells one bus from another: the driver library and, for the
    // simulated bus, its file.
    OwnerLock(const std::string& identity, int32_t serial);
    ~OwnerLock();
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

    // Takes the lock and names this program as its holder; HeldError naming
    // the holder when another has it.
    void Take(const std::string& program);
    void Release();
    bool held() const { return fd_ >= 0; }

    // Readers may look without the lock; only the holder writes.
    KnownBytes Known() const;
    void Remember(const KnownBytes& known) const;

    const std::string& path() const { return path_; }
    const std::string& bytesPath() const { return bytes_; }

private:
    std::string path_;  // the lock, holding "program pid"
    std::string bytes_; // the bytes last written
    int fd_ = -1;
};

} // namespace k7
