// k7ctl from a parsed command line to its exit status.
#pragma once

#include "Printer.h"
#include "Request.h"
#include "RlbDriver.h"
#include "StopSignals.h"

namespace ctl {

// Opens the bus, chooses the K7, runs the command and closes the bus again
// on every way out; failures go to standard error. Returns the exit status.
int RunProgram(RlbDriver& driver, const Request& request, StopSignals& stop, Printer& out);

} // namespace ctl
