// The words that pass between a program and the driver host (rlbhost) over
// the host's standard input and output.
//
// Every message is a frame: a 32-bit length, then that many bytes. The program
// opens with a hello (magic number and protocol version), the host answers
// with its own hello saying whether it loaded the library. After that each
// driver call is one request and one reply. A request carries the call, its
// in-arguments and the present contents of its out-cells (a driver that leaves
// a cell alone leaves the caller's value in it, as in-process); a reply
// carries the call, the result and every out-cell. All integers are
// little-endian. Nothing here does input or output, so a reader can be fed any
// bytes at all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "RlbDriver.h"

namespace hostwire {

inline constexpr uint32_t Magic = 0x48424C52; // "RLBH" in the stream
inline constexpr uint32_t Version = 1;

enum class Call : uint8_t {
    InitializeRLB = 1,
    GetNumberOfDevices,
    GetDeviceInfo,
    GetAllDeviceInfo,
    K7GetInput,
    K7SetOutput,
    K7SetMotors,
    SetDeviceAddress,
    SetBaudRate,
    ResetRLB,
    GetLastErrorText,
    CloseRLB,
};
inline constexpr int CallCount = 12;

// How many in-arguments and out-cells a call has, and whether it fills the
// error-text buffer.
struct Shape {
    int ins = 0;
    int outs = 0;
    bool text = false;
};
std::optional<Shape> ShapeOf(uint8_t call);
const char* CallName(Call call);

inline constexpr int MaxIns = 2;
inline constexpr int MaxOuts = 8;
// The longest payload either side sends: a GetLastErrorText request or reply.
inline constexpr uint32_t MaxPayload = 1 + 4 + MaxOuts * 4 + RlbErrorTextSize;
inline constexpr size_t LengthSize = 4;

struct Message {
    Call call = Call::InitializeRLB;
    int32_t result = 0; // replies only
    std::array<int32_t, MaxIns> ins{};
    std::array<int32_t, MaxOuts> outs{};
    ErrorTextBuffer text{};
};

struct Hello {
    uint32_t magic = Magic;
    uint32_t version = Version;
    bool ready = true;  // host only: the library is loaded and bound
    std::string text;   // host only: why it is not ready (at most RlbErrorTextSize bytes)
};

// A decoded message, or what was wrong with the bytes.
template <typename T>
struct Decoded {
    std::optional<T> value;
    std::string error;
};

// Whole frames, length word included.
std::vector<uint8_t> EncodeRequest(const Message& request);
std::vector<uint8_t> EncodeReply(const Message& reply);
std::vector<uint8_t> EncodeClientHello(const Hello& hello);
std::vector<uint8_t> EncodeHostHello(const Hello& hello);

// The payload length a frame announces; an error for an empty or oversized frame,
// so a reader never waits for, or allocates, more than MaxPayload bytes.
Decoded<uint32_t> DecodeLength(std::span<const uint8_t, LengthSize> word);

// Payloads, without the length word.
Decoded<Message> DecodeRequest(std::span<const uint8_t> payload);
Decoded<Message> DecodeReply(Call expected, std::span<const uint8_t> payload);
Decoded<Hello> DecodeClientHello(std::span<const uint8_t> payload);
Decoded<Hello> DecodeHostHello(std::span<const uint8_t> payload);

// One whole reply frame from a byte stream that holds exactly it.
Decoded<Message> ReadReply(Call expected, std::span<const uint8_t> stream);

} // namespace hostwire
