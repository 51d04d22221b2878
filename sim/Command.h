// The rlbsim command: people and tests change and read the simulated bus with it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rlbsim {

// Exit statuses: 0 done, 1 the bus refused or could not be used, 2 wrong usage.
inline constexpr int ExitDone = 0;
inline constexpr int ExitRefused = 1;
inline constexpr int ExitUsage = 2;

// Runs one command line (without the program name) on the bus that
// Bus::DefaultPath names; results go to `out`, errors to `err`.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace rlbsim
