// The unit of a VCD's times: 1, 10 or 100 of s, ms, us or ns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace k7rec {

struct Timescale {
    int64_t ns = 1000; // one tick of the file's clock, in nanoseconds

    std::string Text() const; // "1 us", as $timescale writes it
    static std::optional<Timescale> Parse(std::string_view text);
};

} // namespace k7rec
