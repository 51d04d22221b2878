#include "HostProcess.h"

#include "ChildEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/pidfd.h>
#include <sys/prctl.h>
#endif

namespace {

using std::chrono::milliseconds;

// The longest one read on the channel waits before the program looks at
// the deadline and at whether the host has ended. A reply that comes in time
// costs one read however long this is; a host that ends while a process it
// started keeps the channel open is noticed within it.
constexpr milliseconds ReadSlice{50};

int MillisecondsUntil(Deadline deadline)
{
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// The time left, rounded up, so a wait for it never ends before the deadline.
milliseconds Left(Deadline deadline)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, milliseconds(0));
}

// Sets how long one read on `fd` waits; false when the system refuses.
bool SetReadTimeout(int fd, milliseconds wait)
{
    timeval t{};
    t.tv_sec = static_cast<time_t>(wait.count() / 1000);
    t.tv_usec = static_cast<suseconds_t>(wait.count() % 1000 * 1000);
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0;
}

// What a wait on the channel came to.
enum class Ready { Yes, TimedOut, HostEnded };

// Waits until the channel is ready for `events`. `ended` is readable once the
// host has ended (-1 where that cannot be watched): a host that ends while a
// process it started keeps the channel open must not cost the whole deadline.
Ready Await(int fd, short events, int ended, Deadline deadline)
{
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {ended, POLLIN, 0}};
        const int n = poll(p, ended >= 0 ? 2 : 1, MillisecondsUntil(deadline));
        if (n > 0)
            return p[0].revents == 0 && p[1].revents != 0 ? Ready::HostEnded : Ready::Yes;
        if (n == 0)
            return Ready::TimedOut;
        if (errno != EINTR)
            return Ready::Yes; // let the read or write report the trouble
    }
}

HostIo Outcome(Ready ready)
{
    return ready == Ready::TimedOut ? HostIo::TimedOut : HostIo::Ended;
}

// In the child between fork and exec, where only async-signal-safe calls
// are allowed: the host gets the channel as standard input and output, its
// own process group, the signal state a fresh program has, and no
// descriptor of ours but standard error.
void BecomeHost(int end, pid_t parent, int highestFd)
{
    setpgid(0, 0);
#if defined(__linux__)
    // A host stuck inside its driver would never see its input close, so it
    // goes with the program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
#else
    (void)parent;
#endif
    // The program may block or ignore stop signals for itself (k7ctl does);
    // the host and what it starts must not inherit that.
    struct sigaction fresh {};
    fresh.sa_handler = SIG_DFL;
    sigemptyset(&fresh.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &fresh, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Above 2 first, so that an end which happens to be 0 or 1 survives the dup2s.
    const int channel = fcntl(end, F_DUPFD, 3);
    if (channel < 0 || dup2(channel, 0) < 0 || dup2(channel, 1) < 0)
        _exit(127);
    if (fcntl(2, F_GETFD) < 0) {
        const int nothing = open("/dev/null", O_WRONLY);
        if (nothing >= 0 && nothing != 2)
            dup2(nothing, 2);
    }
#if defined(__linux__)
    if (close_range(3, ~0U, 0) == 0)
        return;
#endif
    for (int fd = 3; fd <= highestFd; ++fd)
        close(fd);
}

} // namespace

std::string HostProcess::Start(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& environment)
{
    Stop();
    // execv takes a bare name from the working directory, which may be anyone's.
    if (program.empty() || program[0] != '/')
        return "driver host " + program + " could not be started: not an absolute path";
    if (access(program.c_str(), X_OK) != 0)
        return "driver host " + program + " could not be started: " + std::strerror(errno);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return "driver host " + program + " could not be started: " + std::strerror(errno);
    // Every read on our end waits at most a slice; without that timeout a
    // read would wait for ever, so a channel that cannot have it is not used.
    if (!SetReadTimeout(ends[0], ReadSlice)) {
        const int error = errno;
        close(ends[0]);
        close(ends[1]);
        return "driver host " + program + " could not be started: " + std::strerror(error);
    }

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
    const long openMax = sysconf(_SC_OPEN_MAX);
    const int highestFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) - 1 : 65535;

    const pid_t pid = fork();
    if (pid == 0) {
        BecomeHost(ends[1], parent, highestFd);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    const int forkError = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return "driver host " + program + " could not be started: " + std::strerror(forkError);
    }
    // Also here, so the group exists before anything is sent to it.
    setpgid(pid, pid);
    pid_ = pid;
    channel_ = ends[0];
    wait_ = ReadSlice;
#if defined(__linux__)
    ended_ = pidfd_open(pid, 0);
#endif
    reaped_ = false;
    return {};
}

bool HostProcess::Running() const
{
    return pid_ > 0 && !reaped_;
}

HostIo HostProcess::Send(std::span<const uint8_t> bytes, Deadline deadline)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a host that has gone must not take the program with it.
        // MSG_DONTWAIT: the channel is waited on only when it is full.
        const ssize_t n = send(channel_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes = bytes.subspan(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return HostIo::Ended;
        if (const Ready ready = Await(channel_, POLLOUT, ended_, deadline); ready != Ready::Yes)
            return Outcome(ready);
    }
    return HostIo::Done;
}

HostIo HostProcess::ReceiveSome(std::span<uint8_t> into, Deadline deadline, size_t& got)
{
    got = 0;
    for (;;) {
        // The channel's own read timeout bounds the wait, so a reply that
        // comes in time costs this one read. A timeout of zero would wait
        // for ever, so at the deadline the read does not wait at all.
        const milliseconds left = Left(deadline);
        if (left.count() > 0)
            WaitAtMost(std::min(left, ReadSlice));
        ssize_t n = recv(channel_, into.data(), into.size(), left.count() > 0 ? 0 : MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (left.count() == 0)
                return HostIo::TimedOut;
            if (!HasEnded())
                continue;
            // A host that ended while a process it started keeps the channel
            // open must not cost the whole deadline; what it sent before it
            // ended is still read.
            n = recv(channel_, into.data(), into.size(), MSG_DONTWAIT);
        }
        if (n <= 0)
            return HostIo::Ended;
        got = static_cast<size_t>(n);
        return HostIo::Done;
    }
}

bool HostProcess::HasEnded() const
{
    if (ended_ >= 0) {
        pollfd p{ended_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
}

// A later change that fails leaves a shorter timeout than a slice, or a
// slice, in place: the deadline is looked at again after it either way.
void HostProcess::WaitAtMost(milliseconds wait)
{
    if (wait != wait_ && channel_ >= 0 && SetReadTimeout(channel_, wait))
        wait_ = wait;
}

void HostProcess::CloseChannel()
{
    if (channel_ >= 0)
        close(channel_);
    channel_ = -1;
}

void HostProcess::Collect()
{
    // While the host is not yet collected its id still names its group, so
    // whatever it started (and left running) ends with it.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (ended_ >= 0)
        close(ended_);
    ended_ = -1;
}

bool HostProcess::Reap(std::chrono::milliseconds grace)
{
    if (pid_ <= 0 || reaped_)
        return true;
    const Deadline deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT: the host stays uncollected, and its group reachable, until Collect.
        const int seen = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((seen == 0 && info.si_pid == pid_) || (seen < 0 && errno != EINTR)) {
            Collect();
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
    if (pid_ > 0 && !reaped_)
        Collect();
}

std::string HostProcess::EndedHow(std::chrono::milliseconds grace)
{
    if (!Reap(grace))
        Stop();
    if (WIFSIGNALED(status_))
        return "signal " + std::to_string(WTERMSIG(status_));
    return "exit status " + std::to_string(WEXITSTATUS(status_));
}
