// A second program on the bus named by RLBSIM_BUS: drives one K7 through the
// simulated driver library and counts through the back door, as fast as it
// can, checking each answer. The concurrency test runs several at once.
// With "read" first it only reads a K7's inputs, many times, while the test
// rewrites them, and fails at the first word that is neither of two.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Bus.h"
#include "Counting.h"
#include "LibraryDriver.h"

namespace {

// Starts only once every hammer has opened the bus, so that they overlap.
bool AwaitOthers(rlbsim::Bus& bus, size_t hammers)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (bus.Log(rlbsim::Function::InitializeRLB).value.size() >= hammers)
            return true;
    }
    return false;
}

bool Hammer(RlbDriver& driver, rlbsim::Bus& bus, int calls, int32_t address, int32_t counter)
{
    for (int i = 0; i < calls; ++i) {
        const int32_t outputs = i & 0xFF;
        int32_t inputs = -1;
        // Nobody else writes this K7, so its wired inputs must mirror what we wrote.
        if (UntilNotBusy([&] { return driver.K7SetOutput(address, outputs); }) != 0 ||
            UntilNotBusy([&] { return driver.K7GetInput(address, inputs); }) != 0 ||
            inputs != (~outputs & 0xFF) || !CountOnce(bus, counter).ok()) {
            ErrorTextBuffer text{};
            driver.GetLastErrorText(text);
            std::fprintf(stderr, "call %d at address %d: inputs %d: %s\n", i, address, inputs,
                         text.data());
            return false;
        }
    }
    return true;
}

// Reads the inputs at `address` `calls` times; every answer must be `first`
// or `second` whole, or the bus busy for a moment.
int ReadOnly(RlbDriver& driver, int calls, int32_t address, int32_t first, int32_t second)
{
    int busy = 0;
    for (int i = 0; i < calls; ++i) {
        int32_t inputs = 0;
        const int32_t code = driver.K7GetInput(address, inputs);
        if (code == rlbsim::ErrBusBusy) {
            ++busy;
            continue;
        }
        if (code != 0 || (inputs != first && inputs != second)) {
            std::fprintf(stderr, "call %d: code %d, inputs 0x%08X\n", i, code,
                         static_cast<unsigned>(inputs));
            return 1;
        }
    }
    std::printf("%d calls, %d busy\n", calls, busy);
    // The writer goes on until we are done, and may hold the bus just now.
    return UntilNotBusy([&] { return driver.CloseRLB(); });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "read") == 0) {
        DriverLoadResult loaded = LoadDriverLibrary(RLBSIM_LIBRARY);
        if (!loaded.driver) {
            std::fprintf(stderr, "%s\n", loaded.error.c_str());
            return 1;
        }
        const auto number = [&](int i) {
            return static_cast<int32_t>(std::strtoul(argv[i], nullptr, 0));
        };
        return ReadOnly(*loaded.driver, std::atoi(argv[2]), number(3), number(4), number(5));
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: sim_hammer CALLS ADDRESS COUNTER-SERIAL HAMMERS\n"
                             "       sim_hammer read CALLS ADDRESS WORD WORD\n");
        return 2;
    }
    DriverLoadResult loaded = LoadDriverLibrary(RLBSIM_LIBRARY);
    if (!loaded.driver) {
        std::fprintf(stderr, "%s\n", loaded.error.c_str());
        return 1;
    }
    RlbDriver& driver = *loaded.driver;
    rlbsim::Bus bus;
    if (UntilNotBusy([&] { return driver.InitializeRLB(0, 1); }) != 0 ||
        !OpenWhenFree(bus, rlbsim::Bus::DefaultPath()).ok() ||
        !AwaitOthers(bus, std::strtoul(argv[4], nullptr, 10))) {
        std::fprintf(stderr, "the bus could not be opened, or the other hammers never came\n");
        return 1;
    }
    const bool ok = Hammer(driver, bus, std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    return ok ? driver.CloseRLB() : 1;
}
