// One K7, owned by one object: the driver opened and the K7 found, its start
// state written, its inputs polled on a thread of its own, writes made at once,
// and everything that happens queued as events behind one descriptor that any
// loop can wait on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Error.h"
#include "Event.h"
#include "Export.h"
#include "Vocabulary.h"

namespace k7 {

// What is written when the K7 is found and after every restart: the panel's
// start (motors off, then every output ON), motors off and a given output
// byte, or nothing at all.
struct StartState {
    enum class Kind : uint8_t { Panel, Outputs, None };
    Kind kind = Kind::Panel;
    uint8_t outputs = 0; // raw, with Kind::Outputs

    static StartState Panel() { return {}; }
    static StartState Outputs(uint8_t raw) { return {Kind::Outputs, raw}; }
    static StartState None() { return {Kind::None, 0}; }
};

struct Options {
    std::optional<int32_t> serial; // needed when the bus holds several K7s
    StartState start;
    std::chrono::milliseconds period{100}; // 1 ms to 10 s
    std::size_t queueSize = 1024;          // events kept before the oldest go
    // A controller holds the K7's owner lock and may write; a reader neither.
    bool control = true;
    std::string program;    // the holder's name others see; empty: this program's
    std::string programDir; // where the default driver is found; empty: this program's folder
    std::string driver;     // the driver library by path; empty: RLB_DRIVER, else the default
};

inline constexpr std::chrono::milliseconds MinPeriod{1};
inline constexpr std::chrono::milliseconds MaxPeriod{10000};
inline constexpr std::chrono::milliseconds PulseLength{300};

struct Failure {
    std::string call;
    int32_t code = 0;
    std::string text;
};

struct FactoryRecord {
    int32_t type = 0;
    int32_t serial = 0;
    int32_t version = 0; // raw; VersionText prints it
    int32_t address = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t year = 0;
    int32_t config = 0; // raw; VersionText prints it
};

struct BusDevice {
    int32_t type = 0;
    int32_t serial = 0;
    int32_t address = 0;
};

// What the device knows now. Outputs and motors are what was last written
// (the K7 cannot report them), absent while they are unknown.
struct State {
    uint8_t inputs = 0;
    std::optional<uint8_t> outputs;
    std::optional<uint8_t> motors;
    std::optional<Failure> failure; // set in the failed state
};

#if defined(_WIN32)
using Descriptor = void*; // an event handle, signalled while events are queued
#else
using Descriptor = int; // readable while events are queued
#endif

class K7_API Device {
public:
    // Loads the driver (RLB_DRIVER, the host, wine, as every program does),
    // InitializeRLB, finds the K7, takes the owner lock for a controller,
    // writes the start state and polls once before it returns. Throws
    // LoadError, DriverError, NoDeviceError or HeldError; a start state the K7
    // refused leaves the device served but failed.
    explicit Device(const Options& options = {});
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Ends a running pulse by putting its output back, stops polling and calls
    // CloseRLB; a second Close does nothing.
    void Close();

    int32_t serial() const;
    int32_t address() const;
    std::vector<BusDevice> devices() const; // the bus as discovery read it
    FactoryRecord factory() const;          // read at discovery
    std::string driverPath() const;

    // From the last poll; never calls the driver.
    uint8_t inputs() const;
    bool input(int line) const;
    bool failed() const;
    State state() const;

    // Written at once. A controller only; FailedStateError in the failed state.
    // A write that the driver refuses throws DriverError and fails the device.
    void SetOutputs(uint8_t raw);
    void SetOutput(int line, bool on); // UnknownStateError when the byte is unknown
    // Inverts an output and puts it back about PulseLength later; a later
    // write to that output or a restart cancels the putting back.
    void Pulse(int line);
    void SetMotors(uint8_t raw);
    void SetMotor(int motor, Motor state); // UnknownStateError likewise

    // Discovery again and the start state, allowed in any state; the bytes
    // last written are unknown afterwards unless the start state wrote them.
    void Restart();
    // ResetRLB: every device on the bus starts afresh, so the bytes are unknown.
    void ResetBus();
    std::string LastErrorText();

    // Polls now, beside the poll thread: one K7GetInput, its changes queued as
    // events like any poll's. DriverError (and failed) when the driver refused
    // it, or while the K7 is in the failed state.
    uint8_t ReadInputs();
    // SetDeviceAddress: the K7 moves to bus address 0-14 and is served there.
    // A controller only; the driver's refusal throws DriverError and leaves the
    // K7 where it was, not failed.
    void SetAddress(int32_t address);
    // SetBaudRate for the whole bus: 9600, 19200, 38400, 57600 or 115200;
    // likewise a controller's and not a failure of the K7.
    void SetBaudRate(int32_t baud);

    // The events queued so far, up to `max`, oldest first; never waits.
    std::vector<Event> ReadEvents(std::size_t max = SIZE_MAX);
    // Waits for at least one event: timeout 0 does not wait, none waits for
    // ever; TimeoutError when none came.
    std::vector<Event> WaitEvents(std::optional<std::chrono::nanoseconds> timeout,
                                  std::size_t max = SIZE_MAX);
    Descriptor descriptor() const;
    void SetQueueSize(std::size_t size);
    uint64_t overflows() const; // events dropped because the queue was full
    // A Polled event after every poll that read the inputs, for a caller that
    // counts the polls or shows when the K7 was last heard from; off until
    // asked, since it wakes the reader at every poll.
    void AnnouncePolls(bool on);

    // Each event also handed to `sink` as it is queued, none dropped, for a
    // recorder beside the program's own reading; an empty one stops that. It
    // runs on the thread that made the event, with the device's lock held: it
    // must only hand the event on, never call the device.
    void SetEventSink(std::function<void(const Event&)> sink);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace k7
