/*
 * Stateless checks and conversions over the bus's fixed limits; none calls the driver, so callers
 * pass in what it returned.
 */
#include "BusRules.h"

#include <algorithm>

namespace k7::rules {

bool IsBaudRate(int32_t rate)
{
    return std::find(BaudRates.begin(), BaudRates.end(), rate) != BaudRates.end();
}

bool IsBusAddress(int32_t address)
{
    return address >= LowestAddress && address <= HighestAddress;
}

int32_t DeviceTableCount(int32_t reported)
{
    // A reported 20 becomes 16, and -3 becomes 0.
    return std::clamp(reported, 0, DeviceTableSize);
}

std::string DeviceTypeName(int32_t type)
{
    switch (type) {
    case 1:
        return "K7";
    case 2:
        return "P3";
    case 3:
        return "RX4";
    case 4:
        return "P5";
    case 5:
        return "VT8";
    default:
        return "Undefined";
    }
}

std::string ErrorTextBefore0(const ErrorTextBuffer& buffer)
{
    // With no NUL, find returns end(), so the string takes the full buffer.
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return std::string(buffer.begin(), end);
}

} // namespace k7::rules
