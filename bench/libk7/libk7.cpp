// What libk7 costs its caller, on a private simulated bus: a read of the
// inputs from the last poll, and the time from a change on the bus to the
// device's descriptor turning readable, against the poll period.
// bench_libk7 [READS] [CHANGES] [PERIOD_MS]; prints one line a figure.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bus.h"
#include "k7/k7.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t Serial = 417;

double ReadNs(const k7::Device& device, long reads)
{
    unsigned sum = 0;
    const auto start = Clock::now();
    for (long i = 0; i < reads; ++i) {
        sum += device.inputs();
        // Keeps the compiler from hoisting the read out of the loop.
        asm volatile("" : "+r"(sum));
    }
    const auto spent = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return spent / static_cast<double>(reads);
}

// Milliseconds from each change to the descriptor readable; empty if one never came.
std::vector<double> Latencies(k7::Device& device, rlbsim::Bus& bus, int changes, int periodMs)
{
    std::vector<double> ms;
    pollfd fd{device.descriptor(), POLLIN, 0};
    for (int i = 0; i < changes; ++i) {
        device.ReadEvents();
        // A change at a random point of the poll's cycle, not always just after it.
        usleep(static_cast<useconds_t>(std::rand() % (periodMs * 1000)));
        const auto changed = Clock::now();
        if (!bus.SetInputs(Serial, i % 2 == 0 ? 0x01 : 0x00).ok())
            return {};
        if (poll(&fd, 1, 2 * periodMs + 1000) != 1)
            return {};
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    const long reads = argc > 1 ? std::atol(argv[1]) : 100000000;
    const int changes = argc > 2 ? std::atoi(argv[2]) : 200;
    const int periodMs = argc > 3 ? std::atoi(argv[3]) : 10;
    char folder[] = "/tmp/bench-libk7-XXXXXX";
    if (reads <= 0 || changes <= 0 || periodMs < 1 || mkdtemp(folder) == nullptr) {
        std::fprintf(stderr, "usage: bench_libk7 [READS] [CHANGES] [PERIOD_MS]\n");
        return 2;
    }
    const std::string bus = std::string(folder) + "/bus";
    setenv("RLBSIM_BUS", bus.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder, 1);
    setenv("RLB_DRIVER", RLBSIM_LIBRARY, 1);
    rlbsim::Bus back;
    if (!back.Open(bus).ok() || !back.Init("static").ok()) {
        std::fprintf(stderr, "bench_libk7: no bus in %s\n", folder);
        return 1;
    }
    try {
        k7::Options options;
        options.period = std::chrono::milliseconds(periodMs);
        k7::Device device(options);
        const double readNs = ReadNs(device, reads);
        std::vector<double> ms = Latencies(device, back, changes, periodMs);
        if (ms.empty()) {
            std::fprintf(stderr, "bench_libk7: a change was not seen within its bound\n");
            return 1;
        }
        std::sort(ms.begin(), ms.end());
        const double p50 = ms[ms.size() / 2];
        const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        std::printf("libk7 read from the last poll: %.2f ns (bound 50 ns): %s\n", readNs,
                    readNs <= 50 ? "within" : "OVER");
        std::printf("libk7 bus change to descriptor readable, %d changes at a %d ms poll: "
                    "p50 %.2f ms, p99 %.2f ms (bound %d ms): %s\n",
                    changes, periodMs, p50, p99, periodMs + 1,
                    p99 <= periodMs + 1 ? "within" : "OVER");
    } catch (const k7::Error& error) {
        std::fprintf(stderr, "bench_libk7: %s\n", error.what());
        return 1;
    }
    std::remove(bus.c_str());
    rmdir((std::string(folder) + "/k7").c_str());
    rmdir(folder);
    return 0;
}
