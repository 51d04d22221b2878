// What one driver call costs the program on the simulated bus: K7GetInput on
// a private bus file, timed by the wall clock and by the process's CPU clock.
// Prints one line: calls, ns per call (wall), ns per call (CPU).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "LibraryDriver.h"

namespace {

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    const long calls = argc > 1 ? std::atol(argv[1]) : 100000;
    char folder[] = "/tmp/bench-buscall-XXXXXX";
    if (calls <= 0 || mkdtemp(folder) == nullptr) {
        std::fprintf(stderr, "usage: bench_buscall [CALLS]\n");
        return 2;
    }
    const std::string bus = std::string(folder) + "/bus";
    setenv("RLBSIM_BUS", bus.c_str(), 1);

    DriverLoadResult loaded = LoadDriverLibrary(RLBSIM_LIBRARY);
    if (!loaded.driver) {
        std::fprintf(stderr, "%s\n", loaded.error.c_str());
        return 1;
    }
    RlbDriver& driver = *loaded.driver;
    int status = driver.InitializeRLB(0, 1) == 0 ? 0 : 1;
    int32_t inputs = 0;
    // One call before the clock starts, so the first opening is not counted.
    status |= driver.K7GetInput(2, inputs);

    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    for (long i = 0; i < calls && status == 0; ++i)
        status = driver.K7GetInput(2, inputs);
    const double cpu = CpuSeconds() - cpuStart;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;

    driver.CloseRLB();
    unlink(bus.c_str());
    rmdir(folder);
    if (status != 0) {
        std::fprintf(stderr, "K7GetInput failed with %d\n", status);
        return 1;
    }
    std::printf("K7GetInput calls %ld wall_ns_per_call %.0f cpu_ns_per_call %.0f\n", calls,
                wall.count() * 1e9 / static_cast<double>(calls),
                cpu * 1e9 / static_cast<double>(calls));
    return 0;
}
