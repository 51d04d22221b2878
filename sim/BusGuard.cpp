#include "BusGuard.h"

#include <cstring>

#if defined(_WIN32)

namespace rlbsim {

// Windows refuses to shorten a file while a view of it is mapped, so the
// mapped bus can never vanish from under a copy there.
bool GuardedCopy(void* to, const void* from, size_t size)
{
    std::memcpy(to, from, size);
    return true;
}

} // namespace rlbsim

#else

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace rlbsim {

namespace {

struct Guard {
    sigjmp_buf jump;
    const char* from;
    char* to;
    size_t size;

    bool Covers(const void* address) const
    {
        const auto* at = static_cast<const char*>(address);
        return (at >= from && at < from + size) || (at >= to && at < to + size);
    }
};

// SIGBUS is raised in the thread that touched the page, so each thread's copy
// in progress is all the handler needs to know.
thread_local Guard* activeGuard = nullptr;
struct sigaction previousAction {};

// A bus error outside a guarded copy is none of ours: it goes where it
// would have gone without us.
void PassOn(int signal, siginfo_t* info, void* context)
{
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // Returning re-runs the faulting access, which now meets the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

void OnBusError(int signal, siginfo_t* info, void* context)
{
    Guard* guard = activeGuard;
    if (guard != nullptr && guard->Covers(info->si_addr)) {
        activeGuard = nullptr;
        siglongjmp(guard->jump, 1);
    }
    PassOn(signal, info, context);
}

void InstallHandler()
{
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked without
    // saving and restoring the signal mask on every copy (a system call each).
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
}

} // namespace

bool GuardedCopy(void* to, const void* from, size_t size)
{
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    Guard guard{{}, static_cast<const char*>(from), static_cast<char*>(to), size};
    if (sigsetjmp(guard.jump, 0) != 0)
        return false;
    activeGuard = &guard;
    // Keeps the compiler from moving the copy outside the guarded stretch.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeGuard = nullptr;
    return true;
}

} // namespace rlbsim

#endif
