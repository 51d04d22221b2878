#include "ModbusFrame.h"

namespace modbus {

namespace {

uint16_t Word(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void PutWord(std::vector<uint8_t>& out, size_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

} // namespace

Cut CutFrame(std::span<const uint8_t> bytes)
{
    Cut cut;
    // The protocol id and the length are known after six bytes, before the
    // rest of a frame that could never be served is waited for.
    if (bytes.size() >= 4 && Word(bytes, 2) != 0) {
        cut.kind = Cut::Bad;
        cut.reason = "protocol id " + std::to_string(Word(bytes, 2)) + ", not Modbus";
        return cut;
    }
    if (bytes.size() < 6)
        return cut;
    // The length counts the unit id and the PDU; a PDU holds at least its function code.
    const size_t length = Word(bytes, 4);
    if (length < 2 || length > MaxPdu + 1) {
        cut.kind = Cut::Bad;
        cut.reason = "a frame of " + std::to_string(HeaderSize - 1 + length) + " bytes, not 8 to " +
                     std::to_string(MaxFrame);
        return cut;
    }
    const size_t size = HeaderSize - 1 + length;
    if (bytes.size() < size)
        return cut;
    cut.kind = Cut::Whole;
    cut.used = size;
    cut.frame.transaction = Word(bytes, 0);
    cut.frame.unit = bytes[6];
    cut.frame.pdu.assign(bytes.begin() + HeaderSize,
                         bytes.begin() + static_cast<std::ptrdiff_t>(size));
    return cut;
}

std::vector<uint8_t> EncodeFrame(uint16_t transaction, uint8_t unit, std::span<const uint8_t> pdu)
{
    std::vector<uint8_t> out;
    out.reserve(HeaderSize + pdu.size());
    PutWord(out, transaction);
    PutWord(out, 0);
    PutWord(out, pdu.size() + 1);
    out.push_back(unit);
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

} // namespace modbus
