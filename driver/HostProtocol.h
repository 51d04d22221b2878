// The words that pass between a program and the driver host (rlbhost) over
// the host's standard input and output.
//
// Every message is a frame: a 32-bit length, then that many bytes. The program
// opens with a hello (magic number and protocol version), the host answers
// with its own hello saying whether it loaded the library. After that each
// driver call is one request and one reply. A request carries the call, a
// sequence number, its in-arguments and the present contents of its
// out-cells (a driver that leaves a cell alone leaves the caller's value in
// it, as in-process); a reply carries the call, the request's sequence
// number, the result and every out-cell, so an answer to an earlier request
// is never taken for the answer to this one. All integers are
// little-endian. Nothing here does input or output, so a reader can be fed any
// bytes at all.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "RlbDriver.h"
#include "RlbFunctions.h"

namespace hostwire {

inline constexpr uint32_t Magic = 0x48424C52; // "RLBH" in the stream
// 2: every request carries a sequence number that its reply echoes.
inline constexpr uint32_t Version = 2;

// The calls in the order of the list of driver functions, numbered from 1.
enum class Call : uint8_t {
#define RLB_CALL_NUMBER(name, params, args) name = 1 + static_cast<uint8_t>(rlb::Function::name),
    RLB_FUNCTIONS(RLB_CALL_NUMBER)
#undef RLB_CALL_NUMBER
};
inline constexpr int CallCount = rlb::FunctionCount;

using Shape = rlb::Shape;
std::optional<Shape> ShapeOf(uint8_t call);
const char* CallName(Call call);

inline constexpr int MaxIns = std::ranges::max(rlb::Shapes, {}, &Shape::ins).ins;
inline constexpr int MaxOuts = std::ranges::max(rlb::Shapes, {}, &Shape::outs).outs;
// The longest payload either side sends: a GetLastErrorText request or reply.
inline constexpr uint32_t MaxPayload = 1 + 4 + 4 + MaxOuts * 4 + RlbErrorTextSize;
inline constexpr size_t LengthSize = 4;
// The largest frame either side sends, length word included.
inline constexpr size_t MaxFrame = LengthSize + MaxPayload;
using Frame = std::array<uint8_t, MaxFrame>;

struct Message {
    Call call = Call::InitializeRLB;
    uint32_t sequence = 0; // the request's, echoed by its reply
    int32_t result = 0;    // replies only
    std::array<int32_t, MaxIns> ins{};
    std::array<int32_t, MaxOuts> outs{};
    ErrorTextBuffer text{};
};

// The words of a message that carry a call's parameters, handed to `use` in
// the parameter order of Signature (from rlb::signature): an in-argument, an
// out-cell or the error text, each in the place the wire gives it.
template <typename Signature>
struct Words;
template <typename... P>
struct Words<int32_t(P...)> {
    template <typename Use>
    static decltype(auto) Apply(Message& message, Use&& use)
    {
        return ApplyAt(message, use, std::index_sequence_for<P...>{});
    }

private:
    static constexpr std::array<bool, sizeof...(P)> ins{std::is_same_v<P, rlb::In>...};
    static constexpr std::array<bool, sizeof...(P)> outs{std::is_same_v<P, rlb::Out>...};

    // How many parameters before the I-th are of the same kind as it.
    template <size_t I>
    static constexpr int Rank()
    {
        int rank = 0;
        for (size_t j = 0; j < I; ++j)
            rank += ins[j] == ins[I] && outs[j] == outs[I];
        return rank;
    }

    template <size_t I>
    static auto& Word(Message& message)
    {
        if constexpr (ins[I])
            return message.ins[Rank<I>()];
        else if constexpr (outs[I])
            return message.outs[Rank<I>()];
        else
            return message.text;
    }

    template <typename Use, size_t... I>
    static decltype(auto) ApplyAt(Message& message, Use& use, std::index_sequence<I...>)
    {
        return use(Word<I>(message)...);
    }
};

struct Hello {
    uint32_t magic = Magic;
    uint32_t version = Version;
    bool ready = true; // host only: the library is loaded and bound
    std::string text;  // host only: why it is not ready (at most RlbErrorTextSize bytes)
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
// The same into a buffer of the caller's, so a call allocates nothing; the
// frame is the returned leading part of `into`.
std::span<const uint8_t> EncodeRequest(const Message& request, Frame& into);
std::span<const uint8_t> EncodeReply(const Message& reply, Frame& into);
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

// Gathers the bytes of a stream into frames, so a reader takes whatever the
// channel holds in one read instead of a read for the length word and
// another for the payload. The reader reads into Space() and says with
// Filled how much came; Take then hands out the next whole frame. Bytes past
// a frame stay for the next Take, so a reply that arrives with the start of
// another loses nothing and is read in its turn.
class Inbox {
public:
    enum class State { More, Whole, Bad };
    struct Taken {
        State state = State::More;
        std::span<const uint8_t> payload; // a Whole frame's; valid until the next Space()
        std::string error;                // why the bytes are Bad
    };

    // Room for the next read, never empty while Take says More.
    std::span<uint8_t> Space();
    void Filled(size_t count);
    Taken Take();
    // No byte held: a stream that ends now ends between frames.
    bool Empty() const { return begin_ == end_; }

private:
    Frame bytes_{};
    size_t begin_ = 0; // of the first byte not yet taken
    size_t end_ = 0;   // of the last byte filled, plus one
};

} // namespace hostwire
