// What the bus accepts: its baud rates, its addresses, and the device table
// as discovery fills it.
#pragma once

#include <array>
#include <cstdint>

namespace Declarations {

inline constexpr std::array<int32_t, 5> BaudRates = {9600, 19200, 38400, 57600, 115200};
inline constexpr int32_t LowestAddress = 0;
inline constexpr int32_t HighestAddress = 14;
inline constexpr int32_t K7Type = 1;

bool IsBaudRate(int32_t rate);
bool IsBusAddress(int32_t address);

// How many entries discovery reads for a reported device count: the table has
// DeviceTableSize entries, so a larger or negative count must not reach past it.
int32_t DeviceTableCount(int32_t reported);

// How many of the first NumDevices table entries hold this address.
int AddressHolders(int32_t address);

} // namespace Declarations
