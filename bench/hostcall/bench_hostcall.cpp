// What a driver host costs per call: K7GetInput through rlbhost against the
// same call with the library loaded in-process, on the simulated bus and on a
// library that does nothing (the bare cost of crossing), in nanoseconds a call.
//
//   bench_hostcall RLBHOST SIMULATOR ECHO [CALLS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "HostedDriver.h"
#include "LibraryDriver.h"

namespace {

double NanosecondsPerCall(RlbDriver& driver, long calls)
{
    int32_t inputs = 0;
    driver.InitializeRLB(0, 1);
    int32_t type = 0, serial = 0, spare = 0, address = 2;
    driver.GetDeviceInfo(0, type, serial, spare, address);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i)
        driver.K7GetInput(address, inputs);
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(calls);
}

double Measure(DriverLoadResult loaded, long calls)
{
    if (!loaded.driver) {
        std::fprintf(stderr, "%s\n", loaded.error.c_str());
        std::exit(1);
    }
    return NanosecondsPerCall(*loaded.driver, calls);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_hostcall RLBHOST SIMULATOR ECHO [CALLS]\n");
        return 2;
    }
    const std::string host = argv[1];
    const long calls = argc > 4 ? std::atol(argv[4]) : 100000;
    const auto bus = std::filesystem::temp_directory_path() /
                     ("bench-hostcall-" +
                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    setenv("RLBSIM_BUS", bus.c_str(), 1);

    const double simLocal = Measure(LoadDriverLibrary(argv[2]), calls);
    const double simHosted = Measure(HostedDriver::Start(host, argv[2]), calls);
    const double echoLocal = Measure(LoadDriverLibrary(argv[3]), calls);
    const double echoHosted = Measure(HostedDriver::Start(host, argv[3]), calls);
    std::filesystem::remove(bus);

    std::printf("K7GetInput, %ld calls, ns a call\n", calls);
    std::printf("  simulated bus   in-process %10.0f   hosted %10.0f   ratio %6.1f\n", simLocal,
                simHosted, simHosted / simLocal);
    std::printf("  empty library   in-process %10.0f   hosted %10.0f   (floor: crossing alone)\n",
                echoLocal, echoHosted);
    return 0;
}
