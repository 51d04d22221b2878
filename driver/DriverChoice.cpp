#include "DriverChoice.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "HostedDriver.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

constexpr char HostName32[] = "rlbhost32.exe";

uint32_t Little(const uint8_t* bytes, int count)
{
    uint32_t v = 0;
    for (int i = 0; i < count; ++i)
        v |= uint32_t{bytes[i]} << (8 * i);
    return v;
}

bool ReadAt(std::ifstream& file, std::streamoff offset, uint8_t* into, std::streamsize size)
{
    file.seekg(offset);
    file.read(reinterpret_cast<char*>(into), size);
    return file.gcount() == size;
}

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
    std::ifstream file(path, std::ios::binary);
    std::array<uint8_t, 4> word{};
    // The DOS stub says where the PE header starts.
    if (!ReadAt(file, 0, word.data(), 2) || Little(word.data(), 2) != 0x5A4D)
        return 0;
    if (!ReadAt(file, 0x3C, word.data(), 4))
        return 0;
    const uint32_t pe = Little(word.data(), 4);
    std::array<uint8_t, 26> header{};
    if (pe > (1u << 20) || !ReadAt(file, pe, header.data(), header.size()))
        return 0;
    if (Little(header.data(), 4) != 0x00004550) // "PE\0\0"
        return 0;
    // The optional header's magic follows the 20-byte file header.
    switch (Little(header.data() + 24, 2)) {
    case 0x10B:
        return 32;
    case 0x20B:
        return 64;
    default:
        return 0;
    }
}

DriverLoadResult OpenDriver(const std::string& programDir)
{
    const std::string library = ChooseDriverLibrary(programDir);
    HostInputs inputs{EnvironmentHost(), static_cast<int>(8 * sizeof(void*)), 0};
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
