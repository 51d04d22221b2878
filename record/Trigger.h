// What starts a capture, in the logic analyzers' letters: in3=r,in5=1 fires
// on the look where input 3 rose while input 5 is on. 0 and 1 are levels;
// r, f and e a rising, a falling and either edge since the look before.
#pragma once

#include "Sample.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k7rec {

class Trigger {
public:
    struct Condition {
        int line;    // 1-8
        char letter; // 0 1 r f e
    };

    static std::optional<Trigger> Parse(std::string_view text, std::string* error);
    bool Fires(uint8_t before, uint8_t now) const;
    const std::vector<Condition>& Conditions() const { return conditions_; }

private:
    std::vector<Condition> conditions_;
};

struct CaptureOptions {
    std::optional<Trigger> trigger;
    int preTriggerPercent = 0; // of the capture's length, kept in a ring before the trigger
    bool waitTrigger = false;  // hand on nothing from before the trigger
    uint64_t count = 0;        // looks in the capture; 0 with no duration: no end
    int64_t durationNs = 0;    // how long the capture runs
};

// Turns the looks of a poll loop into the looks of a capture: held back until
// the trigger, with times from the trigger on, and ended by count or duration.
class Capture {
public:
    explicit Capture(CaptureOptions options);

    // Takes one look (time since the poll loop began) and appends to `out`
    // what the capture hands on, with time 0 at the trigger.
    void Add(const Sample& sample, std::vector<Sample>& out);
    bool Done() const { return done_; }
    bool Triggered() const { return triggered_; }

private:
    void Emit(Sample sample, std::vector<Sample>& out);
    void KeepBeforeTrigger(const Sample& sample);

    CaptureOptions options_;
    uint64_t preCount_ = 0;
    int64_t preNs_ = 0;
    std::deque<Sample> ring_;
    std::optional<uint8_t> lastInputs_;
    bool triggered_ = false;
    bool done_ = false;
    int64_t originNs_ = 0;
    uint64_t emitted_ = 0;
};

} // namespace k7rec
