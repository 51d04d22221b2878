// A VCD read back, enough to draw it: every wire's changes in nanoseconds
// and the spans our comments mark as the failed state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace k7rec {

struct Trace {
    std::string scope; // inputs, outputs, motors
    std::string name;  // in1, out8, motor2
    int width = 1;
    std::vector<std::pair<int64_t, uint32_t>> changes; // time in ns, value; the first at the start
};

struct Recording {
    int64_t timescaleNs = 1000;
    int64_t startNs = 0;
    int64_t endNs = 0; // the last time stamp
    std::vector<Trace> traces;
    std::vector<std::pair<int64_t, int64_t>> failedSpans; // from, to
    std::vector<int64_t> restarts;
    std::vector<int64_t> lostPolls;

    const Trace* Find(const std::string& name) const;
};

std::optional<Recording> ReadVcd(const std::string& text, std::string* error);
std::optional<Recording> ReadVcdFile(const std::string& path, std::string* error);

} // namespace k7rec
