#include "HostProcess.h"

#include "ChildEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

int MillisecondsUntil(Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits until the channel is ready for `events`; false at the deadline.
bool Await(int fd, short events, Deadline deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, MillisecondsUntil(deadline));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return true; // let the read or write report the trouble
    }
}

} // namespace

std::string HostProcess::Start(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& environment)
{
    Stop();
    if (access(program.c_str(), X_OK) != 0)
        return "driver host " + program + " could not be started: " + std::strerror(errno);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return "driver host " + program + " could not be started: " + std::strerror(errno);

    // Everything the child needs is made before it is forked.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = ChangedEnvironment(environment);
    const std::vector<char*> envp = ExecPointers(env);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
#if defined(__linux__)
        // A host stuck inside its driver would never see its input close, so it
        // goes with the program.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
#endif
        if (dup2(ends[1], 0) < 0 || dup2(ends[1], 1) < 0)
            _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    const int forkError = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return "driver host " + program + " could not be started: " + std::strerror(forkError);
    }
    pid_ = pid;
    channel_ = ends[0];
    reaped_ = false;
    return {};
}

bool HostProcess::Running() const { return pid_ > 0 && !reaped_; }

HostIo HostProcess::Send(std::span<const uint8_t> bytes, Deadline deadline)
{
    while (!bytes.empty()) {
        if (!Await(channel_, POLLOUT, deadline))
            return HostIo::TimedOut;
        // MSG_NOSIGNAL: a host that has gone must not take the program with it.
        const ssize_t n = send(channel_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return HostIo::Ended;
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return HostIo::Done;
}

HostIo HostProcess::Receive(std::span<uint8_t> into, Deadline deadline)
{
    while (!into.empty()) {
        if (!Await(channel_, POLLIN, deadline))
            return HostIo::TimedOut;
        const ssize_t n = recv(channel_, into.data(), into.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return HostIo::Ended;
        into = into.subspan(static_cast<size_t>(n));
    }
    return HostIo::Done;
}

void HostProcess::CloseChannel()
{
    if (channel_ >= 0)
        close(channel_);
    channel_ = -1;
}

bool HostProcess::Reap(std::chrono::milliseconds grace)
{
    if (pid_ <= 0 || reaped_)
        return true;
    const Deadline deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        const pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            reaped_ = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HostProcess::Stop()
{
    CloseChannel();
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
}

void HostProcess::Finish(std::chrono::milliseconds grace)
{
    CloseChannel();
    if (!Reap(grace))
        Stop();
}

std::string HostProcess::EndedHow(std::chrono::milliseconds grace)
{
    if (!Reap(grace))
        Stop();
    if (WIFSIGNALED(status_))
        return "signal " + std::to_string(WTERMSIG(status_));
    return "exit status " + std::to_string(WEXITSTATUS(status_));
}
