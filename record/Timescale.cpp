/*
 * Converts a VCD time unit between nanoseconds and text by trying the twelve products of 1, 10 or
 * 100 with s, ms, us and ns.
 */
#include "Timescale.h"

#include <array>
#include <cctype>
#include <utility>

namespace k7rec {

namespace {
constexpr std::array<std::pair<const char*, int64_t>, 4> Units = {
    {{"s", 1'000'000'000}, {"ms", 1'000'000}, {"us", 1'000}, {"ns", 1}}};
}

std::string Timescale::Text() const
{
    for (const auto& [name, size] : Units)
        for (int64_t factor : {100, 10, 1})
            if (ns == factor * size)
                return std::to_string(factor) + " " + name;
    // A size outside the twelve, such as 2500, is still written, but Parse would not read it back.
    return std::to_string(ns) + " ns";
}

std::optional<Timescale> Timescale::Parse(std::string_view text)
{
    // Blanks are dropped wherever they stand, so "10 us" and "10us" match alike.
    std::string compact;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    for (const auto& [name, size] : Units)
        for (int64_t factor : {1, 10, 100})
            if (compact == std::to_string(factor) + name)
                return Timescale{factor * size};
    return std::nullopt;
}

} // namespace k7rec
