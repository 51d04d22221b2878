#include "BusRules.h"

#include <algorithm>

#include "Declarations.h"

namespace Declarations {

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
    return std::clamp(reported, 0, DeviceTableSize);
}

int AddressHolders(int32_t address)
{
    const auto end = DeviceAddress.begin() + DeviceTableCount(NumDevices);
    return static_cast<int>(std::count(DeviceAddress.begin(), end, address));
}

} // namespace Declarations
