// One look at the K7's lines, as the recorder takes it: the whole state at a
// moment of the capture, plus what happened to the K7 since the last look.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace k7rec {

constexpr int InputLines = 8;
constexpr int OutputLines = 8;
constexpr int Motors = 2;

struct Sample {
    int64_t timeNs = 0;                   // since the capture began; negative before a trigger
    uint8_t inputs = 0;                   // bit n-1 is line n
    uint8_t outputs = 0;                  // bit n-1 is line n
    std::array<uint8_t, Motors> motors{}; // 0 off, 1 forward, 2 reverse, 3 both
    bool failed = false;
    bool lostPoll = false; // a poll before this one brought nothing back
    bool restart = false;  // the K7 was found again and is served
    std::string failure;   // the driver's text, when it failed at this look
};

inline bool Line(uint8_t word, int line)
{
    return (word >> (line - 1)) & 1;
}

} // namespace k7rec
