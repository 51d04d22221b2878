// Reading the number in what the user typed into an entry box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace k7::rules {

// The number at the start of the text, with blanks, tabs and line feeds
// anywhere in it ignored; 0 when the text does not start with one. Numbers too
// large for a double come back infinite, so every range check refuses them.
double ReadNumber(const std::string& text);

} // namespace k7::rules

namespace k7::rules {

// A whole number written exactly: decimal with an optional minus sign, or
// hexadecimal after "0x". Nothing for anything else ("3x", "1e2", "", " 5")
// or a number beyond 64 bits, so a typo is never taken for a value.
std::optional<int64_t> ReadExactWhole(const std::string& text);

} // namespace k7::rules
