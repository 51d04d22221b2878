// The words and numbers every program takes and prints for the K7, written
// once. Lines count from 1; bit strings put line 1 first; words are taken in
// any case and printed in lower case; bytes are taken in decimal or 0x hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Error.h"
#include "Export.h"

namespace k7 {

inline constexpr int Lines = 8;
inline constexpr int Motors = 2;

enum class Motor : uint8_t { Off = 0, Forward = 1, Reverse = 2, Both = 3 };

// "10100000": line 1 first, 1 where the bit for that line is set. Inputs are
// printed this way straight from their word.
K7_API std::string BitString(uint8_t bits);
K7_API uint8_t ParseBitString(std::string_view text);

// Outputs as people read them: 1 where the output is ON, which is a clear
// bit in the raw byte the K7 takes.
K7_API std::string OutputString(uint8_t raw);
K7_API uint8_t ParseOutputString(std::string_view text); // gives the raw byte
// Every way a person writes all eight outputs, to the raw byte: a bit string
// as above, "on" or "off" for all eight, or a number in decimal or 0x hex
// whose bit 0 is line 1 and a 1 bit an output ON (so 0xFF is all ON, 251 is
// "11011111"). Eight characters of 0 and 1 are always a bit string.
K7_API uint8_t ParseOutputs(std::string_view text);

// "off", "forward", "reverse", "both"; taken as words in any case or as 0-3.
K7_API std::string MotorWord(Motor motor);
K7_API Motor ParseMotor(std::string_view text);

// "on" or "off", taken in any case.
K7_API std::string SwitchWord(bool on);
K7_API bool ParseSwitch(std::string_view text);

// A byte in decimal or 0x hex, 0 to 255.
K7_API uint8_t ParseByte(std::string_view text);
// A line 1-8, a motor 1-2.
K7_API int ParseLine(std::string_view text);
K7_API int ParseMotorNumber(std::string_view text);

// Version and configuration of the factory record: major "." minor with at
// least two digits, 261 reads "1.05".
K7_API std::string VersionText(int32_t raw);

// The raw bytes and what they mean.
K7_API bool InputOn(uint8_t inputs, int line);
K7_API bool OutputOn(uint8_t raw, int line);
K7_API uint8_t WithOutput(uint8_t raw, int line, bool on);
K7_API Motor MotorOf(uint8_t raw, int motor);
// The motor byte with one motor set as every motor command leaves it (its
// low pair of bits set too); the other motor's bits are kept.
K7_API uint8_t WithMotor(uint8_t raw, int motor, Motor state);

} // namespace k7
