/*
 * Serves one K7 from two sides of the mutex `bus`: callers' methods write at once, while the
 * thread in Run sleeps until the next poll or pulse end and then takes the same mutex. Both use
 * the helpers in Impl, where a successful write updates the remembered byte and queues an event,
 * and a refused write or poll goes to Fail, which stops further writes and polls until Restart.
 * The constructor finishes discovery, the owner lock, the start state and one silent poll before
 * it starts the thread; Close stops the thread first and releases the lock last.
 */
#include "k7/Device.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "BusRules.h"
#include "Declarations.h"
#include "Discovery.h"
#include "DriverChoice.h"
#include "EventQueue.h"
#include "FactoryRecord.h"
#include "FileWatch.h"
#include "OwnerLock.h"
#include "Program.h"
#include "Wakeup.h"

#if !defined(_WIN32)
#include <cerrno>
#endif

namespace k7 {

namespace {

using Clock = std::chrono::steady_clock;
using Write = int32_t (RlbDriver::*)(int32_t, int32_t);

void CheckOutputLine(int line)
{
    if (line < 1 || line > Lines)
        throw ParseError("output " + std::to_string(line) + " does not exist: 1-8");
}

// The output byte a one-output change starts from; it must be known.
uint8_t KnownOutputs(const std::optional<uint8_t>& written)
{
    if (!written)
        throw UnknownStateError("the outputs last written are unknown; write all eight first");
    return *written;
}

} // namespace

struct Device::Impl {
    explicit Impl(const Options& given) : options(given), queue(given.queueSize) {}

    Options options;
    std::unique_ptr<RlbDriver> driver;
    std::string driverPath;

    // Serialises every driver call and guards what follows it.
    mutable std::mutex bus;
    bool open = false; // InitializeRLB succeeded and CloseRLB is owed
    int32_t serial = 0;
    int32_t address = 0;
    // The K7's place in `devices`, which lets SetAddress correct the table without another
    // discovery.
    int32_t index = 0;
    std::vector<BusDevice> devices;
    FactoryRecord factory;
    // An absent byte means unknown. WriteByte fills it after a successful write; Restart and
    // ResetBus empty both.
    KnownBytes written;
    std::optional<Failure> failure;
    // Slot line - 1 holds the time when that output's pulse is due to end; an empty slot means no
    // pulse is running.
    std::array<std::optional<Clock::time_point>, Lines> pulseEnds;
    // A reader has this object too but does not Take it: it uses it to read the bytes the
    // controller recorded.
    std::unique_ptr<OwnerLock> lock;
    // A reader's view of the bytes the controller keeps beside the lock: the
    // poll reads them again only when the watch says they may have changed.
    std::unique_ptr<FileWatch> controllerWatch;
    KnownBytes controllerBytes;

    // Atomic, so inputs() and failed() can answer without `bus`, which another thread may be
    // holding through a driver call.
    std::atomic<uint8_t> inputs{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> announcePolls{false};
    EventQueue queue;

    Wakeup wake;
    bool stopping = false;
    std::thread poller;

    std::string ErrorText()
    {
        ErrorTextBuffer buffer{};
        driver->GetLastErrorText(buffer);
        return k7::rules::ErrorTextBefore0(buffer);
    }

    void Emit(EventKind kind, int line = 0, uint8_t value = 0, bool on = false)
    {
        Event event;
        event.kind = kind;
        event.timestampNs = NowNs();
        event.line = line;
        event.value = value;
        event.on = on;
        queue.Push(std::move(event));
    }

    // The one way into the failed state; once the poll thread runs, the caller must hold `bus`.
    // Dropping the pulse ends keeps EndPulses and Close from writing to a K7 that has just failed.
    // `written` is left alone, so it still holds the last bytes the driver accepted.
    void Fail(const std::string& call, int32_t code, const std::string& text)
    {
        failure = Failure{call, code, text};
        failed = true;
        pulseEnds = {};
        Event event;
        event.kind = EventKind::Failed;
        event.timestampNs = NowNs();
        event.call = call;
        event.code = code;
        event.text = text;
        queue.Push(std::move(event));
    }

    void Remember()
    {
        // A reader's lock is not held, so a reader cannot overwrite the controller's record, not
        // even through Restart.
        if (lock && lock->held())
            lock->Remember(written);
    }

    // One byte to the K7; false, and failed, when the driver refused it.
    bool WriteByte(const char* call, Write write, std::optional<uint8_t>& kept, uint8_t byte,
                   EventKind kind)
    {
        const int32_t code = (driver.get()->*write)(address, byte);
        if (code != 0) {
            Fail(call, code, ErrorText());
            return false;
        }
        // Reached on code 0 alone, so a refused byte is not remembered: with 0x04 kept and 0x05
        // refused, `kept` stays 0x04.
        kept = byte;
        Remember();
        Emit(kind, 0, byte);
        return true;
    }

    bool WriteOutputs(uint8_t raw)
    {
        return WriteByte("K7SetOutput", &RlbDriver::K7SetOutput, written.outputs, raw,
                         EventKind::OutputsWritten);
    }
    bool WriteMotors(uint8_t raw)
    {
        return WriteByte("K7SetMotors", &RlbDriver::K7SetMotors, written.motors, raw,
                         EventKind::MotorsWritten);
    }

    // Needs `failure` to be set: call it after a helper has reported failure, with `bus` still
    // held.
    void Throw() const { throw DriverError(failure->call, failure->code, failure->text); }

    // The gate before each write; call it with `bus` held and keep holding it through the write,
    // or the answer may be out of date. A reader is turned away first, so it gets the read-only
    // error even on a closed or failed K7.
    void Writable() const
    {
        if (!options.control)
            throw Error("this K7 was opened for reading only");
        if (!open)
            throw ClosedError("the K7 is closed");
        if (failure)
            throw FailedStateError("the K7 is in the failed state (" + failure->call +
                                   " failed with code " + std::to_string(failure->code) +
                                   "); restart it first");
    }

    // InitializeRLB and the K7 found; the bus lock is held or not yet shared.
    void Discover(std::optional<int32_t> wanted)
    {
        const int32_t init = driver->InitializeRLB(0, 1);
        if (init != 0)
            throw DriverError("InitializeRLB", init, ErrorText());
        // Set before the search, so that if anything below throws, the constructor's catch knows
        // CloseRLB is owed.
        open = true;
        const discovery::Result found =
            discovery::FindK7(*driver, discovery::Reading::WholeTable, wanted);
        // Refilled before the outcome is judged, so after a failed Restart devices() shows what
        // this search read, not the older table.
        devices.clear();
        for (const discovery::Device& each : found.devices)
            devices.push_back({each.type, each.serial, each.address});
        switch (found.outcome) {
        case discovery::Outcome::OneK7:
            break;
        case discovery::Outcome::CallFailed:
            throw DriverError("GetDeviceInfo", found.failedCode, ErrorText());
        case discovery::Outcome::SeveralK7: {
            std::string serials;
            for (int32_t each : discovery::K7Serials(found.devices))
                serials += " " + std::to_string(each);
            // This type derives from NoDeviceError, so Restart's handler for that one takes it as
            // well.
            throw SeveralDevicesError(discovery::K7Serials(found.devices),
                                      "several K7s on the bus; choose one by serial:" + serials);
        }
        case discovery::Outcome::NoK7:
            throw NoDeviceError(wanted ? "no K7 with serial " + std::to_string(*wanted)
                                       : std::string("no K7 found on the bus"));
        }
        index = found.k7;
        serial = devices[index].serial;
        address = devices[index].address;
        const k7::rules::FactoryRecord record = k7::rules::ReadFactoryRecord(*driver, index);
        factory = {record.type,  record.serial, record.version, record.address,
                   record.month, record.day,    record.year,    record.config};
    }

    void WriteStartState()
    {
        if (!options.control)
            return;
        switch (options.start.kind) {
        case StartState::Kind::Panel:
            // The outputs are tried only if the motor byte was accepted; after a refusal the
            // device has already failed.
            if (WriteMotors(0))
                WriteOutputs(0);
            break;
        case StartState::Kind::Outputs:
            if (WriteMotors(0))
                WriteOutputs(options.start.outputs);
            break;
        case StartState::Kind::None:
            break;
        }
    }

    // `announce` is false for the first poll, which sets what later ones compare with.
    void Poll(bool announce = true)
    {
        // A failed K7 is left alone here, so the poll thread keeps running without repeating the
        // Failed event each period.
        if (!open || failure)
            return;
        int32_t word = 0;
        const int32_t code = driver->K7GetInput(address, word);
        if (code != 0) {
            Fail("K7GetInput", code, ErrorText());
            return;
        }
        // The driver reported success, so there is no code to pass on and 0 is recorded. Checking
        // before the cast matters: 256 would otherwise become 0 and look like a valid input byte.
        if (word < 0 || word > 255) {
            Fail("K7GetInput", 0, "input word " + std::to_string(word) + " is outside 0 to 255");
            return;
        }
        const auto now = static_cast<uint8_t>(word);
        const uint8_t before = inputs.exchange(now);
        if (!announce)
            return;
        // One event for each line that differs, lowest line first, all carrying the same new byte.
        // Equal bytes end the loop at once.
        for (int line = 1; line <= Lines && before != now; ++line)
            if (InputOn(before, line) != InputOn(now, line))
                Emit(EventKind::Input, line, now, InputOn(now, line));
        if (announcePolls.load(std::memory_order_relaxed))
            Emit(EventKind::Polled, 0, now);
        if (controllerWatch && controllerWatch->Changed())
            AnnounceControllerBytes();
    }

    // A reader learns of the controller's writes from the bytes beside the lock.
    void AnnounceControllerBytes()
    {
        const KnownBytes now = lock->Known();
        // Bytes are compared, not writes: several writes between two polls give at most one event
        // per byte, and rewriting the same value gives none. An absent byte is stored silently, so
        // 0x10, then unknown, then 0x10 again is announced if a poll saw the gap.
        if (now.outputs && now.outputs != controllerBytes.outputs)
            Emit(EventKind::OutputsWritten, 0, *now.outputs);
        if (now.motors && now.motors != controllerBytes.motors)
            Emit(EventKind::MotorsWritten, 0, *now.motors);
        controllerBytes = now;
    }

    void EndPulses(Clock::time_point now)
    {
        for (int line = 1; line <= Lines; ++line) {
            std::optional<Clock::time_point>& end = pulseEnds[line - 1];
            if (!end || *end > now || failure || !written.outputs)
                continue;
            end.reset();
            const auto back = static_cast<uint8_t>(*written.outputs ^ (1u << (line - 1)));
            // Not sent through WriteOutputs, because that would queue OutputsWritten where this
            // step queues PulseEnded.
            const int32_t code = driver->K7SetOutput(address, back);
            if (code != 0) {
                Fail("K7SetOutput", code, ErrorText());
                return;
            }
            written.outputs = back;
            Remember();
            Emit(EventKind::PulseEnded, line, back);
        }
    }

    void Run()
    {
        std::unique_lock held(bus);
        Clock::time_point next = Clock::now() + options.period;
        while (!stopping) {
            // The earliest pulse end can cut the sleep short; a pass woken for that alone does not
            // poll, and `next` stays as it was.
            Clock::time_point until = next;
            for (const auto& end : pulseEnds)
                if (end && *end < until)
                    until = *end;
            // Drawn while `bus` is still held. Pulse and StopPolling change their state under
            // `bus` and call Wake afterwards, so a change this pass did not see has its Wake after
            // this ticket.
            const uint32_t ticket = wake.Ticket();
            held.unlock();
            wake.SleepUntil(ticket, until);
            held.lock();
            if (stopping)
                break;
            const Clock::time_point now = Clock::now();
            // Ended before the poll, so a poll in the same pass reads the inputs with the output
            // already put back.
            EndPulses(now);
            if (now >= next) {
                Poll();
                // Counting from the planned time keeps a small delay from adding up. With a 100 ms
                // period and a poll due at 1000, waking at 1030 plans 1100; waking at 1250 finds
                // 1100 already past and plans 1350.
                next += options.period;
                if (next <= now)
                    next = now + options.period; // behind: no burst of catch-up polls
            }
        }
    }

    void StopPolling()
    {
        {
            // The lock must be released before the join, since Run needs it to see the flag and
            // leave.
            const std::lock_guard held(bus);
            stopping = true;
        }
        wake.Wake();
        // False once the thread has been joined, which makes a second Close harmless here.
        if (poller.joinable())
            poller.join();
    }
};

Device::Device(const Options& options) : impl_(std::make_unique<Impl>(options))
{
    if (options.period < MinPeriod || options.period > MaxPeriod)
        throw Error("the poll period " + std::to_string(options.period.count()) +
                    " ms is outside 1 ms to 10 s");
    Impl& d = *impl_;
    d.driver = LoadDriver(options, d.driverPath);
    // A constructor that throws does not run the destructor, so the catch below has to make the
    // owed CloseRLB call itself.
    try {
        d.Discover(options.serial);
        // Made after discovery because it needs the serial, and for a reader as well, which finds
        // the controller's bytes through it.
        d.lock = std::make_unique<OwnerLock>(BusIdentity(d.driverPath), d.serial);
        if (options.control) {
            // Taken before the start state is written, so a K7 that another program holds is not
            // written to.
            d.lock->Take(options.program.empty() ? ProgramName() : options.program);
            // Nothing will be written at the start, so the recorded bytes are taken over; if they
            // are known, SetOutput, Pulse and SetMotor work without a full write first.
            if (options.start.kind == StartState::Kind::None)
                d.written = d.lock->Known();
        } else {
            // Watched before the first read, so no write falls between the two.
            d.controllerWatch = std::make_unique<FileWatch>(d.lock->bytesPath());
            d.controllerBytes = d.lock->Known();
        }
    } catch (...) {
        if (d.open)
            d.driver->CloseRLB();
        d.open = false;
        throw;
    }
    // From here to the thread's start no other thread uses the Impl, so `bus` is not taken. A
    // refused write makes the poll below return at once, and the constructor still succeeds.
    d.WriteStartState();
    d.Poll(false);
    d.poller = std::thread([&d] { d.Run(); });
}

Device::~Device()
{
    Close();
}

void Device::Close()
{
    Impl& d = *impl_;
    // Must come before `bus` is taken: the join would wait for ever on a thread that needs the
    // lock held here.
    d.StopPolling();
    d.queue.Close();
    const std::lock_guard held(d.bus);
    if (!d.open)
        return;
    // A pulse cut short by the close is put back, so the K7 is left as it was before it.
    for (int line = 1; line <= Lines; ++line) {
        // Checked again for each line, because a refused write sets `failure` and the remaining
        // pulses are then left.
        if (!d.pulseEnds[line - 1] || d.failure || !d.written.outputs)
            continue;
        d.pulseEnds[line - 1].reset();
        d.WriteOutputs(static_cast<uint8_t>(*d.written.outputs ^ (1u << (line - 1))));
    }
    d.pulseEnds = {};
    d.driver->CloseRLB();
    d.open = false;
    // Released after the last write and CloseRLB, so the next controller cannot take the K7 while
    // this one is still using it.
    if (d.lock)
        d.lock->Release();
}

int32_t Device::serial() const
{
    // Locked because Restart assigns the serial again during discovery.
    const std::lock_guard held(impl_->bus);
    return impl_->serial;
}

int32_t Device::address() const
{
    const std::lock_guard held(impl_->bus);
    return impl_->address;
}

std::vector<BusDevice> Device::devices() const
{
    const std::lock_guard held(impl_->bus);
    return impl_->devices;
}

FactoryRecord Device::factory() const
{
    const std::lock_guard held(impl_->bus);
    return impl_->factory;
}

std::string Device::driverPath() const
{
    // No lock: the path is set in the constructor and not changed afterwards.
    return impl_->driverPath;
}

uint8_t Device::inputs() const
{
    return impl_->inputs.load(std::memory_order_relaxed);
}

bool Device::input(int line) const
{
    return InputOn(inputs(), line);
}

bool Device::failed() const
{
    return impl_->failed.load();
}

State Device::state() const
{
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    // A reader learns the bytes from the controller's record beside the lock.
    const KnownBytes known = d.options.control || !d.lock ? d.written : d.lock->Known();
    return {d.inputs.load(), known.outputs, known.motors, d.failure};
}

void Device::SetOutputs(uint8_t raw)
{
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    d.Writable();
    // A whole byte replaces all eight outputs; a pulse end left standing would later flip a bit of
    // the new byte.
    d.pulseEnds = {};
    if (!d.WriteOutputs(raw))
        d.Throw();
}

void Device::SetOutput(int line, bool on)
{
    CheckOutputLine(line);
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    d.Writable();
    const uint8_t outputs = KnownOutputs(d.written.outputs);
    // Other lines' pulses keep running. The line is released only once the byte is known, so an
    // UnknownStateError cancels nothing.
    d.pulseEnds[line - 1].reset();
    if (!d.WriteOutputs(WithOutput(outputs, line, on)))
        d.Throw();
}

void Device::Pulse(int line)
{
    CheckOutputLine(line);
    Impl& d = *impl_;
    {
        const std::lock_guard held(d.bus);
        d.Writable();
        const uint8_t outputs = KnownOutputs(d.written.outputs);
        // A second pulse while one runs changes nothing: the first one's end restores the output.
        if (d.pulseEnds[line - 1])
            return;
        const auto flipped = static_cast<uint8_t>(outputs ^ (1u << (line - 1)));
        if (!d.WriteOutputs(flipped))
            d.Throw();
        // Timed from after the write, and not reached if the write was refused. A second pulse 200
        // ms later does not extend it: the output still returns about 300 ms after the first.
        d.pulseEnds[line - 1] = Clock::now() + PulseLength;
    }
    // The poll thread may be asleep until its next poll, which knows nothing of this pulse; with a
    // 10 s period the output could stay flipped for up to 10 s.
    d.wake.Wake();
}

void Device::SetMotors(uint8_t raw)
{
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    d.Writable();
    if (!d.WriteMotors(raw))
        d.Throw();
}

void Device::SetMotor(int motor, Motor state)
{
    if (motor < 1 || motor > Motors)
        throw ParseError("motor " + std::to_string(motor) + " does not exist: 1 or 2");
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    d.Writable();
    // Both motors share one byte, so setting one means sending the other's bits again, and those
    // must be known.
    if (!d.written.motors)
        throw UnknownStateError("the motors last written are unknown; write both first");
    if (!d.WriteMotors(WithMotor(*d.written.motors, motor, state)))
        d.Throw();
}

void Device::Restart()
{
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    if (!d.open)
        throw ClosedError("the K7 is closed");
    d.pulseEnds = {};
    // Forgotten and recorded before discovery, so a restart that fails halfway does not leave old
    // bytes standing as known, for this program or for readers.
    d.written = {};
    d.Remember();
    try {
        // Asks for the serial already served, so other K7s on the bus cause no ambiguity, and the
        // address is read afresh.
        d.Discover(d.serial);
    } catch (const DriverError& error) {
        d.Fail(error.call, error.code, error.text);
        throw;
    } catch (const NoDeviceError& error) {
        d.Fail("GetDeviceInfo", 0, error.what());
        throw;
    }
    // Cleared only after discovery succeeded, and before the poll, which would otherwise return at
    // once. A start state refused below sets it again: Restart then returns normally, with a
    // Failed event after Restarted.
    d.failure.reset();
    d.failed = false;
    d.Emit(EventKind::Restarted);
    d.WriteStartState();
    d.Poll();
}

void Device::ResetBus()
{
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    d.Writable();
    const int32_t code = d.driver->ResetRLB();
    // Every device starts afresh whether or not the driver says so.
    d.pulseEnds = {};
    d.written = {};
    d.Remember();
    // Thrown without calling Fail, so the device is not marked failed, but both bytes are already
    // unknown: SetOutput and SetMotor need a full write first.
    if (code != 0)
        throw DriverError("ResetRLB", code, d.ErrorText());
}

std::string Device::LastErrorText()
{
    const std::lock_guard held(impl_->bus);
    return impl_->ErrorText();
}

std::vector<Event> Device::ReadEvents(std::size_t max)
{
    return impl_->queue.Take(max);
}

std::vector<Event> Device::WaitEvents(std::optional<std::chrono::nanoseconds> timeout,
                                      std::size_t max)
{
    return impl_->queue.Wait(timeout, max);
}

Descriptor Device::descriptor() const
{
    return impl_->queue.descriptor();
}

void Device::SetQueueSize(std::size_t size)
{
    impl_->queue.Resize(size);
}

void Device::SetEventSink(std::function<void(const Event&)> sink)
{
    impl_->queue.SetSink(std::move(sink));
}

uint64_t Device::overflows() const
{
    return impl_->queue.overflows();
}

void Device::AnnouncePolls(bool on)
{
    impl_->announcePolls = on;
}

uint8_t Device::ReadInputs()
{
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    if (!d.open)
        throw ClosedError("the K7 is closed");
    // A failed K7 is not asked again; the failure already stored is thrown below. A poll that
    // fails here throws the same way.
    if (!d.failure)
        d.Poll();
    if (d.failure)
        d.Throw();
    return d.inputs.load();
}

void Device::SetAddress(int32_t address)
{
    if (!k7::rules::IsBusAddress(address))
        throw ParseError(std::to_string(address) + " is not a bus address: 0-14");
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    d.Writable();
    // The K7 is named by serial here, whereas polls and writes use its address.
    const int32_t code = d.driver->SetDeviceAddress(d.serial, address);
    if (code != 0)
        throw DriverError("SetDeviceAddress", code, d.ErrorText());
    // Changed only after the driver accepted, and under `bus`, so the next poll or write goes to
    // the new address. The table and factory record follow, to agree with address().
    d.address = address;
    d.devices[d.index].address = address;
    d.factory.address = address;
}

void Device::SetBaudRate(int32_t baud)
{
    if (!k7::rules::IsBaudRate(baud))
        throw ParseError(std::to_string(baud) +
                         " is not a baud rate: 9600, 19200, 38400, 57600 or 115200");
    Impl& d = *impl_;
    const std::lock_guard held(d.bus);
    d.Writable();
    // Nothing is stored and no event is queued; a refusal leaves the K7's state here unchanged.
    const int32_t code = d.driver->SetBaudRate(baud);
    if (code != 0)
        throw DriverError("SetBaudRate", code, d.ErrorText());
}

} // namespace k7
