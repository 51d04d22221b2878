// The bus itself, with no K7 chosen: what is on it and the driver's last
// words, for tools that look before they pick a K7 (or where there is none).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Device.h"
#include "Export.h"

namespace k7 {

class K7_API Bus {
public:
    // Loads the driver as Device does (Options' driver and programDir; the
    // rest is not used), InitializeRLB and reads the whole device table.
    // Throws LoadError or DriverError; an empty bus is no error.
    explicit Bus(const Options& options = {});
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // CloseRLB; a second Close does nothing.
    void Close();

    std::vector<BusDevice> devices() const;
    std::string LastErrorText();
    std::string driverPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace k7
