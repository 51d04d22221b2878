// The driver library loaded in a host process of its own (rlbhost), each call
// forwarded across a channel to it. A host that dies, stalls or answers nonsense turns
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
#include "RlbFunctions.h"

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

#define RLB_HOSTED_METHOD(name, params, args) int32_t name params override;
    RLB_FUNCTIONS(RLB_HOSTED_METHOD)
#undef RLB_HOSTED_METHOD

private:
    HostedDriver(std::string host, std::string library, HostTimeouts timeouts);

    // Starts a host and checks its hello; empty on success.
    std::string Launch();
    // One call across; the reply, or HostFailedCode with the fault recorded.
    int32_t Forward(hostwire::Message& message);
    int32_t Fail(const std::string& why);
    // Forward, after replacing a failed host when the call restarts the device.
    int32_t Exchange(hostwire::Message& message);
    // A call of the list made across, with the arguments of Signature's kinds.
    template <typename Signature>
    struct Across;

    std::string host_;
    HostLaunch launch_;
    std::string library_;
    HostTimeouts timeouts_;
    std::unique_ptr<HostProcess> process_;
    hostwire::Inbox inbox_; // what the host sent and no call has taken yet
    std::string fault_;     // why the host failed; empty while it serves
    uint32_t sequence_ = 0; // of the last request sent
};
