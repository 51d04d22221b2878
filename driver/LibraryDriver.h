// Binds the twelve driver functions from a shared library by their exact names.
#pragma once

#include <memory>
#include <string>

#include "RlbDriver.h"

struct DriverLoadResult {
    std::unique_ptr<RlbDriver> driver; // null when loading failed
    std::string error;                 // what failed, naming the library and the missing piece
};

// Loads only a library named by an absolute path (except on Windows, where
// the maker's library is found through the system's search).
DriverLoadResult LoadDriverLibrary(const std::string& path);

// The library to load: RLB_DRIVER when set (a relative path made absolute from
// the working directory), else the simulated bus in the private library folder
// found from the program's own folder (the same relative path in the build
// tree and in every install), never from the working directory.
std::string ChooseDriverLibrary(const std::string& programDir);
