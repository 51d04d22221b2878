// Stands in for rlbhost where a test needs a host that misbehaves. It reads
// the program's hello and then behaves as its one argument says:
//   newer-version     answers with a hello of protocol version 2
//   not-ready         says it is not ready, and not why
//   report            says it is not ready, and as the reason what it
//                     inherited: its open descriptors and the signals it
//                     finds blocked or ignored
//   drip              answers the first call a byte at a time, stops one
//                     byte short, shuts its side of the channel and stays
//   fork-exit:FILE    on the first call starts a process that keeps the
//                     channel open (its id written to FILE) and ends itself
//   twice             answers every call twice; each reply's result counts
//                     the calls so far
//   pieces            sends every reply in three pieces, a moment apart
// A call is otherwise answered with its result set to the calls counted.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "HostProtocol.h"

namespace {

void Send(const std::vector<uint8_t>& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

bool ReadRequest(hostwire::Message& request)
{
    std::array<uint8_t, hostwire::LengthSize> word{};
    if (std::fread(word.data(), 1, word.size(), stdin) != word.size())
        return false;
    const auto length = hostwire::DecodeLength(word);
    if (!length.value)
        return false;
    std::vector<uint8_t> payload(*length.value);
    if (std::fread(payload.data(), 1, payload.size(), stdin) != payload.size())
        return false;
    const auto decoded = hostwire::DecodeRequest(payload);
    if (!decoded.value)
        return false;
    request = *decoded.value;
    return true;
}

#if !defined(_WIN32)
std::string Inherited()
{
    std::string text = "descriptors";
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            text += " " + std::to_string(fd);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    std::string held, ignored;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigismember(&blocked, signal) == 1)
            held += " " + std::to_string(signal);
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignored += " " + std::to_string(signal);
    }
    return text + "; blocked" + (held.empty() ? " none" : held) + "; ignored" +
           (ignored.empty() ? " none" : ignored);
}

void Drip(const std::vector<uint8_t>& reply)
{
    for (size_t i = 0; i + 1 < reply.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (write(1, &reply[i], 1) != 1)
            return;
    }
    shutdown(1, SHUT_WR);
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

void ForkAndExit(const std::string& pidFile)
{
    const pid_t child = fork();
    if (child == 0) {
        if (FILE* file = std::fopen(pidFile.c_str(), "w")) {
            std::fprintf(file, "%d\n", static_cast<int>(getpid()));
            std::fclose(file);
        }
        std::this_thread::sleep_for(std::chrono::seconds(30));
        _exit(0);
    }
    // The process is known to exist before the program hears of our end.
    for (int i = 0; i < 500; ++i) {
        if (FILE* file = std::fopen(pidFile.c_str(), "r")) {
            std::fclose(file);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _exit(3);
}
#endif

} // namespace

int main(int argc, char* argv[])
{
#if defined(_WIN32)
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
#endif
    const std::string mode = argc > 1 ? argv[1] : "newer-version";
    unsigned char hello[12];
    if (std::fread(hello, 1, sizeof hello, stdin) != sizeof hello)
        return 1;
    hostwire::Hello answer{hostwire::Magic, hostwire::Version, true, {}};
    if (mode == "newer-version")
        answer.version = hostwire::Version + 1;
    else if (mode == "not-ready")
        answer.ready = false;
#if !defined(_WIN32)
    else if (mode == "report")
        answer = {hostwire::Magic, hostwire::Version, false, Inherited()};
#endif
    Send(hostwire::EncodeHostHello(answer));
    if (!answer.ready || answer.version != hostwire::Version) {
        // Waits for the program to close the channel, as a host would.
        return std::fread(hello, 1, 1, stdin) == 0 ? 0 : 1;
    }

    int32_t calls = 0;
    for (hostwire::Message request; ReadRequest(request);) {
        hostwire::Message reply = request;
        reply.result = ++calls;
        const std::vector<uint8_t> frame = hostwire::EncodeReply(reply);
#if !defined(_WIN32)
        if (mode == "drip") {
            Drip(frame);
            return 0;
        }
        if (mode.rfind("fork-exit:", 0) == 0)
            ForkAndExit(mode.substr(std::strlen("fork-exit:")));
#endif
        if (mode == "pieces") {
            for (const auto& [from, to] :
                 {std::pair<size_t, size_t>{0, 1}, {1, 6}, {6, frame.size()}}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                Send({frame.begin() + static_cast<std::ptrdiff_t>(from),
                      frame.begin() + static_cast<std::ptrdiff_t>(to)});
            }
            continue;
        }
        Send(frame);
        if (mode == "twice")
            Send(frame);
    }
    return 0;
}
