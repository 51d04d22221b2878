// SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl+C, Ctrl+Break and the console
// closing) as events k7ctl waits on, so that it can close the driver (and put
// back an output it pulsed) before it ends however it is stopped.
#pragma once

namespace ctl {

class StopSignals {
public:
#if defined(_WIN32)
    using Waitable = void*; // an event handle, signalled when ready
#else
    using Waitable = int; // a descriptor, readable when ready
#endif

    // Holds SIGINT, SIGTERM and SIGHUP back from now on (so they cannot end
    // the program between two driver calls) and ignores SIGPIPE.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits up to ms milliseconds; true once a stop signal has come.
    bool Wait(int ms);
    // The same, ending early too once `other` is ready; -1 ms waits for ever.
    bool Wait(int ms, Waitable other);

    // Readable when a stop signal is pending, for waiting on it beside other
    // files; -1 on Windows, where Wait is the only way to wait for one.
    int fd() const
    {
        return fd_;
    }

    // Takes a pending signal; true once one has come.
    bool Stopped();

    // The first stop signal that came, 0 while none has.
    int signal() const
    {
        return signal_;
    }

private:
    int fd_ = -1;
    int signal_ = 0;
};

} // namespace ctl
