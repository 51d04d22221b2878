// This program as libk7 sees it: the folder its default driver is found
// from, the driver that opens the bus, and the name other programs see when
// it holds a K7.
#pragma once

#include <memory>
#include <string>

#include "RlbDriver.h"
#include "k7/Device.h"

namespace k7 {

std::string ProgramFolder();
std::string ProgramName();

// The driver the options name, else the one chosen for this program's
// folder, with its path in `path`; LoadError when it cannot be loaded.
std::unique_ptr<RlbDriver> LoadDriver(const Options& options, std::string& path);

} // namespace k7
