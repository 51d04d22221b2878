// The driver library loaded in a host process of its own (rlbhost), each call
// forwarded across a pipe. A host that dies, stalls or answers nonsense turns
// the call into a failure with a text that says so, never into a crash of the
// program; the next InitializeRLB starts a fresh host.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "HostProtocol.h"
#include "LibraryDriver.h"
#include "RlbDriver.h"

// What every call answers once the host has failed, until a fresh host runs.
inline constexpr int32_t HostFailedCode = -1;

struct HostTimeouts {
    // Starting the host and loading the library in it.
    std::chrono::milliseconds start{10000};
    // One driver call.
    std::chrono::milliseconds call{2000};
};

// How a host is started when it is not run directly: `program` with
// `arguments` before the library, and changes to its environment (NAME=value
// sets, a bare NAME removes); the host under wine is started this way.
struct HostLaunch {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

class HostedDriver final : public RlbDriver {
public:
    // Starts the host with `library` and checks its hello; the error says why
    // not, in the same words as an in-process load where the library is at fault.
    static DriverLoadResult Start(const std::string& host, const std::string& library,
                                  HostTimeouts timeouts = {});
    // The same, with the host (named `host` in texts) started through `launch`.
    static DriverLoadResult Start(const std::string& host, const HostLaunch& launch,
                                  const std::string& library, HostTimeouts timeouts = {});
    ~HostedDriver() override;

    int32_t InitializeRLB(int32_t a, int32_t b) override;
    int32_t GetNumberOfDevices() override;
    int32_t GetDeviceInfo(int32_t index, int32_t& type, int32_t& serial, int32_t& spare,
                          int32_t& address) override;
    int32_t GetAllDeviceInfo(int32_t index, int32_t& type, int32_t& serial, int32_t& version,
                             int32_t& address, int32_t& month, int32_t& day, int32_t& year,
                             int32_t& config) override;
    int32_t K7GetInput(int32_t address, int32_t& inputs) override;
    int32_t K7SetOutput(int32_t address, int32_t outputs) override;
    int32_t K7SetMotors(int32_t address, int32_t motors) override;
    int32_t SetDeviceAddress(int32_t serial, int32_t address) override;
    int32_t SetBaudRate(int32_t rate) override;
    int32_t ResetRLB() override;
    int32_t GetLastErrorText(ErrorTextBuffer& buffer) override;
    int32_t CloseRLB() override;

private:
    HostedDriver(std::string host, std::string library, HostTimeouts timeouts);

    // Starts a host and checks its hello; empty on success.
    std::string Launch();
    // One call across; the reply, or HostFailedCode with the fault recorded.
    int32_t Forward(hostwire::Message& message);
    int32_t Fail(const std::string& why);
    template <size_t N>
    int32_t ForwardCells(hostwire::Call call, std::array<int32_t, 2> ins,
                         const std::array<int32_t*, N>& cells);

    std::string host_;
    HostLaunch launch_;
    std::string library_;
    HostTimeouts timeouts_;
    std::unique_ptr<HostProcess> process_;
    std::string fault_; // why the host failed; empty while it serves
};
