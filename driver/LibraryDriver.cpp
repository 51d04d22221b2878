/*
 * Loads a driver library into the calling process and presents it through the driver interface.
 * Loading opens the file, hands the handle to a driver object, then has that object look up the
 * listed functions; calls go straight through the stored pointers, so they may be made only once
 * that binding has succeeded. The object owns the handle, so a failed binding also unloads the
 * library. Which path to load is decided separately, and small wrappers hide the difference
 * between Windows and dlopen systems.
 */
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
LibraryHandle openLibrary(const std::string& path)
{
    return LoadLibraryA(path.c_str());
}
void* findSymbol(LibraryHandle h, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(h, name));
}
void closeLibrary(LibraryHandle h)
{
    FreeLibrary(h);
}
std::string openError()
{
    return "error " + std::to_string(GetLastError());
}
#else
using LibraryHandle = void*;
LibraryHandle openLibrary(const std::string& path)
{
    // RTLD_NOW makes an unresolved symbol fail the load here instead of at a later call;
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded afterwards.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* findSymbol(LibraryHandle h, const char* name)
{
    return dlsym(h, name);
}
void closeLibrary(LibraryHandle h)
{
    dlclose(h);
}
std::string openError()
{
    const char* e = dlerror();
    // dlerror gives null when no error is pending, and reading the text clears it, so it is
    // fetched once and kept.
    return e ? e : "unknown error";
}
#endif

// A call of the library's function with the interface's arguments: an out-cell
// goes as its address, the error-text buffer as its first byte.
template <typename Signature>
struct Through;
template <typename... P>
struct Through<int32_t(P...)> {
    typename RlbAbiPointer<int32_t(P...)>::type function;

    int32_t operator()(rlb::DriverParam<P>... args) const { return function(Pass<P>(args)...); }

    template <typename K>
    static auto Pass(rlb::DriverParam<K> arg)
    {
        // For an Out or Text kind the parameter is itself a reference, so the pointer reaches the
        // caller's own cell or buffer, not a copy. K7GetInput(address, inputs) thus becomes
        // function(address, &inputs).
        if constexpr (std::is_same_v<K, rlb::Out>)
            return &arg;
        else if constexpr (std::is_same_v<K, rlb::Text>)
            return arg.data();
        else
            return arg;
    }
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
// The first missing name ends bind early and leaves the later slots null, so the object must not
// be called after a non-empty result.
#define RLB_BIND(name, params, args)                                                               \
    if (!bindOne(#name, functions_.name))                                                          \
        return #name;
        RLB_FUNCTIONS(RLB_BIND)
#undef RLB_BIND
        return {};
    }

// The args of the list carry their own parentheses, so they form the call's argument list as they
// stand, for example (address, inputs).
#define RLB_CALL_THROUGH(name, params, args)                                                       \
    int32_t name params override                                                                   \
    {                                                                                              \
        return Through<rlb::signature::name>{functions_.name} args;                                \
    }
    RLB_FUNCTIONS(RLB_CALL_THROUGH)
#undef RLB_CALL_THROUGH

private:
    template <typename F>
    bool bindOne(const char* name, F& slot)
    {
        void* found = findSymbol(handle_, name);
        *reinterpret_cast<void**>(&slot) = found;
        return found != nullptr;
    }

    LibraryHandle handle_;
    struct Functions {
#define RLB_SLOT(name, params, args) name##_t name = nullptr;
        RLB_FUNCTIONS(RLB_SLOT)
#undef RLB_SLOT
    } functions_;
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
                             "folder in RLB_DRIVER, for example ./" +
                             path + " or /usr/lib/" + path};
#endif
    LibraryHandle handle = openLibrary(path);
    if (handle == nullptr)
        return {nullptr, "The bus driver library " + path + " could not be loaded: " + openError()};

    // From here the driver object closes the library, on the error return below as well.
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
    // An empty RLB_DRIVER counts as unset.
    if (const char* chosen = std::getenv("RLB_DRIVER"); chosen != nullptr && *chosen != '\0') {
        const std::string name = chosen;
        // Taken from the working directory only when written with a folder;
        // a bare name stays bare and the loader refuses it.
        if (name.front() == '/' || name.find('/') == std::string::npos)
            return name;
        // With a null buffer getcwd allocates the text itself, hence the free below. If it fails,
        // the name stays relative and LoadDriverLibrary refuses it.
        char* here = getcwd(nullptr, 0);
        const std::string absolute = here != nullptr ? std::string(here) + "/" + name : name;
        std::free(here);
        return absolute;
    }
    // The macro is a string literal joined to its neighbours, so the result is absolute only when
    // programDir is.
    return programDir + "/" K7_DRIVER_FROM_PROGRAM "/librlbsim.so";
#endif
}
