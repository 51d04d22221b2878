// The file formats of a recording. A format turns samples into text; the
// Recorder decides where the text goes, when it is flushed and when a new
// file begins, and every file it begins starts with Begin.
#pragma once

#include "Sample.h"
#include "Timescale.h"

#include <cstdint>
#include <memory>
#include <string>

namespace k7rec {

struct CaptureInfo {
    std::string program = "k7ctl";
    std::string version; // K7_VERSION unless the caller says otherwise
    std::string date;    // as $date writes it; empty takes the local time now
    std::string clock = "steady (CLOCK_MONOTONIC)";
    int64_t clockResolutionNs = 1;
    Timescale timescale; // VCD only
    // VCD for readers without vectors or comments between time stamps (Debian's
    // sigrok): each motor as two 1-bit wires, the failed state as a wire, and
    // no lost polls or restarts, which only comments could carry.
    bool plainVcd = false;
    int64_t rateHz = 1000; // the fixed-rate CSV's rows a second
};

enum class FormatKind { Vcd, EventCsv, RateCsv, Jsonl };

class Format {
public:
    virtual ~Format() = default;
    // The head of a file and the whole state of `first`.
    virtual std::string Begin(const Sample& first) = 0;
    // What changed since the last sample, and the marks this one carries.
    virtual std::string Add(const Sample& sample) = 0;
    // The tail of a file whose last look was at `lastNs`.
    virtual std::string End(int64_t lastNs) = 0;
};

std::unique_ptr<Format> MakeFormat(FormatKind kind, CaptureInfo info);

// The words of libk7 for a motor's state: off, forward, reverse, both.
const char* MotorWord(uint8_t state);

// The exact sigrok-cli input option that reads a fixed-rate CSV of `rateHz`.
std::string SigrokCsvInput(int64_t rateHz);

} // namespace k7rec
