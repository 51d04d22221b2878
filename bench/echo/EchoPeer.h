// A process that answers every request-sized frame with a reply-sized one
// and does nothing else: the least any channel to another process costs,
// for the benchmarks to set a driver host's figures against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

inline bool ReadAll(int fd, std::span<uint8_t> into)
{
    while (!into.empty()) {
        const ssize_t n = read(fd, into.data(), into.size());
        if (n <= 0)
            return false;
        into = into.subspan(static_cast<size_t>(n));
    }
    return true;
}

class EchoPeer {
public:
    // With `pipes`, a pair of pipes; else one socketpair for both ways.
    EchoPeer(bool pipes, std::span<const uint8_t> request, std::span<const uint8_t> reply)
        : request_(request.begin(), request.end()), reply_(reply.begin(), reply.end())
    {
        int there[2], back[2];
        if (pipes ? pipe(there) != 0 || pipe(back) != 0
                  : socketpair(AF_UNIX, SOCK_STREAM, 0, there) != 0) {
            std::perror("echo peer: a channel");
            std::exit(1);
        }
        if (!pipes) {
            back[0] = there[0];
            back[1] = there[1];
        }
        out_ = pipes ? there[1] : there[0];
        in_ = back[0];
        pid_ = fork();
        if (pid_ == 0) {
            // Only the program's ends closing ends the loop.
            close(out_);
            if (in_ != out_)
                close(in_);
            const int in = pipes ? there[0] : there[1];
            std::vector<uint8_t> frame(request_.size());
            while (ReadAll(in, frame) && WriteAll(back[1], reply_))
                ;
            _exit(0);
        }
        for (int fd : {there[0], there[1], back[0], back[1]})
            if (fd != out_ && fd != in_)
                close(fd);
        answer_.resize(reply_.size());
    }
    ~EchoPeer()
    {
        close(out_);
        if (in_ != out_)
            close(in_);
        waitpid(pid_, nullptr, 0);
    }
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    // One request out and its reply back; false when the peer has gone.
    bool RoundTrip() { return WriteAll(out_, request_) && ReadAll(in_, answer_); }

    std::function<void(long)> Calls()
    {
        return [this](long calls) {
            for (long i = 0; i < calls; ++i)
                if (!RoundTrip())
                    std::exit(1);
        };
    }

private:
    std::vector<uint8_t> request_, reply_, answer_;
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
};

} // namespace bench
