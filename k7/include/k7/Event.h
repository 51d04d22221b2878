// What happened to a K7, in the order it happened: every value is plain data
// read in batches from the device's queue.
#pragma once

#include <cstdint>
#include <string>

namespace k7 {

// A reader has OutputsWritten and MotorsWritten at its first poll after the
// controlling program recorded its write beside the owner lock.
enum class EventKind : uint8_t {
    Input,          // `line` changed to `on`, seen by a poll
    OutputsWritten, // `value` is the raw output byte now on the K7
    MotorsWritten,  // `value` is the raw motor byte now on the K7
    PulseEnded,     // output `line` was put back; `value` is the output byte
    Failed,         // a driver call failed: `call`, `code`, `text`
    Restarted,      // discovery ran again and the K7 is served
    Polled,         // a poll read the inputs (`value`), changed or not; see AnnouncePolls
};

struct Event {
    EventKind kind = EventKind::Input;
    uint64_t timestampNs = 0;  // steady clock, when the poll or the call saw it
    uint64_t sequence = 0;     // 1, 2, ... over every event of this device
    uint64_t lineSequence = 0; // 1, 2, ... over the events of this line (0 without a line)
    int line = 0;              // 1-8 for Input and PulseEnded, else 0
    bool on = false;           // Input: the line's new state
    uint8_t value = 0;
    std::string call;
    int32_t code = 0;
    std::string text;
};

} // namespace k7
