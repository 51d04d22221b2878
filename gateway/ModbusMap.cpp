/*
 * Turns one Modbus request PDU into an answer PDU, reading from the device's snapshot and writing
 * through its commands. Serve runs its checks in a fixed order and later steps lean on earlier
 * ones: Parse settles the size, QuantityAllowed and InMap bound the count and the address, and
 * only then do the read and write helpers index and shift without testing again. A refused request
 * becomes an exception answer, while a PDU of the wrong size asks the caller to end the
 * connection. Nothing is kept here between calls; the state lives in the device.
 */
#include "ModbusMap.h"

#include <algorithm>
#include <optional>

#include "MotorBits.h"

namespace modbus {

namespace {

using gateway::Refusal;
using gateway::Snapshot;

// The fields every request of a function carries, read from its PDU.
struct Request {
    uint8_t function = 0;
    int address = 0;
    // Both sit in the same two bytes of the PDU, so Parse reads them alike; a single coil write
    // that switches ON has 0xFF00 here.
    int count = 0;               // a quantity, or for the single writes the value
    std::vector<uint8_t> values; // the multiple writes' data
};

// High byte first: 0x01 0x2C is 300. The caller makes sure that at + 1 is still inside the vector.
uint16_t Word(const std::vector<uint8_t>& pdu, size_t at)
{
    return static_cast<uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

void PutWord(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// An exception answer is the function code with its top bit set, then the code: function 3 with
// IllegalDataAddress gives 0x83 0x02.
Answer Refused(uint8_t function, Exception code)
{
    return {false, {static_cast<uint8_t>(function | 0x80), code}, {}};
}

// Sets close and leaves the PDU empty, so the connection ends with this text as its reason and the
// client gets no exception.
Answer Malformed(uint8_t function, size_t size)
{
    return {true,
            {},
            "function " + std::to_string(function) + " with a PDU of " + std::to_string(size) +
                " bytes"};
}

bool Known(uint8_t function)
{
    switch (function) {
    case ReadCoils:
    case ReadDiscreteInputs:
    case ReadHoldingRegisters:
    case ReadInputRegisters:
    case WriteSingleCoil:
    case WriteSingleRegister:
    case WriteMultipleCoils:
    case WriteMultipleRegisters:
        return true;
    default:
        return false;
    }
}

bool Writes(uint8_t function)
{
    return function == WriteSingleCoil || function == WriteSingleRegister ||
           function == WriteMultipleCoils || function == WriteMultipleRegisters;
}

// The request's fields when the PDU has exactly the size its function needs.
std::optional<Request> Parse(const std::vector<uint8_t>& pdu)
{
    Request r;
    // CutFrame passes on no frame without a function code, so the first byte exists even before
    // the size is tested.
    r.function = pdu[0];
    if (pdu.size() < 5)
        return std::nullopt;
    r.address = Word(pdu, 1);
    r.count = Word(pdu, 3);
    if (r.function == WriteMultipleCoils || r.function == WriteMultipleRegisters) {
        // Six bytes come before the data, the last of them the data's byte count. Two registers
        // make 4 data bytes, so that PDU must be exactly 10 bytes long.
        if (pdu.size() < 6 || pdu.size() != 6u + pdu[5])
            return std::nullopt;
        r.values.assign(pdu.begin() + 6, pdu.end());
        return r;
    }
    return pdu.size() == 5 ? std::optional<Request>(r) : std::nullopt;
}

// Exception 3 for a quantity no request of this function may ask for.
bool QuantityAllowed(const Request& r)
{
    switch (r.function) {
    case ReadCoils:
    case ReadDiscreteInputs:
        return r.count >= 1 && r.count <= 2000;
    case ReadHoldingRegisters:
    case ReadInputRegisters:
        return r.count >= 1 && r.count <= 125;
    case WriteSingleCoil:
        return r.count == 0xFF00 || r.count == 0x0000;
    case WriteMultipleCoils:
        // The data must fill the quantity rounded up to whole bytes, 10 coils needing (10 + 7) / 8
        // = 2, because WriteCoils indexes it by coil number without a further test.
        return r.count >= 1 && r.count <= 1968 && r.values.size() == size_t(r.count + 7) / 8;
    case WriteMultipleRegisters:
        return r.count >= 1 && r.count <= 123 && r.values.size() == size_t(r.count) * 2;
    default:
        return true; // a single register's value is judged by the register
    }
}

// The first address past the request and the table's size.
bool InMap(const Request& r)
{
    // A single write keeps its value in count. Added to the address, the 0xFF00 of an ON would
    // push the end far past the table, so it counts as one address.
    const bool single = r.function == WriteSingleCoil || r.function == WriteSingleRegister;
    // Both terms come from 16-bit fields, so the int sum cannot overflow. For coils, address 6
    // with count 2 ends at 8 and fits; count 3 ends at 9 and is refused.
    const int end = r.address + (single ? 1 : r.count);
    switch (r.function) {
    case ReadCoils:
    case ReadDiscreteInputs:
    case WriteSingleCoil:
    case WriteMultipleCoils:
        return end <= Bits;
    case ReadHoldingRegisters:
    case WriteSingleRegister:
    case WriteMultipleRegisters:
        return end <= HoldingRegisters;
    default:
        return end <= InputRegisters;
    }
}

// The register values a register write carries, in address order.
std::vector<int> RegisterValues(const Request& r)
{
    if (r.function == WriteSingleRegister)
        return {r.count};
    std::vector<int> values;
    for (size_t i = 0; i + 1 < r.values.size(); i += 2)
        values.push_back(Word(r.values, i));
    return values;
}

// Called after InMap, so the default case can only be motor register 0 or 1. Serve judges all
// values of a request before the first command goes out.
bool RegisterValueAllowed(int reg, int value)
{
    switch (reg) {
    case PulseRegister:
        return value >= 1 && value <= 8;
    case RestartRegister:
        return value == 1;
    default:
        return value >= k7::rules::MotorOff && value <= k7::rules::MotorBothHigh;
    }
}

// Only the state registers are served while the K7 is failed, and only a restart taken.
bool ServedWhileFailed(const Request& r)
{
    // Registers 3 and 4 may be read together or singly. Address 3 with count 2 ends at 5 and
    // passes; address 2 with count 2 is refused, as it takes in the motor byte.
    if (r.function == ReadInputRegisters)
        return r.address >= StateRegister && r.address + r.count <= FailureRegister + 1;
    if (r.function == WriteSingleRegister)
        return r.address == RestartRegister;
    if (r.function == WriteMultipleRegisters)
        return r.address == RestartRegister && r.count == 1;
    return false;
}

// A read covers consecutive addresses, so it includes the input byte, register 0, only when it
// starts there. Reads from register 1 up do not depend on the inputs being known.
bool ReadsInputs(const Request& r)
{
    return r.function == ReadDiscreteInputs || (r.function == ReadInputRegisters && r.address == 0);
}

// The first bit asked for lands in bit 0 of the first byte: byte 0x14 from address 2 with count 3
// gives bits 1, 0, 1, packed as 0x05. InMap keeps address + i below 8.
std::vector<uint8_t> PackBits(uint8_t byte, int address, int count)
{
    std::vector<uint8_t> out(size_t(count + 7) / 8, 0);
    for (int i = 0; i < count; ++i)
        if ((byte >> (address + i)) & 1)
            out[size_t(i) / 8] = static_cast<uint8_t>(out[size_t(i) / 8] | 1u << (i % 8));
    return out;
}

uint16_t HoldingRegister(const Snapshot& s, int n)
{
    if (n <= 1)
        return k7::rules::DecodeMotorState(s.motors, n);
    return 0; // the pulse and restart registers are commands only
}

// Builds function, byte count, data. The byte count fits its one byte because InMap has already
// limited a read to 8 bits or 14 registers, at most 28 bytes.
Answer Read(const Request& r, const Snapshot& s)
{
    Answer a;
    a.pdu.push_back(r.function);
    if (r.function == ReadCoils || r.function == ReadDiscreteInputs) {
        // A coil is 1 while its output is ON, which a clear bit drives.
        const uint8_t byte = r.function == ReadCoils ? static_cast<uint8_t>(~s.outputs) : s.inputs;
        const std::vector<uint8_t> bits = PackBits(byte, r.address, r.count);
        a.pdu.push_back(static_cast<uint8_t>(bits.size()));
        a.pdu.insert(a.pdu.end(), bits.begin(), bits.end());
        return a;
    }
    a.pdu.push_back(static_cast<uint8_t>(2 * r.count));
    for (int n = r.address; n < r.address + r.count; ++n)
        PutWord(a.pdu,
                r.function == ReadInputRegisters ? InputRegister(s, n) : HoldingRegister(s, n));
    return a;
}

// Translates the device's verdict into the answer. A restart while working is reported as a bad
// value, the same as a number out of range, and a read-only device looks like one without the
// write function.
Answer Done(const Request& r, Refusal refusal, const std::vector<uint8_t>& pdu)
{
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::OutOfRange:
    case Refusal::Working:
        return Refused(r.function, IllegalDataValue);
    case Refusal::ReadOnly:
        return Refused(r.function, IllegalFunction);
    case Refusal::Failed:
        return Refused(r.function, DeviceFailure);
    }
    // A write's answer echoes the request's address and value or quantity.
    return {false, std::vector<uint8_t>(pdu.begin(), pdu.begin() + 5), {}};
}

Refusal WriteCoils(const Request& r, gateway::Commands& device)
{
    if (r.function == WriteSingleCoil)
        return device.SetOutput(r.address + 1, r.count == 0xFF00);
    // Starts from the byte last written so that coils outside the request keep their state. With
    // outputs 0xFF, address 2, count 2 and data 0x01, coil 2 goes ON and clears its bit, coil 3
    // stays OFF, and 0xFB is written once.
    uint8_t outputs = device.snapshot().outputs;
    for (int i = 0; i < r.count; ++i) {
        const bool on = (r.values[size_t(i) / 8] >> (i % 8)) & 1;
        const auto bit = static_cast<uint8_t>(1u << (r.address + i));
        outputs = on ? static_cast<uint8_t>(outputs & ~bit) : static_cast<uint8_t>(outputs | bit);
    }
    return device.SetOutputs(outputs);
}

// Motors in one write, then the pulse, then the restart; judged whole first,
// so that a part refused leaves the others undone.
Refusal WriteRegisters(const Request& r, const std::vector<int>& values, gateway::Commands& device)
{
    const int end = r.address + static_cast<int>(values.size());
    // Tested before the motors are touched: a request that spans registers 0 to 3 on a working K7
    // must not move a motor and then be refused for its restart.
    if (r.address <= RestartRegister && RestartRegister < end && !device.snapshot().failed)
        return Refusal::Working;
    uint8_t motors = device.snapshot().motors;
    bool motorsWritten = false;
    for (size_t i = 0; i < values.size(); ++i) {
        const int reg = r.address + static_cast<int>(i);
        if (reg <= 1) {
            // Each motor changes only its own part of the byte, so writing register 1 alone
            // carries motor 1's present state along.
            motors = k7::rules::EncodeMotorState(motors, reg, static_cast<int16_t>(values[i]));
            motorsWritten = true;
        }
    }
    // Motors go first and a refusal returns here, so no pulse starts after a motor write that
    // failed.
    if (motorsWritten)
        if (const Refusal refused = device.SetMotors(motors); refused != Refusal::None)
            return refused;
    for (size_t i = 0; i < values.size(); ++i) {
        const int reg = r.address + static_cast<int>(i);
        Refusal refused = Refusal::None;
        if (reg == PulseRegister)
            refused = device.Pulse(values[i]);
        else if (reg == RestartRegister)
            refused = device.Restart();
        if (refused != Refusal::None)
            return refused;
    }
    return Refusal::None;
}

} // namespace

uint16_t InputRegister(const Snapshot& s, int n)
{
    // Keeps the low 16 bits, so a negative failure code arrives in two's complement: -1 reads as
    // 65535.
    const auto word = [](int32_t v) { return static_cast<uint16_t>(v); };
    switch (n) {
    case 0:
        return s.inputs;
    case 1:
        return s.outputs;
    case 2:
        return s.motors;
    case 3:
        return s.failed ? 1 : 0;
    case 4:
        return word(s.lastFailure);
    case 5:
        // A serial of 0x00012345 reads as 1 here and 0x2345 in the next register.
        return word(s.serial >> 16);
    case 6:
        return word(s.serial);
    case 7:
        return word(s.address);
    case 8:
        // Divided so that high rates fit 16 bits: 115200 is served as 1152, 9600 as 96.
        return word(s.baud / 100);
    case 9:
        return word(s.record.version);
    case 10:
        return word(s.record.year);
    case 11:
        return word(s.record.month);
    case 12:
        return word(s.record.day);
    case 13:
        return word(s.record.config);
    default:
        return 0;
    }
}

Answer Serve(const Frame& request, gateway::Commands& device, const MapSettings& settings)
{
    const uint8_t function = request.pdu[0];
    // On TCP, 0 and 255 also mean "the device at the other end".
    const bool served = request.unit == 0 || request.unit == 255 ||
                        std::find(settings.units.begin(), settings.units.end(), request.unit) !=
                            settings.units.end();
    // The unit is judged before anything else, so even a malformed PDU for a foreign unit gets an
    // exception and leaves the connection open.
    if (!served)
        return Refused(function, GatewayPathUnavailable);
    if (!Known(function))
        return Refused(function, IllegalFunction);
    const std::optional<Request> parsed = Parse(request.pdu);
    if (!parsed)
        return Malformed(function, request.pdu.size());
    const Request& r = *parsed;
    // Comes after Parse, so a malformed write still ends the connection in read-only mode.
    if (settings.readOnly && Writes(function))
        return Refused(function, IllegalFunction);
    if (!QuantityAllowed(r))
        return Refused(function, IllegalDataValue);
    if (!InMap(r))
        return Refused(function, IllegalDataAddress);
    std::vector<int> values;
    if (function == WriteSingleRegister || function == WriteMultipleRegisters) {
        values = RegisterValues(r);
        for (size_t i = 0; i < values.size(); ++i)
            if (!RegisterValueAllowed(r.address + static_cast<int>(i), values[i]))
                return Refused(function, IllegalDataValue);
    }
    // Range errors have been answered by now, so a client with a wrong address learns that even
    // while the K7 is failed.
    if (device.snapshot().failed && !ServedWhileFailed(r))
        return Refused(function, DeviceFailure);
    // Until the inputs are known, the snapshot's input byte is no reading, and an exception is
    // sent in its place.
    if (!device.snapshot().inputsKnown && ReadsInputs(r))
        return Refused(function, DeviceFailure);
    if (!Writes(function))
        return Read(r, device.snapshot());
    const Refusal refusal = function == WriteSingleCoil || function == WriteMultipleCoils
                                ? WriteCoils(r, device)
                                : WriteRegisters(r, values, device);
    return Done(r, refusal, request.pdu);
}

} // namespace modbus
