// The motor byte: how a motor's state is written into it and read back out.
// Motor 0 owns bits 4 (forward, A), 5 (reverse, B) and the low pair 0, 1;
// motor 1 owns bits 6, 7 and the low pair 2, 3.
#pragma once

#include <cstdint>

namespace k7::rules {

// Motor state indexes: OFF, Forward, Reverse, and both lines high.
inline constexpr int16_t MotorOff = 0;
inline constexpr int16_t MotorForward = 1;
inline constexpr int16_t MotorReverse = 2;
inline constexpr int16_t MotorBothHigh = 3;

// The byte with motor 0 or 1 set to state 0..3 and its low pair set, as every
// command to a motor leaves it; the other motor's four bits are kept.
uint8_t EncodeMotorState(uint8_t motorBits, int motor, int16_t state);

// The state index (0..3) of motor 0 or 1 from its forward and reverse lines.
uint8_t DecodeMotorState(uint8_t motorBits, int motor);

} // namespace k7::rules
