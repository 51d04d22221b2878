/*
 * Serves driver calls by sending them to a host process and waiting for its answers. A generated
 * method packs its arguments into a Message, Exchange relaunches a failed host if the call is
 * InitializeRLB, and Forward sends the request and checks the reply. A failure on the way stops
 * the host and is kept in fault_; while that is set, calls fail at once and the error text reports
 * it. Launch must have succeeded before the first call is forwarded.
 */
#include "HostedDriver.h"

#include <algorithm>
#include <cstring>

using hostwire::Call;
using hostwire::Message;

namespace {

using Clock = std::chrono::steady_clock;

// A frame that did not come, and why.
struct Received {
    // Done together with an empty garbage means that payload holds a frame; the callers test io
    // first, then garbage.
    HostIo io = HostIo::Done;
    std::string garbage;                // set when the bytes came but made no sense
    std::span<const uint8_t> payload{}; // in the inbox, until its next read
};

// The next frame, from what the inbox holds and what the channel brings:
// usually one read, as the host writes a frame at once.
Received ReceiveFrame(HostProcess& process, hostwire::Inbox& inbox, Deadline deadline)
{
    Received r;
    for (;;) {
        // Asked before reading, since an earlier read may already have brought this frame; reading
        // first could wait for bytes that are not coming.
        hostwire::Inbox::Taken taken = inbox.Take();
        if (taken.state == hostwire::Inbox::State::Whole) {
            r.payload = taken.payload;
            return r;
        }
        if (taken.state == hostwire::Inbox::State::Bad) {
            r.garbage = std::move(taken.error);
            return r;
        }
        size_t got = 0;
        // The deadline is a fixed point in time, so a frame that arrives in many pieces gets no
        // extra time.
        r.io = process.ReceiveSome(inbox.Space(), deadline, got);
        if (r.io != HostIo::Done)
            return r;
        inbox.Filled(got);
    }
}

std::string Span(std::chrono::milliseconds t)
{
    // 5000 ms reads as "5 s", while 1500 ms stays "1500 ms" rather than being rounded.
    if (t.count() % 1000 == 0)
        return std::to_string(t.count() / 1000) + " s";
    return std::to_string(t.count()) + " ms";
}

void CopyText(ErrorTextBuffer& buffer, const std::string& text)
{
    // One byte is kept for the terminator, so a text as long as the buffer loses its last
    // character.
    const size_t length = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), length);
    buffer[length] = '\0';
}

} // namespace

HostedDriver::HostedDriver(std::string host, std::string library, HostTimeouts timeouts)
    : host_(std::move(host)), library_(std::move(library)), timeouts_(timeouts)
{
}

HostedDriver::~HostedDriver()
{
    if (process_)
        process_->Finish(std::chrono::milliseconds(500));
}

DriverLoadResult HostedDriver::Start(const std::string& host, const std::string& library,
                                     HostTimeouts timeouts)
{
    std::unique_ptr<HostedDriver> driver(new HostedDriver(host, library, timeouts));
    if (std::string why = driver->Launch(); !why.empty())
        return {nullptr, why};
    return {std::move(driver), {}};
}

DriverLoadResult HostedDriver::Start(const std::string& host, const HostLaunch& launch,
                                     const std::string& library, HostTimeouts timeouts)
{
    std::unique_ptr<HostedDriver> driver(new HostedDriver(host, library, timeouts));
    // Launch reads the program, arguments and environment from launch_, so it has to be set first.
    // It stays in the driver, and a later relaunch uses the same settings.
    driver->launch_ = launch;
    if (std::string why = driver->Launch(); !why.empty())
        return {nullptr, why};
    return {std::move(driver), {}};
}

std::string HostedDriver::Launch()
{
    process_ = std::make_unique<HostProcess>();
    // Bytes left over from an earlier host must not be read as the new one's hello.
    inbox_ = {};
    std::vector<std::string> args = launch_.arguments;
    // The library comes after the configured arguments, so the host finds it as its last one.
    args.push_back(library_);
    const std::string& program = launch_.program.empty() ? host_ : launch_.program;
    if (std::string why = process_->Start(program, args, launch_.environment); !why.empty())
        return why;
    // One deadline covers sending the hello, receiving the answer and waiting for a host that
    // ended.
    const Deadline deadline = Clock::now() + timeouts_.start;
    const std::vector<uint8_t> hello = hostwire::EncodeClientHello({});
    Received r;
    if (process_->Send(hello, deadline) == HostIo::Done)
        r = ReceiveFrame(*process_, inbox_, deadline);
    else
        r.io = HostIo::Ended;

    // The order of the tests matters: the payload means something only when io is Done and there
    // is no garbage, and ready only when the versions agree. A failed send counts as Ended, but is
    // reported as a missing answer if EndsBy does not see the process end.
    std::string why;
    const std::string who = "driver host " + host_;
    if (r.io == HostIo::Ended && process_->EndsBy(deadline))
        why =
            who + " ended unexpectedly (" + process_->EndedHow(std::chrono::milliseconds(0)) + ")";
    else if (r.io != HostIo::Done)
        why = who + " did not answer within " + Span(timeouts_.start);
    else if (!r.garbage.empty())
        why = who + " sent " + r.garbage;
    else if (const auto got = hostwire::DecodeHostHello(r.payload); !got.value)
        why = who + " sent " + got.error;
    else if (got.value->version != hostwire::Version)
        why = who + " speaks protocol version " + std::to_string(got.value->version) +
              "; this program speaks version " + std::to_string(hostwire::Version);
    else if (!got.value->ready)
        why = !got.value->text.empty()
                  ? got.value->text
                  : who + " is not ready to serve " + library_ + " and gave no reason";
    if (!why.empty())
        process_->Stop();
    return why;
}

int32_t HostedDriver::Fail(const std::string& why)
{
    // After a timeout or a bad frame the stream can no longer be matched to calls, so the host is
    // not kept for another try. The text in fault_ must not be empty, as an empty one means a
    // working host.
    process_->Stop();
    fault_ = why;
    return HostFailedCode;
}

int32_t HostedDriver::Forward(Message& message)
{
    if (!fault_.empty())
        return HostFailedCode;
    const char* name = hostwire::CallName(message.call);
    // One deadline for the whole call: the request, every part of the reply,
    // and waiting for a host that shut the channel to end.
    const Deadline deadline = Clock::now() + timeouts_.call;
    // Counts on across relaunches, as Launch does not reset it.
    message.sequence = ++sequence_;
    Received r;
    hostwire::Frame frame;
    // The encoded span points into frame, which has to live until Send returns.
    r.io = process_->Send(hostwire::EncodeRequest(message, frame), deadline);
    if (r.io == HostIo::Done)
        r = ReceiveFrame(*process_, inbox_, deadline);
    if (r.io == HostIo::Ended && process_->EndsBy(deadline))
        return Fail("driver host ended unexpectedly (" +
                    process_->EndedHow(std::chrono::milliseconds(0)) + ")");
    if (r.io != HostIo::Done)
        return Fail("driver host did not answer " + std::string(name) + " within " +
                    Span(timeouts_.call) + " and was stopped");
    // Starts out as an error carrying the garbage text, so unreadable frames, undecodable replies
    // and wrong sequence numbers all end in the one Fail below.
    hostwire::Decoded<Message> reply{std::nullopt, r.garbage};
    if (r.garbage.empty())
        reply = hostwire::DecodeReply(message.call, r.payload);
    if (reply.value && reply.value->sequence != message.sequence)
        reply = {std::nullopt, "a reply out of sequence (number " +
                                   std::to_string(reply.value->sequence) + ", expected " +
                                   std::to_string(message.sequence) + ")"};
    if (!reply.value)
        return Fail("driver host answered " + std::string(name) + " with " + reply.error +
                    " and was stopped");
    // Replaces the whole message. A reply carries no in-arguments, so ins is all zeros from here
    // on.
    message = *reply.value;
    return message.result;
}

int32_t HostedDriver::Exchange(Message& message)
{
    // Restarting the device is the moment to replace a host that failed.
    if (message.call == Call::InitializeRLB && !fault_.empty()) {
        if (std::string why = Launch(); !why.empty()) {
            fault_ = why;
            return HostFailedCode;
        }
        fault_.clear();
    }
    return Forward(message);
}

template <typename... P>
struct HostedDriver::Across<int32_t(P...)> {
    using Words = hostwire::Words<int32_t(P...)>;
    HostedDriver& driver;
    Call call;

    int32_t operator()(rlb::DriverParam<P>... args) const
    {
        // The request carries the caller's out-cells and text as they are, so
        // a driver that leaves one alone leaves the caller's value in it.
        Message m;
        m.call = call;
        Words::Apply(m, [&](auto&... words) { ((words = args), ...); });
        const int32_t result = driver.Exchange(m);
        // Visits the parameters again in the same order, this time copying out-cells and text back
        // to the caller; in-arguments match no branch of Answer and are left alone.
        Words::Apply(m, [&](auto&... words) { (Answer<P>(args, words), ...); });
        // Once the host has failed, the last error is that failure.
        constexpr bool fillsText = rlb::ShapeOf<int32_t(P...)>::value.text;
        // Returning 0 lets a caller that asks for the error text after a failure accept the text
        // that Answer has just filled in.
        return fillsText && !driver.fault_.empty() ? 0 : result;
    }

    template <typename K>
    void Answer(rlb::DriverParam<K> arg, const auto& word) const
    {
        if constexpr (std::is_same_v<K, rlb::Text>) {
            if (driver.fault_.empty())
                arg = word;
            else
                CopyText(arg, driver.fault_);
        } else if constexpr (std::is_same_v<K, rlb::Out>) {
            // On failure the caller's cell keeps its value, since the message still holds no
            // answer from the host.
            if (driver.fault_.empty())
                arg = word;
        }
    }
};

// Defines one method per entry in the list of driver functions. Here args is the parenthesised
// argument list, so it becomes the call on the temporary Across object.
#define RLB_FORWARD(name, params, args)                                                            \
    int32_t HostedDriver::name params                                                              \
    {                                                                                              \
        return Across<rlb::signature::name>{*this, Call::name} args;                               \
    }
RLB_FUNCTIONS(RLB_FORWARD)
#undef RLB_FORWARD
