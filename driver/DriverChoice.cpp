#include "DriverChoice.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "HostedDriver.h"
#include "PeHeader.h"
#if !defined(_WIN32)
#include "WindowsLibrary.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

constexpr char HostName32[] = "rlbhost32.exe";

#if defined(_WIN32)
// Where the system's search would find the library the loader is given.
std::string LocateLibrary(const std::string& library)
{
    std::array<char, MAX_PATH> found{};
    const DWORD n = SearchPathA(nullptr, library.c_str(), nullptr, MAX_PATH, found.data(), nullptr);
    return n > 0 && n < MAX_PATH ? std::string(found.data()) : library;
}
#endif

std::string EnvironmentHost()
{
    const char* named = std::getenv("RLB_DRIVER_HOST");
    return named != nullptr ? named : "";
}

} // namespace

std::string ChooseDriverHost(const std::string& programDir, const HostInputs& inputs)
{
    if (!inputs.named.empty())
        return inputs.named;
    if (inputs.programBits == 64 && inputs.libraryBits == 32)
        return programDir + "/" + HostName32;
    return {};
}

int PortableExecutableBits(const std::string& path)
{
    return pe::Bits(pe::Read(path));
}

DriverLoadResult OpenDriver(const std::string& programDir, const wine::StepNotice& notice)
{
    return OpenNamedDriver(programDir, ChooseDriverLibrary(programDir), notice);
}

DriverLoadResult OpenNamedDriver(const std::string& programDir, const std::string& library,
                                 const wine::StepNotice& notice)
{
    HostInputs inputs{EnvironmentHost(), static_cast<int>(8 * sizeof(void*)), 0};
#if !defined(_WIN32)
    // A Windows library runs in its own kind of host under wine, found where
    // the simulated bus library is.
    if (const pe::Header header = pe::Read(library); inputs.named.empty() && header.portable)
        return OpenWindowsLibrary(programDir + "/" K7_DRIVER_FROM_PROGRAM, library, header, notice);
#else
    (void)notice;
#endif
#if defined(_WIN32)
    if (inputs.named.empty())
        inputs.libraryBits = PortableExecutableBits(LocateLibrary(library));
#endif
    // A bare or relative name would run whatever sits in the working
    // directory, which may be anyone's.
    if (!inputs.named.empty() && !std::filesystem::path(inputs.named).is_absolute())
        return {nullptr, "RLB_DRIVER_HOST must name the driver host by an absolute path, not \"" +
                             inputs.named + "\""};
    const std::string host = ChooseDriverHost(programDir, inputs);
    if (host.empty())
        return LoadDriverLibrary(library);
    return HostedDriver::Start(host, library);
}
