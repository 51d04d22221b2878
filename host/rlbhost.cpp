// rlbhost LIBRARY: loads one bus driver library and serves its twelve
// functions to the program that started it, over standard input and output.
// It ends when its input closes. The channel is set aside before the library
// loads, so whatever the library prints goes to standard error, never among
// the frames.
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "HostProtocol.h"
#include "HostServe.h"
#include "K7Version.h"
#include "LibraryDriver.h"

namespace {

enum class Got { Frame, End, Broken };

#if defined(_WIN32)
LONG WINAPI EndAtOnce(EXCEPTION_POINTERS* crash)
{
    TerminateProcess(GetCurrentProcess(), crash->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool ReadSome(uint8_t* into, size_t size, size_t& got)
{
    DWORD n = 0;
    const BOOL ok =
        ReadFile(GetStdHandle(STD_INPUT_HANDLE), into, static_cast<DWORD>(size), &n, nullptr);
    got = n;
    return ok && n > 0;
}

bool WriteAll(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        DWORD n = 0;
        if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(),
                       static_cast<DWORD>(bytes.size()), &n, nullptr) ||
            n == 0)
            return false;
        bytes = bytes.subspan(n);
    }
    return true;
}
#else
// Where the frames go and come from once the library may print: the channel
// the program gave us on standard input and output, moved out of the way.
int channel = 0;

// A driver writes its chatter to standard output and may read standard
// input; neither may touch the channel. So the channel moves to a
// descriptor of its own, standard output becomes standard error, and
// standard input reads nothing. False when the descriptors cannot be set up.
bool SetChannelAside()
{
    channel = fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool moved = channel >= 0 && nothing >= 0 && dup2(nothing, 0) == 0 && dup2(2, 1) == 1;
    if (nothing >= 0)
        close(nothing);
    return moved;
}

bool ReadSome(uint8_t* into, size_t size, size_t& got)
{
    ssize_t n;
    do
        n = read(channel, into, size);
    while (n < 0 && errno == EINTR);
    got = n > 0 ? static_cast<size_t>(n) : 0;
    return n > 0;
}

bool WriteAll(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a program that has gone is an end, not a signal.
        ssize_t n = send(channel, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = write(channel, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}
#endif

// What the program sent and no frame has taken yet.
hostwire::Inbox inbox;

// The next frame's payload, from what the inbox holds and one read of what
// the channel brings (the program writes a frame at once). An end between
// frames is clean; an end inside one, or bytes that are no frame, are not.
Got ReadFrame(std::span<const uint8_t>& payload)
{
    for (;;) {
        const hostwire::Inbox::Taken taken = inbox.Take();
        if (taken.state == hostwire::Inbox::State::Whole) {
            payload = taken.payload;
            return Got::Frame;
        }
        if (taken.state == hostwire::Inbox::State::Bad) {
            std::fprintf(stderr, "rlbhost: the program sent %s\n", taken.error.c_str());
            return Got::Broken;
        }
        const std::span<uint8_t> space = inbox.Space();
        size_t got = 0;
        if (!ReadSome(space.data(), space.size(), got))
            return inbox.Empty() ? Got::End : Got::Broken;
        inbox.Filled(got);
    }
}

// The program's hello; false (after telling it why, if it is a hello at all) to end.
bool Greet()
{
    std::span<const uint8_t> payload;
    if (ReadFrame(payload) != Got::Frame)
        return false;
    const hostwire::Decoded<hostwire::Hello> hello = hostwire::DecodeClientHello(payload);
    if (!hello.value) {
        std::fprintf(stderr, "rlbhost: the program sent %s\n", hello.error.c_str());
        return false;
    }
    if (hello.value->version == hostwire::Version)
        return true;
    const std::string why = "rlbhost speaks protocol version " + std::to_string(hostwire::Version) +
                            ", not version " + std::to_string(hello.value->version);
    std::fprintf(stderr, "rlbhost: %s\n", why.c_str());
    WriteAll(hostwire::EncodeHostHello({hostwire::Magic, hostwire::Version, false, why}));
    return false;
}

int Serve(RlbDriver& driver)
{
    std::span<const uint8_t> payload;
    hostwire::Frame frame;
    for (;;) {
        const Got got = ReadFrame(payload);
        if (got == Got::End)
            return 0;
        if (got == Got::Broken)
            return 2;
        const hostwire::Decoded<hostwire::Message> request = hostwire::DecodeRequest(payload);
        if (!request.value) {
            std::fprintf(stderr, "rlbhost: the program sent %s\n", request.error.c_str());
            return 2;
        }
        if (!WriteAll(hostwire::EncodeReply(hostwire::Serve(driver, *request.value), frame)))
            return 0;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("rlbhost %s\n", K7_VERSION);
        return 0;
    }
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: rlbhost LIBRARY | --version\n"
                             "Serves the bus driver LIBRARY to the program that started it,\n"
                             "over standard input and output.\n");
        return 2;
    }
#if defined(_WIN32)
    // A crash in the driver ends the host at once with the exception's code,
    // for the program to see, instead of waiting on an error dialog or a
    // debugger that no one answers.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndAtOnce);
#else
    if (!SetChannelAside()) {
        std::fprintf(stderr, "rlbhost: cannot set the channel aside: %s\n", std::strerror(errno));
        return 2;
    }
#endif
    if (!Greet())
        return 2;
    DriverLoadResult loaded = LoadDriverLibrary(argv[1]);
    const bool ready = loaded.driver != nullptr;
    if (!WriteAll(
            hostwire::EncodeHostHello({hostwire::Magic, hostwire::Version, ready, loaded.error})))
        return 0;
    return ready ? Serve(*loaded.driver) : 1;
}
