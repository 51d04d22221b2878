#include "HostedDriver.h"

#include <algorithm>
#include <cstring>

using hostwire::Call;
using hostwire::Message;

namespace {

using Clock = std::chrono::steady_clock;

// A frame that did not come, and why.
struct Received {
    HostIo io = HostIo::Done;
    std::string garbage; // set when the bytes came but made no sense
    std::vector<uint8_t> payload;
};

Received ReceiveFrame(HostProcess& process, Deadline deadline)
{
    Received r;
    std::array<uint8_t, hostwire::LengthSize> word{};
    r.io = process.Receive(word, deadline);
    if (r.io != HostIo::Done)
        return r;
    const hostwire::Decoded<uint32_t> length = hostwire::DecodeLength(word);
    if (!length.value) {
        r.garbage = length.error;
        return r;
    }
    r.payload.resize(*length.value);
    r.io = process.Receive(r.payload, deadline);
    return r;
}

std::string Span(std::chrono::milliseconds t)
{
    if (t.count() % 1000 == 0)
        return std::to_string(t.count() / 1000) + " s";
    return std::to_string(t.count()) + " ms";
}

void CopyText(ErrorTextBuffer& buffer, const std::string& text)
{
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
    driver->launch_ = launch;
    if (std::string why = driver->Launch(); !why.empty())
        return {nullptr, why};
    return {std::move(driver), {}};
}

std::string HostedDriver::Launch()
{
    process_ = std::make_unique<HostProcess>();
    std::vector<std::string> args = launch_.arguments;
    args.push_back(library_);
    const std::string& program = launch_.program.empty() ? host_ : launch_.program;
    if (std::string why = process_->Start(program, args, launch_.environment); !why.empty())
        return why;
    const Deadline deadline = Clock::now() + timeouts_.start;
    const std::vector<uint8_t> hello = hostwire::EncodeClientHello({});
    Received r;
    if (process_->Send(hello, deadline) == HostIo::Done)
        r = ReceiveFrame(*process_, deadline);
    else
        r.io = HostIo::Ended;

    std::string why;
    const std::string who = "driver host " + host_;
    if (r.io == HostIo::Ended)
        why = who + " ended unexpectedly (" + process_->EndedHow(timeouts_.call) + ")";
    else if (r.io == HostIo::TimedOut)
        why = who + " did not answer within " + Span(timeouts_.start);
    else if (!r.garbage.empty())
        why = who + " sent " + r.garbage;
    else if (const auto got = hostwire::DecodeHostHello(r.payload); !got.value)
        why = who + " sent " + got.error;
    else if (got.value->version != hostwire::Version)
        why = who + " speaks protocol version " + std::to_string(got.value->version) +
              "; this program speaks version " + std::to_string(hostwire::Version);
    else if (!got.value->ready)
        why = got.value->text;
    if (!why.empty())
        process_->Stop();
    return why;
}

int32_t HostedDriver::Fail(const std::string& why)
{
    process_->Stop();
    fault_ = why;
    return HostFailedCode;
}

int32_t HostedDriver::Forward(Message& message)
{
    if (!fault_.empty())
        return HostFailedCode;
    const char* name = hostwire::CallName(message.call);
    const Deadline deadline = Clock::now() + timeouts_.call;
    Received r;
    r.io = process_->Send(hostwire::EncodeRequest(message), deadline);
    if (r.io == HostIo::Done)
        r = ReceiveFrame(*process_, deadline);
    if (r.io == HostIo::Ended)
        return Fail("driver host ended unexpectedly (" + process_->EndedHow(timeouts_.call) + ")");
    if (r.io == HostIo::TimedOut)
        return Fail("driver host did not answer " + std::string(name) + " within " +
                    Span(timeouts_.call) + " and was stopped");
    hostwire::Decoded<Message> reply{std::nullopt, r.garbage};
    if (r.garbage.empty())
        reply = hostwire::DecodeReply(message.call, r.payload);
    if (!reply.value)
        return Fail("driver host answered " + std::string(name) + " with " + reply.error +
                    " and was stopped");
    message = *reply.value;
    return message.result;
}

template <size_t N>
int32_t HostedDriver::ForwardCells(Call call, std::array<int32_t, 2> ins,
                                   const std::array<int32_t*, N>& cells)
{
    Message m;
    m.call = call;
    m.ins = ins;
    for (size_t i = 0; i < N; ++i)
        m.outs[i] = *cells[i];
    const int32_t result = Forward(m);
    if (fault_.empty())
        for (size_t i = 0; i < N; ++i)
            *cells[i] = m.outs[i];
    return result;
}

int32_t HostedDriver::InitializeRLB(int32_t a, int32_t b)
{
    // Restarting the device is the moment to replace a host that failed.
    if (!fault_.empty()) {
        if (std::string why = Launch(); !why.empty()) {
            fault_ = why;
            return HostFailedCode;
        }
        fault_.clear();
    }
    return ForwardCells<0>(Call::InitializeRLB, {a, b}, {});
}

int32_t HostedDriver::GetNumberOfDevices()
{
    return ForwardCells<0>(Call::GetNumberOfDevices, {}, {});
}

int32_t HostedDriver::GetDeviceInfo(int32_t index, int32_t& type, int32_t& serial, int32_t& spare,
                                    int32_t& address)
{
    return ForwardCells<4>(Call::GetDeviceInfo, {index, 0}, {&type, &serial, &spare, &address});
}

int32_t HostedDriver::GetAllDeviceInfo(int32_t index, int32_t& type, int32_t& serial,
                                       int32_t& version, int32_t& address, int32_t& month,
                                       int32_t& day, int32_t& year, int32_t& config)
{
    return ForwardCells<8>(Call::GetAllDeviceInfo, {index, 0},
                           {&type, &serial, &version, &address, &month, &day, &year, &config});
}

int32_t HostedDriver::K7GetInput(int32_t address, int32_t& inputs)
{
    return ForwardCells<1>(Call::K7GetInput, {address, 0}, {&inputs});
}

int32_t HostedDriver::K7SetOutput(int32_t address, int32_t outputs)
{
    return ForwardCells<0>(Call::K7SetOutput, {address, outputs}, {});
}

int32_t HostedDriver::K7SetMotors(int32_t address, int32_t motors)
{
    return ForwardCells<0>(Call::K7SetMotors, {address, motors}, {});
}

int32_t HostedDriver::SetDeviceAddress(int32_t serial, int32_t address)
{
    return ForwardCells<0>(Call::SetDeviceAddress, {serial, address}, {});
}

int32_t HostedDriver::SetBaudRate(int32_t rate)
{
    return ForwardCells<0>(Call::SetBaudRate, {rate, 0}, {});
}

int32_t HostedDriver::ResetRLB() { return ForwardCells<0>(Call::ResetRLB, {}, {}); }

int32_t HostedDriver::GetLastErrorText(ErrorTextBuffer& buffer)
{
    Message m;
    m.call = Call::GetLastErrorText;
    m.text = buffer;
    const int32_t result = Forward(m);
    // Once the host has failed, the last error is that failure.
    if (fault_.empty())
        buffer = m.text;
    else
        CopyText(buffer, fault_);
    return fault_.empty() ? result : 0;
}

int32_t HostedDriver::CloseRLB() { return ForwardCells<0>(Call::CloseRLB, {}, {}); }
