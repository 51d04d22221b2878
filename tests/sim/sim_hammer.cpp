// A second program on the bus named by RLBSIM_BUS: drives one K7 through the
// simulated driver library and counts through the back door, as fast as it
// can, checking each answer. The concurrency test runs several at once.
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: sim_hammer CALLS ADDRESS COUNTER-SERIAL HAMMERS\n");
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
