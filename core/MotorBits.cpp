#include "MotorBits.h"

#include "Declarations.h"

namespace Declarations {

namespace {

uint8_t ForwardBit(int motor)
{
    return static_cast<uint8_t>(4 + 2 * motor);
}

} // namespace

uint8_t EncodeMotorState(uint8_t motorBits, int motor, int16_t state)
{
    const uint8_t a = ForwardBit(motor);
    const auto b = static_cast<uint8_t>(a + 1);
    const auto low = static_cast<uint8_t>(2 * motor);
    const bool forward = state == MotorForward || state == MotorBothHigh;
    const bool reverse = state == MotorReverse || state == MotorBothHigh;
    // A, B, then the low pair's lower and higher bit, on the byte alone.
    motorBits = forward ? SetBit(a, motorBits) : ClearBit(a, motorBits);
    motorBits = reverse ? SetBit(b, motorBits) : ClearBit(b, motorBits);
    motorBits = SetBit(low, motorBits);
    return SetBit(static_cast<uint8_t>(low + 1), motorBits);
}

uint8_t DecodeMotorState(uint8_t motorBits, int motor)
{
    const uint8_t a = ForwardBit(motor);
    const bool forward = IsBitSet(a, motorBits);
    const bool reverse = IsBitSet(static_cast<uint8_t>(a + 1), motorBits);
    return static_cast<uint8_t>((forward ? 1 : 0) + (reverse ? 2 : 0));
}

} // namespace Declarations
