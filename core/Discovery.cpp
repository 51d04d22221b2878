/*
 * Reads the device table through the driver one entry at a time and picks out the K7 in the same
 * pass. The other two functions work on a list of devices already read, such as the one FindK7
 * returns, and make no driver calls.
 */
#include "Discovery.h"

#include "BusRules.h"

namespace discovery {

namespace {

// Two K7s sharing the requested serial both count, so a search by serial can still end in
// SeveralK7.
bool Counts(const Device& device, std::optional<int32_t> serial)
{
    return device.type == k7::rules::K7Type && (!serial || device.serial == *serial);
}

} // namespace

Result FindK7(RlbDriver& driver, Reading reading, std::optional<int32_t> serial)
{
    Result result;
    result.reported = driver.GetNumberOfDevices();
    const int32_t count = k7::rules::DeviceTableCount(result.reported);
    result.devices.reserve(count);
    int found = 0;
    for (int32_t i = 0; i < count; ++i) {
        Device device;
        int32_t spare = 0;
        const int32_t code =
            driver.GetDeviceInfo(i, device.type, device.serial, spare, device.address);
        if (code != 0) {
            result.outcome = Outcome::CallFailed;
            result.failedCode = code;
            return result;
        }
        result.devices.push_back(device);
        if (!Counts(device, serial))
            continue;
        // The entry was just pushed, so its index is size minus one. Stopping at the second match
        // can leave devices shorter than count.
        if (++found == 1)
            result.k7 = static_cast<int>(result.devices.size()) - 1;
        else if (reading == Reading::UntilSecondK7)
            break;
    }
    result.outcome = found == 0 ? Outcome::NoK7 : found == 1 ? Outcome::OneK7 : Outcome::SeveralK7;
    // After a second match k7 still names the first, so it is cleared here.
    if (found != 1)
        result.k7 = -1;
    return result;
}

int AddressHolders(const std::vector<Device>& devices, int32_t address)
{
    int holders = 0;
    for (const Device& device : devices)
        holders += device.address == address ? 1 : 0;
    return holders;
}

std::vector<int32_t> K7Serials(const std::vector<Device>& devices)
{
    std::vector<int32_t> serials;
    for (const Device& device : devices)
        if (device.type == k7::rules::K7Type)
            serials.push_back(device.serial);
    return serials;
}

} // namespace discovery
