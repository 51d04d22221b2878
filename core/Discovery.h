// Finding the one K7 on the bus: the device table read in index order, and
// the entry of the K7 the program serves. It opens nothing and shows nothing;
// each program says what an outcome means to its user.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "RlbDriver.h"

namespace discovery {

struct Device {
    int32_t type = 0;
    int32_t serial = 0;
    int32_t address = 0;
};

enum class Outcome {
    OneK7,      // k7 names its entry
    NoK7,       // none, or none with the serial asked for
    SeveralK7,  // more than one to choose from
    CallFailed, // GetDeviceInfo returned failedCode for entry devices.size()
};

enum class Reading {
    UntilSecondK7, // stop at a second K7, as the panel's start-up does
    WholeTable,    // every entry, for a program that lists or chooses among several
};

struct Result {
    Outcome outcome = Outcome::NoK7;
    int32_t reported = 0;        // what GetNumberOfDevices returned
    std::vector<Device> devices; // the entries read, in index order
    int k7 = -1;                 // with OneK7: the K7's index in devices
    int32_t failedCode = 0;      // with CallFailed: what the driver returned
};

// Counts the devices (at most the table's size: a larger or negative count
// never reads past it), then reads each record with GetDeviceInfo in
// ascending index order, stopping at the first call that fails. With a
// serial, only K7s with that serial count.
Result FindK7(RlbDriver& driver, Reading reading = Reading::UntilSecondK7,
              std::optional<int32_t> serial = {});

// How many devices of a table hold this address.
int AddressHolders(const std::vector<Device>& devices, int32_t address);

// The serials of the K7s in a table, in index order.
std::vector<int32_t> K7Serials(const std::vector<Device>& devices);

} // namespace discovery
