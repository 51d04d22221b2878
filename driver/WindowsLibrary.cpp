/*
 * Turns a Windows library's path and header into a running driver under wine, or into an error
 * text. The header is judged first, then the loader, the host file and the prefix are settled in
 * turn, so the slow making of a prefix starts only when the rest is in place.
 */
#include "WindowsLibrary.h"

#include <unistd.h>

#include "HostedDriver.h"

std::string WindowsHostName(uint16_t machine)
{
    if (machine == pe::MachineI386)
        return "rlbhost32.exe";
    if (machine == pe::MachineAmd64)
        return "rlbhost.exe";
    return {};
}

std::string WindowsLibraryProblem(const std::string& library, const pe::Header& header)
{
    const std::string start = "The bus driver library " + library + " ";
    // Checked first because a header that could not be read keeps library false and machine 0, and
    // would otherwise be reported as a program.
    if (!header.problem.empty())
        return start + "looks like a Windows file but cannot be read: " + header.problem + ".";
    if (!header.library)
        return start + "is a Windows program, not a library (DLL); name the driver's DLL in "
                       "RLB_DRIVER.";
    if (WindowsHostName(header.machine).empty())
        return start + "is a Windows library for " + pe::MachineName(header.machine) +
               " machines; this program runs only i386 (32-bit) and x86-64 Windows libraries, "
               "through wine.";
    return {};
}

DriverLoadResult OpenWindowsLibrary(const std::string& hostDir, const std::string& library,
                                    const pe::Header& header, const wine::StepNotice& notice)
{
    if (std::string problem = WindowsLibraryProblem(library, header); !problem.empty())
        return {nullptr, problem};
    // Two kinds are enough here, as the check above has turned away other machines.
    const std::string kind =
        header.machine == pe::MachineI386 ? "a 32-bit (i386)" : "a 64-bit (x86-64)";
    const wine::Loader loader = wine::FindLoader(header.machine);
    if (loader.program.empty())
        return {nullptr, "The bus driver library " + library + " is " + kind +
                             " Windows library; running it " + loader.problem + "."};
    const std::string host = hostDir + "/" + WindowsHostName(header.machine);
    // Reading is enough: the program executed is wine's loader, which takes the host as an
    // argument.
    if (access(host.c_str(), R_OK) != 0)
        return {nullptr, "The bus driver library " + library + " is " + kind +
                             " Windows library, which runs in the driver host " + host +
                             "; that file is missing (it is built with mingw-w64 and installed "
                             "beside rlbhost)."};
    const std::string prefix = wine::PrefixPath();
    // A prefix made by 64-bit wine serves both kinds of library.
    const wine::Loader boot = wine::FindLoader(pe::MachineAmd64);
    // Without a loader for x86-64 the library's own loader makes the prefix.
    const std::string& booter = boot.program.empty() ? loader.program : boot.program;
    if (std::string why = wine::PreparePrefix(booter, prefix, notice); !why.empty())
        return {nullptr, "The bus driver library " + library + " needs wine, but " + why + "."};
    // The host goes to wine as a Windows path, while Start gets the Unix path for its texts.
    HostLaunch launch{loader.program, {wine::WindowsPath(host)}, wine::Environment(prefix)};
    // The library's path must be absolute: /opt/x.dll becomes Z:\opt\x.dll, but x.dll would become
    // Z:x.dll, which depends on a current folder.
    return HostedDriver::Start(host, launch, wine::WindowsPath(library));
}
