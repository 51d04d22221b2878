// The floor a fast poll is measured beside: one thread that wakes at every
// period on absolute deadlines, as libk7's poll thread does, and does nothing
// else. What a wake costs the machine is the least any such poll can cost.
//   bench_tickfloor [PERIOD_MS]   runs until it is killed
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    const auto period = std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 1);
    auto next = std::chrono::steady_clock::now() + period;
    for (;;) {
        std::this_thread::sleep_until(next);
        next += period;
    }
}
