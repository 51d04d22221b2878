// Running a Windows driver library on Linux: the wine loader that suits it,
// the program's own wine prefix (never the user's ~/.wine), made on first use
// as a step of its own, and the environment a host under wine runs with.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wine {

// What a slow step tells the person waiting: `begin` with a sentence saying
// what happens, `waiting` now and then while it lasts, `end` once it is over.
struct StepNotice {
    std::function<void(const std::string&)> begin;
    std::function<void()> waiting;
    std::function<void()> end;
};

// $XDG_DATA_HOME/k7sample/wine, else ~/.local/share/k7sample/wine.
std::string PrefixPath();

struct Loader {
    std::string program; // absolute path of the wine loader; empty when missing
    std::string problem; // what is missing and how to install it
};

// The loader for a library of this PE machine type: `wine` on PATH, else
// Debian's /usr/lib/wine/; for an i386 library the 32-bit part must be there.
Loader FindLoader(uint16_t machine);

// NAME=value entries to set for a program under wine in `prefix`, and bare
// NAMEs to remove: no debugging chatter, no install dialogs, no display.
std::vector<std::string> Environment(const std::string& prefix);

bool PrefixReady(const std::string& prefix);

// Makes the prefix with wineboot unless it is ready, telling `notice` while
// it works; waits at most `limit`. Empty on success, else why not.
std::string PreparePrefix(const std::string& loader, const std::string& prefix,
                          const StepNotice& notice,
                          std::chrono::seconds limit = std::chrono::seconds(180));

// How a Windows program under wine names a file of this machine.
std::string WindowsPath(const std::string& unixPath);

// COM1 to COM256, in any case.
bool IsPortName(const std::string& port);

// Points COMn of the prefix at `device`: the dosdevices/comN link, and wine's
// registry so the link survives wine's own scan of serial ports. Empty on success.
std::string MapPort(const std::string& loader, const std::string& prefix, const std::string& port,
                    const std::string& device);

} // namespace wine
