// k7ctl's part in the one-controller rule: a command that writes holds the
// K7's owner lock while it runs, and the bytes it wrote are left beside the
// lock for the next controller, since the K7 cannot report them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Outcome.h"

namespace ctl {

struct Bytes {
    std::optional<uint8_t> outputs;
    std::optional<uint8_t> motors;
};

class Owner {
public:
    explicit Owner(int32_t serial);
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // ExitHeld, naming the holder, when another program controls the K7.
    Outcome Take();
    // What the last controller wrote; readers may look without the lock.
    Bytes Known() const;
    void Remember(const Bytes& bytes) const;

private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
};

} // namespace ctl
