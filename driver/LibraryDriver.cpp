#include "LibraryDriver.h"

#include <cstdlib>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
using LibraryHandle = HMODULE;
LibraryHandle openLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* findSymbol(LibraryHandle h, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(h, name));
}
void closeLibrary(LibraryHandle h) { FreeLibrary(h); }
std::string openError() { return "error " + std::to_string(GetLastError()); }
#else
using LibraryHandle = void*;
LibraryHandle openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* findSymbol(LibraryHandle h, const char* name) { return dlsym(h, name); }
void closeLibrary(LibraryHandle h) { dlclose(h); }
std::string openError()
{
    const char* e = dlerror();
    return e ? e : "unknown error";
}
#endif

struct Entry {
    const char* name;
    void** slot;
};

class LibraryDriver final : public RlbDriver {
public:
    explicit LibraryDriver(LibraryHandle handle) : handle_(handle) {}
    ~LibraryDriver() override { closeLibrary(handle_); }
    LibraryDriver(const LibraryDriver&) = delete;
    LibraryDriver& operator=(const LibraryDriver&) = delete;

    // Fills every entry point; returns the name of the first one missing, or empty.
    std::string bind()
    {
        const Entry entries[] = {
            {"InitializeRLB", reinterpret_cast<void**>(&initializeRLB_)},
            {"GetNumberOfDevices", reinterpret_cast<void**>(&getNumberOfDevices_)},
            {"GetDeviceInfo", reinterpret_cast<void**>(&getDeviceInfo_)},
            {"GetAllDeviceInfo", reinterpret_cast<void**>(&getAllDeviceInfo_)},
            {"K7GetInput", reinterpret_cast<void**>(&k7GetInput_)},
            {"K7SetOutput", reinterpret_cast<void**>(&k7SetOutput_)},
            {"K7SetMotors", reinterpret_cast<void**>(&k7SetMotors_)},
            {"SetDeviceAddress", reinterpret_cast<void**>(&setDeviceAddress_)},
            {"SetBaudRate", reinterpret_cast<void**>(&setBaudRate_)},
            {"ResetRLB", reinterpret_cast<void**>(&resetRLB_)},
            {"GetLastErrorText", reinterpret_cast<void**>(&getLastErrorText_)},
            {"CloseRLB", reinterpret_cast<void**>(&closeRLB_)},
        };
        for (const Entry& e : entries) {
            *e.slot = findSymbol(handle_, e.name);
            if (*e.slot == nullptr)
                return e.name;
        }
        return {};
    }

    int32_t InitializeRLB(int32_t a, int32_t b) override { return initializeRLB_(a, b); }
    int32_t GetNumberOfDevices() override { return getNumberOfDevices_(); }
    int32_t GetDeviceInfo(int32_t index, int32_t& type, int32_t& serial, int32_t& spare,
                          int32_t& address) override
    {
        return getDeviceInfo_(index, &type, &serial, &spare, &address);
    }
    int32_t GetAllDeviceInfo(int32_t index, int32_t& type, int32_t& serial, int32_t& version,
                             int32_t& address, int32_t& month, int32_t& day, int32_t& year,
                             int32_t& config) override
    {
        return getAllDeviceInfo_(index, &type, &serial, &version, &address, &month, &day, &year,
                                 &config);
    }
    int32_t K7GetInput(int32_t address, int32_t& inputs) override
    {
        return k7GetInput_(address, &inputs);
    }
    int32_t K7SetOutput(int32_t address, int32_t outputs) override
    {
        return k7SetOutput_(address, outputs);
    }
    int32_t K7SetMotors(int32_t address, int32_t motors) override
    {
        return k7SetMotors_(address, motors);
    }
    int32_t SetDeviceAddress(int32_t serial, int32_t address) override
    {
        return setDeviceAddress_(serial, address);
    }
    int32_t SetBaudRate(int32_t rate) override { return setBaudRate_(rate); }
    int32_t ResetRLB() override { return resetRLB_(); }
    int32_t GetLastErrorText(ErrorTextBuffer& buffer) override
    {
        return getLastErrorText_(buffer.data());
    }
    int32_t CloseRLB() override { return closeRLB_(); }

private:
    LibraryHandle handle_;
    InitializeRLB_t initializeRLB_ = nullptr;
    GetNumberOfDevices_t getNumberOfDevices_ = nullptr;
    GetDeviceInfo_t getDeviceInfo_ = nullptr;
    GetAllDeviceInfo_t getAllDeviceInfo_ = nullptr;
    K7GetInput_t k7GetInput_ = nullptr;
    K7SetOutput_t k7SetOutput_ = nullptr;
    K7SetMotors_t k7SetMotors_ = nullptr;
    SetDeviceAddress_t setDeviceAddress_ = nullptr;
    SetBaudRate_t setBaudRate_ = nullptr;
    ResetRLB_t resetRLB_ = nullptr;
    GetLastErrorText_t getLastErrorText_ = nullptr;
    CloseRLB_t closeRLB_ = nullptr;
};

} // namespace

DriverLoadResult LoadDriverLibrary(const std::string& path)
{
#if !defined(_WIN32)
    // A name without a folder would be looked up along the library search
    // path, where an empty element means the working directory.
    if (path.empty() || path.front() != '/')
        return {nullptr, "The bus driver library \"" + path +
                             "\" is not a path to a file, so it is not loaded: name it with a "
                             "folder in RLB_DRIVER, for example ./" + path + " or /usr/lib/" + path};
#endif
    LibraryHandle handle = openLibrary(path);
    if (handle == nullptr)
        return {nullptr, "The bus driver library " + path + " could not be loaded: " + openError()};

    auto driver = std::make_unique<LibraryDriver>(handle);
    const std::string missing = driver->bind();
    if (!missing.empty())
        return {nullptr, "The bus driver library " + path + " lacks the function " + missing + "."};
    return {std::move(driver), {}};
}

std::string ChooseDriverLibrary(const std::string& programDir)
{
#if defined(_WIN32)
    (void)programDir;
    return "RLBDrv32.DLL";
#else
    if (const char* chosen = std::getenv("RLB_DRIVER"); chosen != nullptr && *chosen != '\0') {
        const std::string name = chosen;
        // Taken from the working directory only when written with a folder;
        // a bare name stays bare and the loader refuses it.
        if (name.front() == '/' || name.find('/') == std::string::npos)
            return name;
        char* here = getcwd(nullptr, 0);
        const std::string absolute = here != nullptr ? std::string(here) + "/" + name : name;
        std::free(here);
        return absolute;
    }
    return programDir + "/" K7_DRIVER_FROM_PROGRAM "/librlbsim.so";
#endif
}
