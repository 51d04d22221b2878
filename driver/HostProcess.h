// A driver host running as a child process, reached through its standard
// input and output. Every wait has a deadline, and nothing here can stop the
// program: a host that dies or stalls is only ever a failed read or write.
#pragma once

#include <algorithm>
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

    // Starts `program` (an absolute path) with `args` and the program's
    // environment changed by `environment` (NAME=value sets, a bare NAME
    // removes; used on Linux for wine, ignored on Windows), in a process group
    // of its own, with nothing of ours but the channel and standard error;
    // empty on success, else why it could not start.
    std::string Start(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {});
    bool Running() const;

    // A whole frame goes in one write whenever the channel has room for it.
    HostIo Send(std::span<const uint8_t> bytes, Deadline deadline);
    // Reads what the channel holds, at least one byte and at most `into`,
    // in one read whenever the bytes come in time; `got` says how many.
    HostIo ReceiveSome(std::span<uint8_t> into, Deadline deadline, size_t& got);
    // Fills `into` completely, or says why it could not.
    HostIo Receive(std::span<uint8_t> into, Deadline deadline)
    {
        while (!into.empty()) {
            size_t got = 0;
            if (const HostIo io = ReceiveSome(into, deadline, got); io != HostIo::Done)
                return io;
            into = into.subspan(got);
        }
        return HostIo::Done;
    }

    // Whether the host ends by itself by `deadline`; it is collected if so.
    bool EndsBy(Deadline deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return Reap(std::max(left, std::chrono::milliseconds(0)));
    }

    // Ends the host and everything it started at once (if still running) and
    // collects it.
    void Stop();
    // Closes the host's input, lets it end by itself within `grace`, and
    // stops it if it does not.
    void Finish(std::chrono::milliseconds grace)
    {
        CloseChannel();
        if (!Reap(grace))
            Stop();
    }
    // How the host ended, for a text: "signal 11", "exit status 3"; collects
    // it first, waiting up to `grace` for it to end.
    std::string EndedHow(std::chrono::milliseconds grace);

private:
    bool Reap(std::chrono::milliseconds grace);
    void CloseChannel();
#if !defined(_WIN32)
    // Ends whatever is left of the host's process group and collects the host.
    void Collect();
    // Whether the host has ended, without waiting or collecting it.
    bool HasEnded() const;
    // Sets how long one read on the channel waits, when that changes.
    void WaitAtMost(std::chrono::milliseconds wait);
#endif

#if defined(_WIN32)
    void* process_ = nullptr;
    void* channel_ = nullptr;
    void* event_ = nullptr;
    uint32_t exitCode_ = 0;
#else
    int pid_ = -1;
    int channel_ = -1;
    int ended_ = -1; // readable once the host has ended, where the system offers that
    int status_ = 0;
    std::chrono::milliseconds wait_{0}; // the channel's read timeout, as last set
#endif
    bool reaped_ = false;
};
