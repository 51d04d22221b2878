/*
 * Finds the running program's folder and name and opens the driver library. LoadDriver() takes the
 * folder from the options or from ProgramFolder(), the driver path from the options or from
 * ChooseDriverLibrary(), and turns a failed load into a LoadError. Where the program's own path
 * cannot be read, the folder falls back to ".".
 */
#include "Program.h"

#include "DriverChoice.h"

#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#endif

namespace k7 {

namespace {

#if defined(_WIN32)
std::filesystem::path Self()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so it counts as unknown.
    return length == 0 || length >= MAX_PATH ? std::filesystem::path()
                                             : std::filesystem::path(path);
}
#endif

} // namespace

std::string ProgramFolder()
{
#if defined(_WIN32)
    const std::filesystem::path self = Self();
    return self.empty() ? std::string(".") : self.parent_path().string();
#else
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
#endif
}

std::string ProgramName()
{
#if defined(_WIN32)
    const std::filesystem::path self = Self();
    return self.empty() ? std::string("k7program") : self.stem().string();
#else
    return program_invocation_short_name;
#endif
}

std::unique_ptr<RlbDriver> LoadDriver(const Options& options, std::string& path)
{
    const std::string folder = options.programDir.empty() ? ProgramFolder() : options.programDir;
    // Written before the load, so the caller has the path even when LoadError follows.
    path = options.driver.empty() ? ChooseDriverLibrary(folder) : options.driver;
    DriverLoadResult loaded = OpenNamedDriver(folder, path);
    if (!loaded.driver)
        throw LoadError(loaded.error);
    return std::move(loaded.driver);
}

} // namespace k7
