/*
 * Turns stop signals into a descriptor that can be polled. The constructor blocks them and Stopped
 * drains them, keeping the first. Both Waits call Stopped before and after polling, so once a
 * signal has come, later waits return at once.
 */
#include "StopSignals.h"

#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace ctl {

namespace {

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

StopSignals::StopSignals()
{
    const sigset_t set = StopSet();
    // Blocked first, because an unblocked signal would take its default action instead of staying
    // pending for signalfd.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopSignals::~StopSignals()
{
    if (fd_ >= 0)
        close(fd_);
}

bool StopSignals::Stopped()
{
    signalfd_siginfo info;
    // Reads until empty: SIGINT followed by SIGTERM leaves signal_ at SIGINT.
    while (fd_ >= 0 && read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        if (signal_ == 0)
            signal_ = static_cast<int>(info.ssi_signo);
    return signal_ != 0;
}

bool StopSignals::Wait(int ms)
{
    if (Stopped())
        return true;
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, ms);
    return Stopped();
}

bool StopSignals::Wait(int ms, Waitable other)
{
    if (Stopped())
        return true;
    pollfd p[2] = {{fd_, POLLIN, 0}, {other, POLLIN, 0}};
    poll(p, 2, ms);
    return Stopped();
}

} // namespace ctl
