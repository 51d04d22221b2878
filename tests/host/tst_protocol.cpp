// The words between program and driver host, without a process: every call
// crosses both ways with all its words, and bytes that are not a sound reply
// are refused with a reason, never read past their end.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "HostProtocol.h"
#include "HostServe.h"
#include "PlainCheck.h"

using namespace hostwire;

namespace {

// Answers each call with its own result, reports its in-arguments through the
// first out-cells' neighbours and doubles every out-cell it was given.
class Doubling final : public RlbDriver {
public:
    std::vector<int32_t> seen;
    int32_t InitializeRLB(int32_t a, int32_t b) override { return saw({a, b}, 1); }
    int32_t GetNumberOfDevices() override { return saw({}, 2); }
    int32_t GetDeviceInfo(int32_t i, int32_t& a, int32_t& b, int32_t& c, int32_t& d) override
    {
        return saw({i}, 3, {&a, &b, &c, &d});
    }
    int32_t GetAllDeviceInfo(int32_t i, int32_t& a, int32_t& b, int32_t& c, int32_t& d, int32_t& e,
                             int32_t& f, int32_t& g, int32_t& h) override
    {
        return saw({i}, 4, {&a, &b, &c, &d, &e, &f, &g, &h});
    }
    int32_t K7GetInput(int32_t address, int32_t& inputs) override
    {
        return saw({address}, 5, {&inputs});
    }
    int32_t K7SetOutput(int32_t a, int32_t v) override { return saw({a, v}, 6); }
    int32_t K7SetMotors(int32_t a, int32_t v) override { return saw({a, v}, 7); }
    int32_t SetDeviceAddress(int32_t s, int32_t a) override { return saw({s, a}, 8); }
    int32_t SetBaudRate(int32_t rate) override { return saw({rate}, 9); }
    int32_t ResetRLB() override { return saw({}, 10); }
    int32_t GetLastErrorText(ErrorTextBuffer& buffer) override
    {
        for (char& c : buffer)
            c = c == 'a' ? 'b' : c;
        return saw({}, 11);
    }
    int32_t CloseRLB() override { return saw({}, 12); }

private:
    int32_t saw(std::vector<int32_t> ins, int32_t result, std::vector<int32_t*> cells = {})
    {
        seen = std::move(ins);
        for (int32_t* c : cells)
            *c *= 2;
        return -result;
    }
};

struct RoundTrip {
    const char* name;
    Call call;
    std::vector<int32_t> ins;
    int outs;
};

const RoundTrip RoundTrips[] = {
    {"InitializeRLB", Call::InitializeRLB, {0, 1}, 0},
    {"GetNumberOfDevices", Call::GetNumberOfDevices, {}, 0},
    {"GetDeviceInfo", Call::GetDeviceInfo, {15}, 4},
    {"GetAllDeviceInfo", Call::GetAllDeviceInfo, {-3}, 8},
    {"K7GetInput", Call::K7GetInput, {14}, 1},
    {"K7SetOutput", Call::K7SetOutput, {2, 0xFB}, 0},
    {"K7SetMotors", Call::K7SetMotors, {2, -2147483647 - 1}, 0},
    {"SetDeviceAddress", Call::SetDeviceAddress, {417, 9}, 0},
    {"SetBaudRate", Call::SetBaudRate, {115200}, 0},
    {"ResetRLB", Call::ResetRLB, {}, 0},
    {"GetLastErrorText", Call::GetLastErrorText, {}, 0},
    {"CloseRLB", Call::CloseRLB, {}, 0},
};

// The driver interface, the C declarations and the wire agree on every function
// of the list: an in-argument is an int32_t on both sides, an out-cell an
// int32_t& here and an int32_t* in C, the error text the buffer here and a
// char* in C, and the wire carries one word of each.
template <typename Method, typename Pointer>
struct Agree;
template <typename... P, typename... A>
struct Agree<int32_t (RlbDriver::*)(P...), int32_t(RLB_CALL*)(A...)> {
    template <typename Here, typename InC>
    static constexpr bool
        SameWord = (std::is_same_v<Here, int32_t> && std::is_same_v<InC, int32_t>) ||
                   (std::is_same_v<Here, int32_t&> && std::is_same_v<InC, int32_t*>) ||
                   (std::is_same_v<Here, ErrorTextBuffer&> && std::is_same_v<InC, char*>);

    static constexpr bool With(Shape wire)
    {
        if constexpr (sizeof...(P) != sizeof...(A))
            return false;
        else
            return (SameWord<P, A> && ...) &&
                   wire.ins == (0 + ... + int(std::is_same_v<A, int32_t>)) &&
                   wire.outs == (0 + ... + int(std::is_same_v<A, int32_t*>)) &&
                   wire.text == (false || ... || std::is_same_v<A, char*>);
    }
};
#define AGREES(name, params, args)                                                                 \
    static_assert(Agree<decltype(&RlbDriver::name), name##_t>::With(                               \
                      rlb::Shapes[static_cast<size_t>(Call::name) - 1]),                           \
                  #name);
RLB_FUNCTIONS(AGREES)
#undef AGREES

std::span<const uint8_t> Payload(const std::vector<uint8_t>& frame)
{
    return std::span<const uint8_t>(frame).subspan(LengthSize);
}

std::vector<uint8_t> PayloadBytes(const std::vector<uint8_t>& frame)
{
    return {frame.begin() + LengthSize, frame.end()};
}

// A row for each function of the list, in its order, so a function added to
// the list is not left out of the round trip.
void RowsFollowTheList()
{
    plain::Case() = "rows in the order of the list of functions";
    PLAIN_CHECK(std::size(RoundTrips) == size_t(CallCount));
    for (size_t i = 0; i < std::size(RoundTrips); ++i) {
        plain::Case() = RoundTrips[i].name;
        PLAIN_CHECK(RoundTrips[i].call == static_cast<Call>(i + 1));
        PLAIN_CHECK(std::string(CallName(RoundTrips[i].call)) == RoundTrips[i].name);
    }
}

void EveryCallRoundTrips()
{
    for (const RoundTrip& row : RoundTrips) {
        plain::Case() = row.name;
        Message request;
        request.call = row.call;
        request.sequence = 0x80000000u + static_cast<uint32_t>(row.call);
        for (size_t i = 0; i < row.ins.size(); ++i)
            request.ins[i] = row.ins[i];
        for (int i = 0; i < MaxOuts; ++i)
            request.outs[i] = 1000 + i;
        request.text.fill('a');
        request.text.back() = '\0';

        const Decoded<Message> got = DecodeRequest(Payload(EncodeRequest(request)));
        if (!PLAIN_CHECK(got.value))
            continue;
        Doubling driver;
        const Message reply = Serve(driver, *got.value);
        PLAIN_CHECK(driver.seen == row.ins);

        const Decoded<Message> back = ReadReply(row.call, EncodeReply(reply));
        if (!PLAIN_CHECK(back.value))
            continue;
        PLAIN_CHECK(back.value->result == -static_cast<int32_t>(row.call));
        // The reply carries the number of the request it answers.
        PLAIN_CHECK(back.value->sequence == request.sequence);
        // Every out-cell of the call comes back as the driver left it; the
        // words of other calls' cells are not sent at all.
        for (int i = 0; i < MaxOuts; ++i)
            PLAIN_CHECK(back.value->outs[i] == (i < row.outs ? 2 * (1000 + i) : 0));
        const char expected = row.call == Call::GetLastErrorText ? 'b' : '\0';
        PLAIN_CHECK(back.value->text[0] == expected && back.value->text[510] == expected);
    }
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> v;
    for (int b : values)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

struct BadReply {
    const char* name;
    Call expected;
    std::vector<uint8_t> stream;
    const char* reason; // a part of the error text
};

std::vector<BadReply> BadReplies()
{
    Message input;
    input.call = Call::K7GetInput;
    const std::vector<uint8_t> good = EncodeReply(input);
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    longer[0] = static_cast<uint8_t>(longer[0] + 1);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    Message text;
    text.call = Call::GetLastErrorText;
    std::vector<uint8_t> shortText = EncodeReply(text);
    shortText.pop_back();
    shortText[0] = static_cast<uint8_t>(shortText[0] - 1);
    return {
        {"nothing", Call::K7GetInput, {}, "truncated"},
        {"half a length word", Call::K7GetInput, Bytes({9, 0}), "truncated"},
        {"empty frame", Call::K7GetInput, Bytes({0, 0, 0, 0}), "empty"},
        {"length far too large", Call::K7GetInput, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 5}), "oversized"},
        {"length one past the largest", Call::GetLastErrorText,
         Bytes({int(MaxPayload + 1) & 0xFF, int(MaxPayload + 1) >> 8, 0, 0}), "oversized"},
        {"text on a terminal", Call::K7GetInput, Bytes({'g', 'a', 'r', 'b', 'a', 'g', 'e'}),
         "oversized"},
        {"payload cut short", Call::K7GetInput, cut, "expected"},
        {"bytes after the frame", Call::K7GetInput, trailing, "expected"},
        {"reply to another call", Call::K7SetOutput, good, "another call"},
        {"reply one byte too long", Call::K7GetInput, longer, "expected"},
        {"error text one byte short", Call::GetLastErrorText, shortText, "expected"},
        {"unknown call number", Call::K7GetInput, Bytes({5, 0, 0, 0, 99, 0, 0, 0, 0}),
         "another call"},
    };
}

void BadRepliesAreRefused()
{
    for (const BadReply& row : BadReplies()) {
        plain::Case() = row.name;
        const Decoded<Message> got = ReadReply(row.expected, row.stream);
        PLAIN_CHECK(!got.value);
        PLAIN_CHECK(got.error.find(row.reason) != std::string::npos);
    }
}

void HellosCarryTheVersion()
{
    plain::Case() = "client hello of another version";
    const Decoded<Hello> client =
        DecodeClientHello(Payload(EncodeClientHello({Magic, 7, true, {}})));
    PLAIN_CHECK(client.value && client.value->version == 7);

    plain::Case() = "host hello saying why the library is not loaded";
    const Decoded<Hello> refused =
        DecodeHostHello(Payload(EncodeHostHello({Magic, Version, false, "lacks CloseRLB"})));
    PLAIN_CHECK(refused.value && !refused.value->ready && refused.value->text == "lacks CloseRLB");

    plain::Case() = "host hello of another version, in a shape this side does not know";
    std::vector<uint8_t> future = EncodeClientHello({Magic, 2, true, {}});
    future.insert(future.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const Decoded<Hello> newer =
        DecodeHostHello(std::span<const uint8_t>(future).subspan(LengthSize));
    PLAIN_CHECK(newer.value && newer.value->version == 2);

    plain::Case() = "not a hello at all";
    const std::vector<uint8_t> other = Bytes({'R', 'L', 'B', 'X', 1, 0, 0, 0});
    PLAIN_CHECK(!DecodeClientHello(other).value);
    PLAIN_CHECK(!DecodeHostHello(other).value);

    plain::Case() = "host hello with an overlong text";
    const std::vector<uint8_t> frame = EncodeHostHello({Magic, Version, false, "x"});
    std::vector<uint8_t> overlong(frame.begin() + LengthSize, frame.end());
    overlong.resize(overlong.size() + RlbErrorTextSize, 'x');
    PLAIN_CHECK(!DecodeHostHello(overlong).value);
}

// Frames read off a stream that `reads` cut into pieces, as an inbox hands
// them out; a piece is at most `piece` bytes, as a read takes what has come.
struct Gathered {
    std::vector<std::vector<uint8_t>> payloads;
    std::string error;    // why the bytes stopped making frames
    bool between = false; // the stream ended between frames
    bool roomEach = true; // every read had room for a byte
};

Gathered Gather(const std::vector<uint8_t>& stream, size_t piece)
{
    Gathered g;
    Inbox inbox;
    size_t at = 0;
    for (;;) {
        const Inbox::Taken taken = inbox.Take();
        if (taken.state == Inbox::State::Whole) {
            g.payloads.emplace_back(taken.payload.begin(), taken.payload.end());
            continue;
        }
        if (taken.state == Inbox::State::Bad) {
            g.error = taken.error;
            return g;
        }
        if (at == stream.size())
            break;
        const std::span<uint8_t> space = inbox.Space();
        g.roomEach = g.roomEach && !space.empty();
        const size_t n = std::min({piece, space.size(), stream.size() - at});
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, space.begin());
        inbox.Filled(n);
        at += n;
    }
    g.between = inbox.Empty();
    return g;
}

// Whatever pieces the stream comes in, the inbox hands out the frames it
// holds, whole and in order, keeps what follows a frame for the next, and
// tells a stream cut inside a frame from one that ends between frames.
void InboxGathersFrames()
{
    Message input;
    input.call = Call::K7GetInput;
    input.sequence = 7;
    Message text;
    text.call = Call::GetLastErrorText;
    text.sequence = 8;
    text.text.fill('t');
    const std::vector<std::vector<uint8_t>> frames{EncodeReply(input), EncodeReply(text),
                                                   EncodeHostHello({Magic, Version, true, "x"}),
                                                   EncodeReply(input)};
    std::vector<uint8_t> stream;
    for (const auto& f : frames)
        stream.insert(stream.end(), f.begin(), f.end());

    for (const size_t piece : {size_t{1}, size_t{3}, size_t{5}, size_t{17}, size_t{64},
                               MaxFrame - 1, MaxFrame, stream.size()}) {
        plain::Case() = "pieces of " + std::to_string(piece) + " bytes";
        const Gathered g = Gather(stream, piece);
        PLAIN_CHECK(g.error.empty() && g.between && g.roomEach);
        PLAIN_CHECK(g.payloads.size() == frames.size());
        for (size_t i = 0; i < std::min(g.payloads.size(), frames.size()); ++i)
            PLAIN_CHECK(g.payloads[i] == PayloadBytes(frames[i]));
    }

    // Where each frame ends in the stream.
    std::vector<size_t> ends;
    for (const auto& f : frames)
        ends.push_back((ends.empty() ? 0 : ends.back()) + f.size());
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        plain::Case() = "stream cut after " + std::to_string(cut) + " bytes";
        const std::vector<uint8_t> part(stream.begin(),
                                        stream.begin() + static_cast<std::ptrdiff_t>(cut));
        const Gathered g = Gather(part, 64);
        const auto whole =
            static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
        const bool between = std::find(ends.begin(), ends.end(), cut) != ends.end();
        if (!PLAIN_CHECK(g.error.empty() && g.payloads.size() == whole && g.between == between))
            break;
    }

    plain::Case() = "bytes that are no frame, after a good one";
    std::vector<uint8_t> garbage = frames[0];
    for (const char c : std::string("garbage!"))
        garbage.push_back(static_cast<uint8_t>(c));
    const Gathered bad = Gather(garbage, 64);
    PLAIN_CHECK(bad.payloads.size() == 1);
    PLAIN_CHECK_HOLDS(bad.error, "oversized");

    plain::Case() = "an empty frame";
    PLAIN_CHECK_HOLDS(Gather(Bytes({0, 0, 0, 0, 1}), 64).error, "empty");
}

} // namespace

int main()
{
    RowsFollowTheList();
    EveryCallRoundTrips();
    BadRepliesAreRefused();
    HellosCarryTheVersion();
    InboxGathersFrames();
    return plain::Finish();
}
