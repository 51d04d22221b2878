#include "StopSignals.h"

#include <atomic>
#include <csignal>
#include <windows.h>

namespace ctl {

namespace {

// The console calls its handler on a thread of its own; the handler only
// records which stop came and wakes the waits.
HANDLE stopEvent = nullptr;
std::atomic<int> stopSignal{0};

BOOL WINAPI OnConsoleStop(DWORD kind)
{
    const int signal = kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
    SetEvent(stopEvent);
    // The console ends the process when the handler of a closing window
    // returns: give the program the moments it needs to close the driver.
    if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT)
        Sleep(4000);
    return TRUE;
}

} // namespace

StopSignals::StopSignals()
{
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(OnConsoleStop, FALSE);
    if (stopEvent != nullptr)
        CloseHandle(stopEvent);
    stopEvent = nullptr;
}

bool StopSignals::Stopped()
{
    if (signal_ == 0)
        signal_ = stopSignal.load();
    return signal_ != 0;
}

bool StopSignals::Wait(int ms)
{
    if (Stopped())
        return true;
    WaitForSingleObject(stopEvent, ms < 0 ? INFINITE : static_cast<DWORD>(ms));
    return Stopped();
}

bool StopSignals::Wait(int ms, Waitable other)
{
    if (Stopped())
        return true;
    const HANDLE both[2] = {stopEvent, other};
    WaitForMultipleObjects(2, both, FALSE, ms < 0 ? INFINITE : static_cast<DWORD>(ms));
    return Stopped();
}

} // namespace ctl
