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

bool Guarded(const void*, size_t, void (*body)(void*), void* context)
{
    body(context);
    return true;
}

} // namespace rlbsim

#else

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace rlbsim {

namespace {

struct Guard {
    sigjmp_buf jump;
    const char* from;
    const char* to;
    size_t size;

    bool Covers(const void* address) const
    {
        const auto* at = static_cast<const char*>(address);
        return (at >= from && at < from + size) || (at >= to && at < to + size);
    }
};

// SIGBUS is raised in the thread that touched the page, so each thread's copy
// in progress is all the handler needs to know. Initial-exec: a few bytes of
// the static TLS reserve, read without a __tls_get_addr call on every copy.
[[gnu::tls_model("initial-exec")]] thread_local Guard* activeGuard = nullptr;
struct sigaction previousAction {};

// Set while a bus error that is none of ours is with the handler before us.
thread_local bool passingOn = false;

// Ends the process with SIGBUS, as it would have ended without any handler.
[[noreturn]] void DieOfBusError()
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    raise(SIGBUS);
    _exit(128 + SIGBUS); // not reached: the default action ends the process
}

// A bus error outside a guarded copy is none of ours: it goes where it
// would have gone without us. A handler there that returns (or leads back
// here) would only meet the same fault again, for ever, so after it the
// process dies of the signal.
void PassOn(int signal, siginfo_t* info, void* context)
{
    if (passingOn)
        DieOfBusError();
    passingOn = true;
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr)
        previousAction.sa_sigaction(signal, info, context);
    else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN)
        previousAction.sa_handler(signal);
    DieOfBusError();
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

// Runs the body with bus errors inside `from` or `to` turned into a false answer.
bool Run(const void* from, const void* to, size_t size, void (*body)(void*), void* context)
{
    // A static set once, not std::call_once, which touches thread-local
    // storage on every call.
    static const bool installed = (InstallHandler(), true);
    (void)installed;
    // Left uninitialised: sigsetjmp fills the jump buffer, and clearing its
    // two hundred bytes on every call would cost more than the body.
    Guard guard;
    guard.from = static_cast<const char*>(from);
    guard.to = static_cast<const char*>(to);
    guard.size = size;
    // The thread's slot is looked up once, not on setting and again on clearing.
    Guard*& active = activeGuard;
    if (sigsetjmp(guard.jump, 0) != 0)
        return false;
    active = &guard;
    // Keeps the compiler from moving the body's accesses outside the guarded stretch.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    body(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    active = nullptr;
    return true;
}

} // namespace

bool GuardedCopy(void* to, const void* from, size_t size)
{
    struct Copy {
        void* to;
        const void* from;
        size_t size;
    } copy{to, from, size};
    return Run(
        from, to, size,
        [](void* context) {
            const auto* c = static_cast<Copy*>(context);
            std::memcpy(c->to, c->from, c->size);
        },
        &copy);
}

bool Guarded(const void* region, size_t size, void (*body)(void*), void* context)
{
    return Run(region, region, size, body, context);
}

} // namespace rlbsim

#endif
