/*
 * Prepares wine's prefix for a Windows driver library and maps a serial port name to a device in
 * it. PrepareWine returns early when wine is not needed or the prefix is ready, and drops the
 * error text of PreparePrefix. MapWinePort instead reports each failure through Complain and
 * returns an exit status. On Windows the first does nothing and the second refuses.
 */
#include "WinePort.h"

#include <cstdio>
#include <cstdlib>

#include "DriverChoice.h"
#include "Outcome.h"
#include "PeHeader.h"
#include "Printer.h"

namespace ctl {

#if defined(_WIN32)
// A Windows driver opens the ports of its own system; there is no wine here.
void PrepareWine(const std::string&, const wine::StepNotice&) {}

int MapWinePort(const Request&, const wine::StepNotice&)
{
    Complain("wine-port: only for a Windows driver run under wine on Linux; on Windows the "
             "driver opens the system's own ports");
    return ExitUsage;
}
#else
void PrepareWine(const std::string& programDir, const wine::StepNotice& notice)
{
    const pe::Header header = pe::Read(ChooseDriverLibrary(programDir));
    const char* host = std::getenv("RLB_DRIVER_HOST");
    // With a host named in RLB_DRIVER_HOST wine is not prepared here; a variable set to nothing
    // counts as unset.
    if (!header.portable || (host != nullptr && *host != '\0'))
        return;
    if (wine::PrefixReady(wine::PrefixPath()))
        return;
    // A prefix made by 64-bit wine serves both kinds of library.
    wine::Loader loader = wine::FindLoader(pe::MachineAmd64);
    if (loader.program.empty())
        loader = wine::FindLoader(header.machine);
    if (!loader.program.empty())
        wine::PreparePrefix(loader.program, wine::PrefixPath(), notice);
}

int MapWinePort(const Request& request, const wine::StepNotice& notice)
{
    // Checked first, so a bad name is refused before the prefix is touched.
    if (!wine::IsPortName(request.port)) {
        Complain("wine-port: \"" + request.port + "\" is not a serial port name (COM1 to COM256)");
        return ExitUsage;
    }
    // A prefix made by 64-bit wine serves both kinds of library.
    wine::Loader loader = wine::FindLoader(pe::MachineAmd64);
    // No library is read here, so the fallback is always the 32-bit loader, where PrepareWine goes
    // by the library's header.
    if (loader.program.empty())
        loader = wine::FindLoader(pe::MachineI386);
    if (loader.program.empty()) {
        Complain("wine-port: a Windows driver library " + loader.problem);
        return ExitDriverFailed;
    }
    const std::string prefix = wine::PrefixPath();
    // The prefix has to exist before MapPort works in it; an empty string from either call means
    // success.
    if (std::string why = wine::PreparePrefix(loader.program, prefix, notice); !why.empty()) {
        Complain("wine-port: " + why);
        return ExitDriverFailed;
    }
    if (std::string why = wine::MapPort(loader.program, prefix, request.port, request.device);
        !why.empty()) {
        Complain("wine-port: " + why);
        return ExitDriverFailed;
    }
    std::printf("%s %s\n", request.port.c_str(), request.device.c_str());
    return ExitOk;
}
#endif

} // namespace ctl
