// What every program takes from the bus and its driver: the baud rates, the
// addresses, the device types, how many table entries discovery reads, and
// the driver's error text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "RlbDriver.h"

namespace k7::rules {

inline constexpr std::array<int32_t, 5> BaudRates = {9600, 19200, 38400, 57600, 115200};
inline constexpr int32_t LowestAddress = 0;
inline constexpr int32_t HighestAddress = 14;
inline constexpr int32_t K7Type = 1;

// Entries of the device table; discovery reads no more than these.
inline constexpr int DeviceTableSize = 16;

bool IsBaudRate(int32_t rate);
bool IsBusAddress(int32_t address);

// How many entries discovery reads for a reported device count: the table has
// DeviceTableSize entries, so a larger or negative count must not reach past it.
int32_t DeviceTableCount(int32_t reported);

// "K7", "P3", "RX4", "P5", "VT8" for types 1 to 5; "Undefined" for any other.
std::string DeviceTypeName(int32_t type);

// The driver's error text up to its first NUL; the driver may fill the whole
// buffer without one, so nothing past the buffer is read.
std::string ErrorTextBefore0(const ErrorTextBuffer& buffer);

} // namespace k7::rules
