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

// One count, asked again while the bus answers busy: a busy answer did
// nothing, and on a loaded machine the holder of the lock can be kept off
// the processor for longer than a call waits.
inline rlbsim::Status CountOnce(rlbsim::Bus& bus, int32_t serial)
{
    rlbsim::Result<int32_t> counted;
    do
        counted = CountOn(bus, serial);
    while (counted.status.code == rlbsim::ErrBusBusy);
    if (counted.ok() && counted.value != rlbsim::Ok)
        return {counted.value, "the count was refused"};
    return counted.status;
}

// A driver call, made again while it answers busy, for the same reason.
template <class Call>
int32_t UntilNotBusy(Call call)
{
    int32_t code = 0;
    do
        code = call();
    while (code == rlbsim::ErrBusBusy);
    return code;
}

// Opens the bus, asked again while it answers busy.
inline rlbsim::Status OpenWhenFree(rlbsim::Bus& bus, const std::string& path)
{
    rlbsim::Status opened;
    do
        opened = bus.Open(path);
    while (opened.code == rlbsim::ErrBusBusy);
    return opened;
}
