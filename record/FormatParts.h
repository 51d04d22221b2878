// What the formats share inside the library.
#pragma once

#include "Format.h"

#include <string>

namespace k7rec {

std::unique_ptr<Format> MakeVcdFormat(CaptureInfo info);
std::unique_ptr<Format> MakeTextFormat(FormatKind kind, CaptureInfo info);

// Seconds with nine decimals, exact to the nanosecond: 1.000250000, -0.500000000.
std::string Seconds(int64_t ns);

// A driver's text on one line, so that it cannot end a comment or a row early.
std::string OneLine(const std::string& text);

} // namespace k7rec
