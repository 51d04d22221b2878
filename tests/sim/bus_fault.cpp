// A bus error that is none of the guard's: a page of a mapped file cut short
// is touched outside any guarded copy, after the guard has put its handler
// in front of the one named by the argument:
//   none        no handler before the guard's
//   siginfo     an SA_SIGINFO handler that returns
//   plain       a plain handler that returns
// Whatever came before, the process must die of SIGBUS, never spin.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "BusGuard.h"

namespace {

volatile sig_atomic_t seen = 0;

void ReturningWithInfo(int, siginfo_t*, void*)
{
    seen = seen + 1;
}
void Returning(int)
{
    seen = seen + 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const char* mode = argc > 1 ? argv[1] : "none";
    struct sigaction before {};
    sigemptyset(&before.sa_mask);
    if (std::strcmp(mode, "siginfo") == 0) {
        before.sa_sigaction = ReturningWithInfo;
        before.sa_flags = SA_SIGINFO;
        sigaction(SIGBUS, &before, nullptr);
    } else if (std::strcmp(mode, "plain") == 0) {
        before.sa_handler = Returning;
        sigaction(SIGBUS, &before, nullptr);
    }

    char from[8] = "guarded", to[8];
    if (!rlbsim::GuardedCopy(to, from, sizeof to))
        return 2;

    char name[] = "/tmp/k7-bus-fault-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0 || ftruncate(fd, 4096) != 0)
        return 2;
    unlink(name);
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED || ftruncate(fd, 0) != 0)
        return 2;
    std::printf("%d\n", page[0]);
    return 0;
}
