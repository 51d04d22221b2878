// k7ctl from a parsed command line to its exit status.
#pragma once

#include "Printer.h"
#include "Request.h"
#include "StopSignals.h"

namespace ctl {

// Opens the bus or the K7 through libk7, runs the command and closes again
// on every way out; failures go to standard error. Returns the exit status.
// `inputOpen` says whether the program was started with a standard input.
int RunProgram(const Request& request, StopSignals& stop, Printer& out, bool inputOpen = true);

// The exit status once output has failed with `outputError` (an errno, 0
// for none): a line on standard error and a failure, or for a reader that
// went away the end by SIGPIPE that a pipeline expects.
int Finish(int status, int outputError);

} // namespace ctl
