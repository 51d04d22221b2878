/*
 * Turns hellos, requests and replies into length-prefixed frames and back, checking sizes and
 * values on the way in. Encoders run a Writer over a fixed buffer and fill in the length last;
 * decoders run a Reader over a payload and return either a value or a description of what was
 * wrong. The Shape of a call fixes the size and layout of its request and reply, so both
 * directions must walk the fields in the same order. Inbox cuts a byte stream into payloads for
 * the decoders.
 */
#include "HostProtocol.h"

#include <algorithm>

namespace hostwire {

namespace {

// Writes a frame into a buffer the size of the largest; no message is
// larger, and a hello's text is cut to fit.
class Writer {
public:
    explicit Writer(Frame& bytes) : bytes_(bytes) {}
    void u8(uint8_t v) { bytes_[size_++] = v; }
    void u32(uint32_t v)
    {
        // Lowest byte first whatever the machine's own order: 0x48424C52 goes out as 52 4C 42 48.
        for (int shift = 0; shift < 32; shift += 8)
            u8(static_cast<uint8_t>(v >> shift));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void raw(const char* data, size_t size)
    {
        std::copy_n(data, size, bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += size;
    }
    // The frame with its length word filled in.
    std::span<const uint8_t> frame()
    {
        // The length word does not count itself: a client hello fills 12 bytes of the buffer and
        // announces 8.
        const auto length = static_cast<uint32_t>(size_ - LengthSize);
        for (size_t i = 0; i < LengthSize; ++i)
            bytes_[i] = static_cast<uint8_t>(length >> (8 * i));
        return std::span<const uint8_t>(bytes_).first(size_);
    }

private:
    Frame& bytes_;
    // Starts past the length word, which frame() writes once the payload size is known.
    size_t size_ = LengthSize;
};

std::vector<uint8_t> Copy(std::span<const uint8_t> frame)
{
    return {frame.begin(), frame.end()};
}

// Reads fields off a payload; once a read runs past the end every later one
// fails too, so a caller checks only at the end.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint8_t u8() { return take(1) ? bytes_[at_ - 1] : 0; }
    uint32_t u32()
    {
        if (!take(4))
            return 0;
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v |= uint32_t{bytes_[at_ - 4 + i]} << (8 * i);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    std::span<const uint8_t> rest()
    {
        // Takes whatever is left, possibly nothing, and so cannot overrun; an earlier overrun
        // stays recorded.
        const auto tail = bytes_.subspan(std::min(at_, bytes_.size()));
        at_ = bytes_.size();
        return tail;
    }
    void raw(char* out, size_t size)
    {
        if (take(size))
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_ - size), size, out);
    }
    bool short_() const { return overrun_; }
    size_t left() const { return overrun_ ? 0 : bytes_.size() - at_; }

private:
    bool take(size_t n)
    {
        // at_ never passes the size, so the subtraction cannot wrap. Comparing what is left with n
        // also avoids the overflow that at_ + n could have.
        if (overrun_ || bytes_.size() - at_ < n) {
            overrun_ = true;
            return false;
        }
        at_ += n;
        return true;
    }
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    bool overrun_ = false;
};

std::string SizeError(const char* what, size_t got, size_t expected)
{
    return std::string(what) + " of " + std::to_string(got) + " bytes, expected " +
           std::to_string(expected);
}

size_t RequestSize(const Shape& s)
{
    // Call byte, sequence number, then four bytes for each in-argument and out-cell. With two ins
    // and one out and no text that is 1 + 4 + 12 = 17 bytes.
    return 1 + 4 + 4 * size_t(s.ins + s.outs) + (s.text ? RlbErrorTextSize : 0);
}

size_t ReplySize(const Shape& s)
{
    // The second 4 is the result, which a request does not have; in-arguments are not sent back.
    return 1 + 4 + 4 + 4 * size_t(s.outs) + (s.text ? RlbErrorTextSize : 0);
}

// The part that requests and replies share, always last in the payload. ReadCells must mirror its
// order, and the text goes over at its full buffer size, not cut at a terminator.
void WriteCells(Writer& w, const Message& m, const Shape& s)
{
    for (int i = 0; i < s.outs; ++i)
        w.i32(m.outs[i]);
    if (s.text)
        w.raw(m.text.data(), m.text.size());
}

void ReadCells(Reader& r, Message& m, const Shape& s)
{
    for (int i = 0; i < s.outs; ++i)
        m.outs[i] = r.i32();
    if (s.text)
        r.raw(m.text.data(), m.text.size());
}

Decoded<Hello> DecodeHello(std::span<const uint8_t> payload, bool fromHost)
{
    Reader r(payload);
    Hello hello;
    hello.magic = r.u32();
    hello.version = r.u32();
    if (r.short_())
        return {std::nullopt, SizeError("a hello", payload.size(), 8)};
    if (hello.magic != Magic)
        return {std::nullopt, "not a driver host hello (bad magic number)"};
    // A client hello is exactly magic and version, so bytes after them are an error whatever the
    // version.
    if (!fromHost) {
        if (r.left() != 0)
            return {std::nullopt, SizeError("a hello", payload.size(), 8)};
        return {hello, {}};
    }
    // A host of another version may send another shape of hello; the version
    // alone is enough to refuse it.
    if (hello.version != Version)
        return {hello, {}};
    const uint8_t ready = r.u8();
    const std::span<const uint8_t> text = r.rest();
    // An empty text is accepted, but the ready byte must be there and be 0 or 1.
    if (r.short_() || ready > 1 || text.size() > RlbErrorTextSize)
        return {std::nullopt, "a malformed hello"};
    hello.ready = ready == 1;
    hello.text.assign(text.begin(), text.end());
    return {hello, {}};
}

} // namespace

std::optional<Shape> ShapeOf(uint8_t call)
{
    // Calls count from 1 and the table from 0, so call 1 is Shapes[0]. Zero is refused, which is
    // also what Reader gives for an empty payload.
    if (call < 1 || call > CallCount)
        return std::nullopt;
    return rlb::Shapes[call - 1];
}

const char* CallName(Call call)
{
    // Call 0 wraps to the largest size_t and fails the bounds test along with numbers that are too
    // high.
    const auto index = static_cast<size_t>(call) - 1;
    return index < rlb::FunctionNames.size() ? rlb::FunctionNames[index] : "an unknown call";
}

std::span<const uint8_t> EncodeRequest(const Message& request, Frame& into)
{
    // The call must be one ShapeOf knows; the result is dereferenced without a test. The returned
    // span points into the caller's buffer and lasts as long as that does.
    const Shape s = *ShapeOf(static_cast<uint8_t>(request.call));
    Writer w(into);
    w.u8(static_cast<uint8_t>(request.call));
    w.u32(request.sequence);
    for (int i = 0; i < s.ins; ++i)
        w.i32(request.ins[i]);
    WriteCells(w, request, s);
    return w.frame();
}

std::span<const uint8_t> EncodeReply(const Message& reply, Frame& into)
{
    const Shape s = *ShapeOf(static_cast<uint8_t>(reply.call));
    Writer w(into);
    w.u8(static_cast<uint8_t>(reply.call));
    w.u32(reply.sequence);
    w.i32(reply.result);
    WriteCells(w, reply, s);
    return w.frame();
}

std::vector<uint8_t> EncodeRequest(const Message& request)
{
    Frame frame;
    return Copy(EncodeRequest(request, frame));
}

std::vector<uint8_t> EncodeReply(const Message& reply)
{
    Frame frame;
    return Copy(EncodeReply(reply, frame));
}

std::vector<uint8_t> EncodeClientHello(const Hello& hello)
{
    Frame frame;
    Writer w(frame);
    w.u32(hello.magic);
    w.u32(hello.version);
    return Copy(w.frame());
}

std::vector<uint8_t> EncodeHostHello(const Hello& hello)
{
    Frame frame;
    Writer w(frame);
    w.u32(hello.magic);
    w.u32(hello.version);
    w.u8(hello.ready ? 1 : 0);
    // Nine bytes come before the text, and MaxPayload has nine plus the text size plus the
    // out-cells, so the cut text fits the frame.
    const size_t length = std::min(hello.text.size(), size_t{RlbErrorTextSize});
    w.raw(hello.text.data(), length);
    return Copy(w.frame());
}

Decoded<uint32_t> DecodeLength(std::span<const uint8_t, LengthSize> word)
{
    Reader r(word);
    const uint32_t length = r.u32();
    if (length == 0)
        return {std::nullopt, "an empty frame"};
    // Checked before anyone waits for the payload, because Inbox can hold no frame longer than
    // this.
    if (length > MaxPayload)
        return {std::nullopt, "an oversized frame (" + std::to_string(length) + " bytes)"};
    return {length, {}};
}

Decoded<Message> DecodeRequest(std::span<const uint8_t> payload)
{
    Reader r(payload);
    Message m;
    const uint8_t call = r.u8();
    const std::optional<Shape> s = ShapeOf(call);
    if (!s)
        return {std::nullopt, "an unknown call " + std::to_string(call)};
    // An exact match of the size means that none of the reads below can overrun, so the Reader is
    // not asked again at the end.
    if (payload.size() != RequestSize(*s))
        return {std::nullopt, SizeError("a request", payload.size(), RequestSize(*s))};
    m.call = static_cast<Call>(call);
    m.sequence = r.u32();
    for (int i = 0; i < s->ins; ++i)
        m.ins[i] = r.i32();
    ReadCells(r, m, *s);
    return {m, {}};
}

Decoded<Message> DecodeReply(Call expected, std::span<const uint8_t> payload)
{
    Reader r(payload);
    const uint8_t call = r.u8();
    if (payload.empty() || call != static_cast<uint8_t>(expected))
        return {std::nullopt, "a reply to another call"};
    // The call equals the expected one by now, so its shape is known. The sequence number is left
    // for the caller to compare.
    const Shape s = *ShapeOf(call);
    if (payload.size() != ReplySize(s))
        return {std::nullopt, SizeError("a reply", payload.size(), ReplySize(s))};
    Message m;
    m.call = expected;
    m.sequence = r.u32();
    m.result = r.i32();
    ReadCells(r, m, s);
    return {m, {}};
}

Decoded<Hello> DecodeClientHello(std::span<const uint8_t> payload)
{
    return DecodeHello(payload, false);
}

Decoded<Hello> DecodeHostHello(std::span<const uint8_t> payload)
{
    return DecodeHello(payload, true);
}

Decoded<Message> ReadReply(Call expected, std::span<const uint8_t> stream)
{
    if (stream.size() < LengthSize)
        return {std::nullopt, SizeError("a truncated frame", stream.size(), LengthSize)};
    const Decoded<uint32_t> length = DecodeLength(stream.first<LengthSize>());
    if (!length.value)
        return {std::nullopt, length.error};
    const std::span<const uint8_t> payload = stream.subspan(LengthSize);
    // Surplus bytes are refused as well as missing ones: a word announcing 20 with 25 bytes behind
    // it is an error.
    if (payload.size() != *length.value)
        return {std::nullopt, SizeError("a frame", payload.size(), *length.value)};
    return DecodeReply(expected, payload);
}

std::span<uint8_t> Inbox::Space()
{
    // What is left of a frame moves to the front, where the whole of it fits.
    if (begin_ > 0) {
        // Overwrites the payload last handed out, so a caller must be done with it before asking
        // for room.
        std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(begin_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(end_), bytes_.begin());
        end_ -= begin_;
        begin_ = 0;
    }
    return std::span<uint8_t>(bytes_).subspan(end_);
}

void Inbox::Filled(size_t count)
{
    // A count beyond the buffer is clamped, which keeps end_ within bytes_.
    end_ = std::min(end_ + count, bytes_.size());
}

Inbox::Taken Inbox::Take()
{
    const size_t held = end_ - begin_;
    if (held < LengthSize)
        return {};
    const std::span<const uint8_t> bytes = std::span<const uint8_t>(bytes_).subspan(begin_, held);
    const Decoded<uint32_t> length = DecodeLength(bytes.first<LengthSize>());
    // begin_ does not move, so a bad length word is reported again on the next Take: with no
    // trusted length there is no way to find the next frame.
    if (!length.value)
        return {State::Bad, {}, length.error};
    if (held - LengthSize < *length.value)
        return {};
    // With 15 bytes held and a length of 8, begin_ moves on by 12 and three bytes remain as the
    // start of the next frame.
    begin_ += LengthSize + *length.value;
    // The payload stays where it is until the next Space().
    if (begin_ == end_)
        begin_ = end_ = 0;
    return {State::Whole, bytes.subspan(LengthSize, *length.value), {}};
}

} // namespace hostwire
