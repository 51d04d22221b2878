// What the gateway knows of the K7 and what it can be told to do, free of Qt,
// so that the Modbus map can be tested and fuzzed on its own.
#pragma once

#include <cstdint>

#include "FactoryRecord.h"

namespace gateway {

struct Snapshot {
    bool found = false;       // a K7 was found by the last discovery
    bool failed = false;      // a driver call failed; cleared by a restart
    int32_t lastFailure = 0;  // the code of the last failed call, 0 if none
    bool inputsKnown = false; // a poll since the last discovery read them
    uint8_t inputs = 0;
    uint8_t outputs = 0; // as last written: the K7 cannot report them
    uint8_t motors = 0;  // likewise
    int32_t serial = 0;
    int32_t address = 0;
    int32_t baud = 0; // as last set, or believed after a reset
    k7::rules::FactoryRecord record{};

    bool operator==(const Snapshot&) const = default;
};

// Why a command was not carried out.
enum class Refusal {
    None,
    Failed,     // the K7 is in the failed state, or the driver call failed
    OutOfRange, // an output, motor or state that does not exist
    ReadOnly,
    Working, // a restart asked of a K7 that has not failed
};

// The commands every server may give the K7; n counts from 1 as the panel does.
class Commands {
public:
    virtual ~Commands() = default;
    virtual const Snapshot& snapshot() const = 0;
    virtual Refusal SetOutput(int n, bool on) = 0;
    virtual Refusal SetOutputs(uint8_t byte) = 0;
    virtual Refusal SetMotor(int n,
                             int state) = 0; // k7::rules::MotorOff / MotorForward / MotorReverse
    virtual Refusal SetMotors(uint8_t byte) = 0;
    virtual Refusal Pulse(int n) = 0; // inverts output n, and back about 300 ms later
    // Discovery again and the start state, for a K7 in the failed state only:
    // on a working K7 it would throw away the outputs and motors clients set.
    virtual Refusal Restart() = 0;
};

// Whether output n (from 1) is ON in an output byte: a clear bit drives it.
inline bool OutputOn(uint8_t outputs, int n)
{
    return ((outputs >> (n - 1)) & 1) == 0;
}

inline bool InputOn(uint8_t inputs, int n)
{
    return ((inputs >> (n - 1)) & 1) != 0;
}

} // namespace gateway
