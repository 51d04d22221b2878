// Which way the program reaches its driver library: loaded into the program
// itself, or into a driver host process (rlbhost) of the library's own kind.
// The panel and k7ctl both open their driver here.
#pragma once

#include <string>

#include "LibraryDriver.h"
#include "WinePrefix.h"

// What the choice of host depends on. `named` is RLB_DRIVER_HOST; the bit
// counts are 32 or 64, and 0 for a library whose kind could not be read.
struct HostInputs {
    std::string named;
    int programBits = 0;
    int libraryBits = 0;
};

// The host program to run the library in, or empty to load it in-process. A
// named host always wins; otherwise a 32-bit library under a 64-bit program
// needs the 32-bit host that ships beside the program.
std::string ChooseDriverHost(const std::string& programDir, const HostInputs& inputs);

// 32 or 64 for a Windows library (the kind in its PE header), 0 for anything else.
int PortableExecutableBits(const std::string& path);

// Chooses the library and the way to reach it from the environment and the
// library itself, and opens it. On Linux a Windows library runs under wine;
// `notice` hears of the one slow step, making wine's prefix on first use.
DriverLoadResult OpenDriver(const std::string& programDir, const wine::StepNotice& notice = {});
// The same for a library the caller named instead of the environment.
DriverLoadResult OpenNamedDriver(const std::string& programDir, const std::string& library,
                                 const wine::StepNotice& notice = {});
