// A read-modify-write through the back door, for the concurrency tests.
#pragma once

#include <atomic>

#include "Bus.h"
#include "BusState.h"

// Adds one to a device's factory version, holding the old value across a gap
// so that two writers without the bus lock would lose counts.
inline rlbsim::Result<int32_t> CountOn(rlbsim::Bus& bus, int32_t serial)
{
    return bus.Call(rlbsim::Function::GetNumberOfDevices, {}, [serial](rlbsim::BusImage& image) {
        rlbsim::DeviceRecord* device = rlbsim::FindBySerial(image, serial);
        if (device == nullptr)
            return rlbsim::ErrNoDevice;
        const int32_t seen = device->factory.version;
        std::atomic<int> gap{0};
        while (gap.fetch_add(1, std::memory_order_relaxed) < 20000) {
        }
        device->factory.version = seen + 1;
        return rlbsim::Ok;
    });
}
