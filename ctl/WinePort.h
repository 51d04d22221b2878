// k7ctl wine-port COMn DEVICE: the serial port a Windows driver library opens
// under wine, mapped to a device of this machine in the program's own prefix.
#pragma once

#include "Request.h"
#include "WinePrefix.h"

namespace ctl {

// Makes the prefix if need be and writes the port's link; the exit status.
int MapWinePort(const Request& request, const wine::StepNotice& notice);

// Before libk7 opens a Windows driver library under wine: makes wine's prefix
// if it is not there yet, telling `notice`, since that takes a while once.
// Anything amiss is left for libk7 to report when it opens the library.
void PrepareWine(const std::string& programDir, const wine::StepNotice& notice);

} // namespace ctl
