// A k7ctl command line (or one line of the shell) read into what to do.
#pragma once

#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Outcome.h"

namespace ctl {

enum class Command {
    List,
    Inputs,
    Watch,
    Outputs,
    Pulse,
    Motors,
    Address,
    Baud,
    Reset,
    Info,
    LastError,
    Shell,
    Output,   // the shell's one output
    Motor,    // the shell's one motor
    WinePort, // maps a serial port into wine's prefix; opens no driver
    State,    // inputs, and outputs and motors where known
};

struct Request {
    Command command = Command::List;
    bool json = false;
    std::optional<int32_t> serial;

    uint8_t outputs = 0;              // outputs, and pulse's --state
    bool stateGiven = false;          // pulse --state was given
    int output = 0;                   // pulse, output: 1..8
    bool on = false;                  // output
    int motor = 0;                    // motor: 1 or 2
    std::array<int16_t, 2> motors{};  // motors, motor: state indexes
    int32_t value = 0;                // address, baud
    int32_t intervalMs = 100;         // watch
    std::optional<int64_t> count;     // watch
    std::optional<int64_t> durationS; // watch
    int32_t pulseMs = 300;            // pulse
    std::string port, device;         // wine-port
};

// What a command line asked for, or the help text to print.
struct HelpText {
    std::string text;
};

using Parsed = std::variant<Request, HelpText, Outcome>;

// Reads the words after the program's name. A shell line offers the shell's
// own commands and no --json, --serial, watch or shell.
Parsed ParseRequest(const QStringList& words, bool shellLine);

bool NeedsK7(Command command);

// True when the words (after the program's name) ask for record or plot,
// which have options of their own.
bool IsRecorderCommand(const QStringList& words);

} // namespace ctl
