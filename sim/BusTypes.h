// Plain values that the simulated bus hands out: result codes, statuses, the
// twelve driver functions by name, devices and call-log entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BusLayout.h"
#include "RlbFunctions.h"

namespace rlbsim {

// Result codes of the simulated driver and of every bus operation. An injected
// failure may answer with any other nonzero code.
inline constexpr int32_t Ok = 0;
inline constexpr int32_t ErrBusUnavailable = 1; // bus file missing, unreadable, foreign or corrupt
inline constexpr int32_t ErrBadArgument = 2;    // a value out of range or an unknown name
inline constexpr int32_t ErrNoDevice = 3; // no (fitting) device at that index, address or serial
inline constexpr int32_t ErrAddressInUse = 4;    // another device already answers there
inline constexpr int32_t ErrDuplicateSerial = 5; // a device with that serial is plugged already
inline constexpr int32_t ErrBusBusy = 6;         // another process held the bus lock too long

struct Status {
    int32_t code = Ok;
    std::string error; // empty when code is Ok
    bool ok() const { return code == Ok; }
};

template <class T>
struct Result {
    Status status;
    T value{};
    bool ok() const { return status.ok(); }
};

// The twelve driver functions, in the order of their list.
using Function = rlb::Function;

std::string_view FunctionName(Function function);
std::optional<Function> FunctionFromName(std::string_view name);
// How many of a function's in-arguments the call log keeps (0 to 2).
int FunctionArity(Function function);

inline constexpr int32_t TypeK7 = 1;
inline constexpr int32_t TypeP3 = 2;
inline constexpr int32_t TypeRX4 = 3;
inline constexpr int32_t TypeP5 = 4;
inline constexpr int32_t TypeVT8 = 5;

// Text fit to echo on a terminal: control characters become \xNN, so a
// hostile name or argument cannot move the cursor or clear the screen.
std::string Printable(std::string_view text);

// "K7", "P3", ... or "type N" for a number we have no name for.
std::string TypeName(int32_t type);

inline constexpr FactoryRecord DefaultFactory{261, 3, 14, 2024, 256};

struct Device {
    int32_t type = 0;
    int32_t serial = 0;
    int32_t address = 0;
    FactoryRecord factory = DefaultFactory;
};

struct LogEntry {
    Function function = Function::InitializeRLB;
    std::vector<int32_t> args; // the in-arguments, FunctionArity(function) of them
    int32_t result = 0;        // for GetNumberOfDevices: the count it gave
    int64_t timeMs = 0;        // CLOCK_MONOTONIC, comparable across processes

    // One line as `rlbsim log` prints it: "K7SetOutput(2, 4) = 0".
    std::string Text() const;
};

} // namespace rlbsim
