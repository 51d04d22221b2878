// The K7 as a Modbus device: which request reads or writes what, and the
// exception a request gets instead of a wrong answer.
//
//   discrete inputs  0-7    input 1-8, 1 = on
//   coils            0-7    output 1-8, 1 = ON (a clear bit of the output byte)
//   holding          0, 1   motor 1, 2: 0 off, 1 forward, 2 reverse
//                    2      write n (1-8): pulse output n; reads 0
//                    3      write 1: restart after a failure (exception 3 while working); reads 0
//   input registers  0      input byte
//                    1, 2   output byte, motor byte as last written
//                    3      state: 0 working, 1 failed
//                    4      the driver's last failure code
//                    5, 6   serial number, high word then low word
//                    7      bus address
//                    8      baud rate / 100
//                    9-13   factory record: version, year, month, day, configuration
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceState.h"
#include "ModbusFrame.h"

namespace modbus {

enum Function : uint8_t {
    ReadCoils = 1,
    ReadDiscreteInputs = 2,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteSingleCoil = 5,
    WriteSingleRegister = 6,
    WriteMultipleCoils = 15,
    WriteMultipleRegisters = 16,
};

enum Exception : uint8_t {
    IllegalFunction = 1,
    IllegalDataAddress = 2,
    IllegalDataValue = 3,
    DeviceFailure = 4,
    GatewayPathUnavailable = 10,
};

inline constexpr int Bits = 8; // discrete inputs and coils
inline constexpr int HoldingRegisters = 4;
inline constexpr int InputRegisters = 14;
inline constexpr int StateRegister = 3; // with the next, readable in the failed state
inline constexpr int FailureRegister = 4;
inline constexpr int MotorRegister = 0; // and 1
inline constexpr int PulseRegister = 2;
inline constexpr int RestartRegister = 3;

struct MapSettings {
    std::vector<uint8_t> units{1}; // the unit ids served; others get exception 10
    bool readOnly = false;
};

struct Answer {
    bool close = false;       // the request is malformed: end the connection, answer nothing
    std::vector<uint8_t> pdu; // the answer to send otherwise
    std::string reason;       // with close: why
};

// Serves one request; a write goes to `device` at once.
Answer Serve(const Frame& request, gateway::Commands& device, const MapSettings& settings);

// The value of input register `n` (0 to InputRegisters - 1) in a snapshot.
uint16_t InputRegister(const gateway::Snapshot& s, int n);

} // namespace modbus
