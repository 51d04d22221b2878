// The simulated bus with a fault that a test switches on while a program
// runs: the file named by K7_FAULT_FILE holds "crash", "hang", "garbage" or
// "print", and the next K7GetInput crashes its process, never returns,
// scribbles bytes of its own onto the channel where its host answers, or
// prints chatter on standard output and goes on as a debug build does. An
// empty or missing file means no fault; every call goes on to the simulator.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RlbAbi.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

template <typename F>
F Simulator(const char* name)
{
#if defined(_WIN32)
    static HMODULE library = LoadLibraryA("rlbsim.dll");
    return library ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                   : nullptr;
#else
    static void* library = dlopen(RLBSIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
#endif
}

#define FORWARD(name, ...)                                                                         \
    (Simulator<name##_t>(#name) ? Simulator<name##_t>(#name)(__VA_ARGS__) : 1)

std::string Fault()
{
    const char* path = std::getenv("K7_FAULT_FILE");
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return {};
    char word[16] = {};
    const size_t n = std::fread(word, 1, sizeof word - 1, file);
    std::fclose(file);
    std::string fault(word, n);
    while (!fault.empty() && (fault.back() == '\n' || fault.back() == '\r'))
        fault.pop_back();
    return fault;
}

void Act(const std::string& fault)
{
#if defined(_WIN32)
    if (fault == "crash")
        RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    if (fault == "hang")
        Sleep(INFINITE);
    if (fault == "garbage") {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "garbage!", 8, &written, nullptr);
    }
#else
    if (fault == "print") {
        std::printf("K7GetInput: reading the inputs\n");
        std::fflush(stdout);
        if (write(1, "debug: done\n", 12) != 12)
            std::abort();
    }
    if (fault == "crash")
        raise(SIGSEGV);
    if (fault == "hang")
        for (;;)
            pause();
    // The host's channel is the one socket it holds, wherever it put it.
    for (int fd = 0; fault == "garbage" && fd < 64; ++fd) {
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode) && write(fd, "garbage!", 8) != 8)
            std::abort();
    }
#endif
}

} // namespace

extern "C" {
RLB_EXPORT int32_t RLB_CALL InitializeRLB(int32_t a, int32_t b)
{
    return FORWARD(InitializeRLB, a, b);
}
RLB_EXPORT int32_t RLB_CALL GetNumberOfDevices()
{
    return FORWARD(GetNumberOfDevices);
}
RLB_EXPORT int32_t RLB_CALL GetDeviceInfo(int32_t index, int32_t* type, int32_t* serial,
                                          int32_t* spare, int32_t* address)
{
    return FORWARD(GetDeviceInfo, index, type, serial, spare, address);
}
RLB_EXPORT int32_t RLB_CALL GetAllDeviceInfo(int32_t index, int32_t* type, int32_t* serial,
                                             int32_t* version, int32_t* address, int32_t* month,
                                             int32_t* day, int32_t* year, int32_t* config)
{
    return FORWARD(GetAllDeviceInfo, index, type, serial, version, address, month, day, year,
                   config);
}
RLB_EXPORT int32_t RLB_CALL K7GetInput(int32_t address, int32_t* inputs)
{
    Act(Fault());
    return FORWARD(K7GetInput, address, inputs);
}
RLB_EXPORT int32_t RLB_CALL K7SetOutput(int32_t a, int32_t v)
{
    return FORWARD(K7SetOutput, a, v);
}
RLB_EXPORT int32_t RLB_CALL K7SetMotors(int32_t a, int32_t v)
{
    return FORWARD(K7SetMotors, a, v);
}
RLB_EXPORT int32_t RLB_CALL SetDeviceAddress(int32_t s, int32_t a)
{
    return FORWARD(SetDeviceAddress, s, a);
}
RLB_EXPORT int32_t RLB_CALL SetBaudRate(int32_t rate)
{
    return FORWARD(SetBaudRate, rate);
}
RLB_EXPORT int32_t RLB_CALL ResetRLB()
{
    return FORWARD(ResetRLB);
}
RLB_EXPORT int32_t RLB_CALL GetLastErrorText(char* buffer)
{
    return FORWARD(GetLastErrorText, buffer);
}
RLB_EXPORT int32_t RLB_CALL CloseRLB()
{
    return FORWARD(CloseRLB);
}
}
