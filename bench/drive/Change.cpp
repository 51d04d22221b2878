// Inputs that change on every poll, set from one process through the bus's
// own interface, as the benchmark's busy load.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "Bus.h"
#include "BusState.h"
#include "Drive.h"

namespace {

using rlbsim::Bus;
using rlbsim::Function;

constexpr int64_t PollMs = 100;
// Polls between two readings of the panel's rhythm from the log; its timer drifts a little.
constexpr int ResyncEvery = 10;

void SleepUntilMs(int64_t ms)
{
    const timespec until{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// When the panel last polled, from the bus log; -1 if it has not.
int64_t LastPollMs(Bus& bus)
{
    const auto polls = bus.Log(Function::K7GetInput);
    return polls.ok() && !polls.value.empty() ? polls.value.back().timeMs : -1;
}

} // namespace

namespace drive {

int ChangeEveryPoll(double seconds)
{
    Bus bus;
    if (const rlbsim::Status opened = bus.Open(Bus::DefaultPath()); !opened.ok()) {
        std::fprintf(stderr, "bench_drive: %s\n", opened.error.c_str());
        return 1;
    }
    const int64_t end = rlbsim::NowMs() + static_cast<int64_t>(seconds * 1000);
    int changes = 0;
    int64_t next = -1;
    while (true) {
        if (changes % ResyncEvery == 0) {
            const int64_t last = LastPollMs(bus);
            if (last < 0) {
                std::fprintf(stderr, "bench_drive: the panel has not polled the bus\n");
                return 1;
            }
            // Half a period after a poll is as far as a change can be from either poll.
            next = last + PollMs / 2;
        }
        while (next <= rlbsim::NowMs())
            next += PollMs;
        if (next > end)
            break;
        SleepUntilMs(next);
        const rlbsim::Status set = bus.SetInputs(Serial, changes % 2 == 0 ? 0x55 : 0xAA);
        if (!set.ok()) {
            std::fprintf(stderr, "bench_drive: %s\n", set.error.c_str());
            return 1;
        }
        ++changes;
    }
    std::printf("changes %d\n", changes);
    return 0;
}

} // namespace drive
