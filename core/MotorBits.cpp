/*
 * Packs a motor's state into the shared motor byte and reads it back. Encoding touches four bits
 * of the given motor; decoding looks at its two line bits alone, so the low pair does not affect
 * the result. Both need motor to be 0 or 1.
 */
#include "MotorBits.h"

namespace k7::rules {

namespace {

uint8_t ForwardBit(int motor)
{
    return static_cast<uint8_t>(4 + 2 * motor);
}

uint8_t WithBit(uint8_t value, uint8_t bit, bool set)
{
    const auto mask = static_cast<uint8_t>(1u << bit);
    return set ? static_cast<uint8_t>(value | mask) : static_cast<uint8_t>(value & ~mask);
}

bool BitSet(uint8_t value, uint8_t bit)
{
    return ((value >> bit) & 1u) != 0;
}

} // namespace

uint8_t EncodeMotorState(uint8_t motorBits, int motor, int16_t state)
{
    const uint8_t a = ForwardBit(motor);
    const auto b = static_cast<uint8_t>(a + 1);
    const auto low = static_cast<uint8_t>(2 * motor);
    // Index 3 raises both lines; a state outside 0 to 3 clears both, as OFF does. Motor 1 set to
    // Forward on a zero byte gives 0x4C.
    const bool forward = state == MotorForward || state == MotorBothHigh;
    const bool reverse = state == MotorReverse || state == MotorBothHigh;
    // A, B, then the low pair's lower and higher bit, on the byte alone.
    motorBits = WithBit(motorBits, a, forward);
    motorBits = WithBit(motorBits, b, reverse);
    motorBits = WithBit(motorBits, low, true);
    return WithBit(motorBits, static_cast<uint8_t>(low + 1), true);
}

uint8_t DecodeMotorState(uint8_t motorBits, int motor)
{
    const uint8_t a = ForwardBit(motor);
    const bool forward = BitSet(motorBits, a);
    const bool reverse = BitSet(motorBits, static_cast<uint8_t>(a + 1));
    return static_cast<uint8_t>((forward ? 1 : 0) + (reverse ? 2 : 0));
}

} // namespace k7::rules
