// What a driver host costs per call: K7GetInput through rlbhost against the
// same call with the library loaded in-process, on the simulated bus and on a
// library that does nothing (the bare cost of crossing), and against the
// least any channel to another process costs: a bare round trip of frames of
// the same sizes to a process that only echoes them, over a socketpair (the
// host's channel) and over a pair of pipes. All are measured in the same
// run, in rounds taken in turn, so a load on the machine falls on each alike
// and the ratios hold. In nanoseconds of wall time a call.
//
//   bench_hostcall RLBHOST SIMULATOR ECHO [CALLS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "EchoPeer.h"
#include "HostProtocol.h"
#include "HostedDriver.h"
#include "LibraryDriver.h"

namespace {

constexpr int Rounds = 10;

std::unique_ptr<RlbDriver> Ready(DriverLoadResult loaded, int32_t& address)
{
    if (!loaded.driver) {
        std::fprintf(stderr, "%s\n", loaded.error.c_str());
        std::exit(1);
    }
    loaded.driver->InitializeRLB(0, 1);
    int32_t type = 0, serial = 0, spare = 0;
    address = 2;
    loaded.driver->GetDeviceInfo(0, type, serial, spare, address);
    return std::move(loaded.driver);
}

// A driver measured in rounds, its nanoseconds summed.
struct Measured {
    std::function<void(long)> run;
    double spent = 0;
};

std::function<void(long)> Calls(RlbDriver& driver, int32_t address)
{
    return [&driver, address](long calls) {
        int32_t inputs = 0;
        for (long i = 0; i < calls; ++i)
            driver.K7GetInput(address, inputs);
    };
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

    // The frames of one K7GetInput, as the program and the host send them.
    hostwire::Message message;
    message.call = hostwire::Call::K7GetInput;
    hostwire::Frame requestFrame, replyFrame;
    const std::span<const uint8_t> request = hostwire::EncodeRequest(message, requestFrame);
    const std::span<const uint8_t> reply = hostwire::EncodeReply(message, replyFrame);

    // Before the hosts, so that neither echoing process holds a host's channel.
    bench::EchoPeer socketEcho(false, request, reply), pipeEcho(true, request, reply);
    int32_t simAddress = 0, echoAddress = 0;
    const auto simLocal = Ready(LoadDriverLibrary(argv[2]), simAddress);
    const auto simHosted = Ready(HostedDriver::Start(host, argv[2]), simAddress);
    const auto echoLocal = Ready(LoadDriverLibrary(argv[3]), echoAddress);
    const auto echoHosted = Ready(HostedDriver::Start(host, argv[3]), echoAddress);

    enum { SimLocal, SimHosted, EchoLocal, EchoHosted, BareSocket, BarePipe };
    Measured m[] = {{Calls(*simLocal, simAddress)},
                    {Calls(*simHosted, simAddress)},
                    {Calls(*echoLocal, echoAddress)},
                    {Calls(*echoHosted, echoAddress)},
                    {socketEcho.Calls()},
                    {pipeEcho.Calls()}};
    const long perRound = std::max(1L, calls / Rounds);
    for (int round = 0; round < Rounds; ++round) {
        for (Measured& each : m) {
            const auto start = std::chrono::steady_clock::now();
            each.run(perRound);
            each.spent +=
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count();
        }
    }
    std::filesystem::remove(bus);
    const auto perCall = [&](int which) {
        return m[which].spent / static_cast<double>(perRound * Rounds);
    };

    std::printf("K7GetInput, %ld calls, ns a call\n", perRound * Rounds);
    std::printf("  simulated bus   in-process %10.0f   hosted %10.0f   ratio %6.1f\n",
                perCall(SimLocal), perCall(SimHosted), perCall(SimHosted) / perCall(SimLocal));
    std::printf("  empty library   in-process %10.0f   hosted %10.0f   (floor: crossing alone)\n",
                perCall(EchoLocal), perCall(EchoHosted));
    std::printf("  bare socketpair round trip %10.0f   of a %zu-byte request and a %zu-byte reply;"
                " hosted / bare: simulated bus %.2f, empty library %.2f\n",
                perCall(BareSocket), request.size(), reply.size(),
                perCall(SimHosted) / perCall(BareSocket),
                perCall(EchoHosted) / perCall(BareSocket));
    std::printf("  bare pipe pair round trip  %10.0f   of the same frames\n", perCall(BarePipe));
    return 0;
}
