// Bytes from a driver host that is broken, hostile or cut off mid-frame, and
// requests as the host reads them: every reader must turn any bytes into a
// message or a reason, never a crash, and what it accepts must encode back to
// exactly the bytes it came from, so nothing is read into a message that
// was not in the frame.
//
// The first byte picks the reader: 0 a reply frame (the next byte picks the
// call it answers), 1 a request payload, 2 the host's hello payload.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        Reply(rest);
        break;
    case 1:
        Request(rest);
        break;
    default:
        HostHello(rest);
    }
    return 0;
}
