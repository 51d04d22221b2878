// A Windows driver library named on Linux: its PE header picks the host of
// its kind (rlbhost32.exe for i386, rlbhost.exe for x86-64), which runs under
// wine in the program's own prefix, made first if need be.
#pragma once

#include <string>

#include "LibraryDriver.h"
#include "PeHeader.h"
#include "WinePrefix.h"

// The host program's file name for a library of this machine; empty for a
// machine no host here can run.
std::string WindowsHostName(uint16_t machine);

// Why the Windows file `library` cannot be a driver library on this machine,
// naming what is wrong; empty when a host can run it.
std::string WindowsLibraryProblem(const std::string& library, const pe::Header& header);

// Opens `library` in its host under wine; the host is looked for in
// `hostDir`. A missing wine, host or prefix is an error saying what to do.
DriverLoadResult OpenWindowsLibrary(const std::string& hostDir, const std::string& library,
                                    const pe::Header& header, const wine::StepNotice& notice);
