// How a k7ctl command ended: its exit status and, when it failed, one line
// saying why.
#pragma once

#include <cstdint>
#include <string>

namespace ctl {

enum ExitStatus : int {
    ExitOk = 0,
    ExitDriverFailed = 1, // a driver call returned a code other than 0
    ExitUsage = 2,        // unknown command, bad or missing argument, refused value
    ExitNoK7 = 3,         // no K7, none with the serial asked for, or several to choose from
    ExitOutputFailed = 4, // standard output could not be written (a full disk, an I/O error)
    ExitHeld = 5,         // another program controls the K7
};

struct Outcome {
    int status = ExitOk;
    std::string message; // without the program's name; empty on success
    // A driver call that failed: its name, its code and the driver's own text.
    std::string call;
    int32_t code = 0;
    std::string text;

    bool ok() const { return status == ExitOk; }
};

inline Outcome Failed(int status, std::string message)
{
    Outcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

} // namespace ctl
