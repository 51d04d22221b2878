// Modbus TCP framing: the 7-byte header before each request and answer
// (transaction id, protocol id, length, unit id). A connection's bytes are cut
// into frames here, the header judged before the rest of a frame is awaited,
// so a frame that cannot be Modbus closes the connection at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace modbus {

inline constexpr size_t HeaderSize = 7;
inline constexpr size_t MaxPdu = 253; // function code and data
inline constexpr size_t MaxFrame = HeaderSize + MaxPdu;

struct Frame {
    uint16_t transaction = 0;
    uint8_t unit = 0;
    std::vector<uint8_t> pdu; // function code first; never empty
};

struct Cut {
    enum Kind {
        Whole,    // `frame` holds the first frame, `used` bytes long
        NeedMore, // the bytes so far begin a frame that may still be sound
        Bad,      // no Modbus frame starts here: `reason` says why
    };
    Kind kind = NeedMore;
    size_t used = 0;
    Frame frame;
    std::string reason;
};

// The first frame of a connection's unread bytes.
Cut CutFrame(std::span<const uint8_t> bytes);

// A frame around a PDU, as an answer goes out.
std::vector<uint8_t> EncodeFrame(uint16_t transaction, uint8_t unit, std::span<const uint8_t> pdu);

} // namespace modbus
