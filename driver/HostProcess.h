// A driver host running as a child process, reached through its standard
// input and output. Every wait has a deadline, and nothing here can stop the
// program: a host that dies or stalls is only ever a failed read or write.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using Deadline = std::chrono::steady_clock::time_point;

enum class HostIo { Done, Ended, TimedOut };

class HostProcess {
public:
    HostProcess() = default;
    ~HostProcess() { Stop(); }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts `program` with `args` and the program's environment changed by
    // `environment` (NAME=value sets, a bare NAME removes; used on Linux for
    // wine, ignored on Windows); empty on success, else why it could not start.
    std::string Start(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {});
    bool Running() const;

    HostIo Send(std::span<const uint8_t> bytes, Deadline deadline);
    // Fills `into` completely, or says why it could not.
    HostIo Receive(std::span<uint8_t> into, Deadline deadline);

    // Ends the host at once (if it still runs) and collects it.
    void Stop();
    // Closes the host's input, lets it end by itself within `grace`, and
    // stops it if it does not.
    void Finish(std::chrono::milliseconds grace);
    // How the host ended, for a text: "signal 11", "exit status 3"; collects
    // it first, waiting up to `grace` for it to end.
    std::string EndedHow(std::chrono::milliseconds grace);

private:
    bool Reap(std::chrono::milliseconds grace);
    void CloseChannel();

#if defined(_WIN32)
    void* process_ = nullptr;
    void* channel_ = nullptr;
    void* event_ = nullptr;
    uint32_t exitCode_ = 0;
#else
    int pid_ = -1;
    int channel_ = -1;
    int status_ = 0;
#endif
    bool reaped_ = false;
};
