// Bytes from a driver host that is broken, hostile or cut off mid-frame, and
// requests as the host reads them: every reader must turn any bytes into a
// message or a reason, never a crash, and what it accepts must encode back to
// exactly the bytes it came from, so nothing is read into a message that
// was not in the frame.
//
// The first byte picks the reader: 0 a reply frame (the next byte picks the
// call it answers), 1 a request payload, 2 the host's hello payload, 3 a
// stream of frames gathered by an inbox (the next byte picks the size of the
// pieces the stream comes in, as reads take it).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "HostProtocol.h"

namespace {

using namespace hostwire;

[[noreturn]] void Finding(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A frame as encoded, without its length word.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& frame)
{
    return {frame.begin() + LengthSize, frame.end()};
}

template <typename T>
void CheckRefusal(const Decoded<T>& decoded)
{
    if (!decoded.value && decoded.error.empty())
        Finding("refused without a reason");
}

void Reply(std::span<const uint8_t> data)
{
    if (data.empty())
        return;
    const auto expected = static_cast<Call>(1 + data[0] % CallCount);
    const std::span<const uint8_t> stream = data.subspan(1);
    const Decoded<Message> reply = ReadReply(expected, stream);
    CheckRefusal(reply);
    if (!reply.value)
        return;
    if (reply.value->call != expected)
        Finding("a reply to another call accepted");
    if (EncodeReply(*reply.value) != std::vector<uint8_t>(stream.begin(), stream.end()))
        Finding("an accepted reply does not encode back to its frame");
}

void Request(std::span<const uint8_t> payload)
{
    const Decoded<Message> request = DecodeRequest(payload);
    CheckRefusal(request);
    if (request.value && Payload(EncodeRequest(*request.value)) !=
                             std::vector<uint8_t>(payload.begin(), payload.end()))
        Finding("an accepted request does not encode back to its payload");
}

void HostHello(std::span<const uint8_t> payload)
{
    const Decoded<Hello> hello = DecodeHostHello(payload);
    CheckRefusal(hello);
    if (!hello.value)
        return;
    if (hello.value->magic != Magic)
        Finding("a hello with a foreign magic number accepted");
    if (hello.value->text.size() > RlbErrorTextSize)
        Finding("a hello text longer than the driver's text buffer");
    // Another version's hello is read no further than its version.
    if (hello.value->version == Version && Payload(EncodeHostHello(*hello.value)) !=
                                               std::vector<uint8_t>(payload.begin(), payload.end()))
        Finding("an accepted hello does not encode back to its payload");
}

// Every frame the inbox hands out is the next frame of the stream, whole, as
// its length word marks it; it refuses only a length word that is unsound,
// never runs out of room while a frame waits for more, and holds nothing
// once every byte has been taken.
void Stream(std::span<const uint8_t> data)
{
    if (data.empty())
        return;
    const size_t piece = 1 + size_t{data[0]} * 3;
    const std::span<const uint8_t> stream = data.subspan(1);
    Inbox inbox;
    size_t fed = 0, taken = 0;
    for (;;) {
        const Inbox::Taken next = inbox.Take();
        if (next.state != Inbox::State::More && fed - taken < LengthSize)
            Finding("a frame or a refusal without a length word");
        if (next.state == Inbox::State::Whole) {
            const Decoded<uint32_t> length =
                DecodeLength(stream.subspan(taken).first<LengthSize>());
            const std::span<const uint8_t> expected =
                stream.subspan(taken + LengthSize)
                    .first(std::min<size_t>(length.value.value_or(0),
                                            stream.size() - taken - LengthSize));
            if (!length.value || *length.value != next.payload.size() ||
                !std::ranges::equal(next.payload, expected))
                Finding("a frame handed out that is not the next one of the stream");
            taken += LengthSize + next.payload.size();
            if (taken > fed)
                Finding("a frame handed out before all of it came");
            continue;
        }
        if (next.state == Inbox::State::Bad) {
            CheckRefusal(Decoded<int>{std::nullopt, next.error});
            if (DecodeLength(stream.subspan(taken).first<LengthSize>()).value)
                Finding("a sound length word refused");
            return;
        }
        if (fed == stream.size())
            break;
        const std::span<uint8_t> space = inbox.Space();
        if (space.empty())
            Finding("no room while a frame waits for more");
        const size_t n = std::min({piece, space.size(), stream.size() - fed});
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(fed), n, space.begin());
        inbox.Filled(n);
        fed += n;
    }
    if (inbox.Empty() != (taken == fed))
        Finding("bytes held that are not a frame's, or none held of a frame begun");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        Reply(rest);
        break;
    case 1:
        Request(rest);
        break;
    case 2:
        HostHello(rest);
        break;
    default:
        Stream(rest);
    }
    return 0;
}
