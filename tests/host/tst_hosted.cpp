// The driver in a host process: every call crosses to the library and back
// exactly as it would in-process, the host and the program refuse each
// other's unknown versions, and a host that crashes, hangs or writes garbage
// becomes a failed call with a text that says so, until InitializeRLB
// starts a fresh one. Runs natively and, built for Windows, under wine.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "DriverChoice.h"
#include "HostedDriver.h"
#include "PlainCheck.h"

namespace {

namespace fs = std::filesystem;

void SetEnvironment(const char* name, const std::string& value)
{
#if defined(_WIN32)
    SetEnvironmentVariableA(name, value.c_str());
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string LastError(RlbDriver& driver)
{
    ErrorTextBuffer text{};
    driver.GetLastErrorText(text);
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

// The processes this test has started and not yet collected, where that can be seen.
int Children()
{
#if defined(__linux__)
    int count = 0;
    const std::string parent = " " + std::to_string(getpid()) + " ";
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // After "(name) S", the parent's id.
        const size_t close = line.rfind(')');
        if (close != std::string::npos && line.compare(close + 3, parent.size(), parent) == 0)
            ++count;
    }
    return count;
#else
    return -1;
#endif
}

struct Call {
    const char* name;
    std::function<int32_t(RlbDriver&, std::vector<int32_t>&)> call;
    int32_t result;
    const char* seen; // what the driver reports it was given
    int cells;
};

const Call Calls[] = {
    {"InitializeRLB", [](RlbDriver& d, auto&) { return d.InitializeRLB(0, 1); }, 101,
     "InitializeRLB(0, 1)", 0},
    {"GetNumberOfDevices", [](RlbDriver& d, auto&) { return d.GetNumberOfDevices(); }, 102,
     "GetNumberOfDevices(0, 0)", 0},
    {"GetDeviceInfo",
     [](RlbDriver& d, auto& c) { return d.GetDeviceInfo(3, c[0], c[1], c[2], c[3]); }, 103,
     "GetDeviceInfo(3, 0) 10 11 12 13", 4},
    {"GetAllDeviceInfo",
     [](RlbDriver& d, auto& c) {
         return d.GetAllDeviceInfo(-4, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
     },
     104, "GetAllDeviceInfo(-4, 0) 10 11 12 13 14 15 16 17", 8},
    {"K7GetInput", [](RlbDriver& d, auto& c) { return d.K7GetInput(14, c[0]); }, 105,
     "K7GetInput(14, 0) 10", 1},
    {"K7SetOutput", [](RlbDriver& d, auto&) { return d.K7SetOutput(2, 251); }, 106,
     "K7SetOutput(2, 251)", 0},
    {"K7SetMotors", [](RlbDriver& d, auto&) { return d.K7SetMotors(2, -2147483647 - 1); }, 107,
     "K7SetMotors(2, -2147483648)", 0},
    {"SetDeviceAddress", [](RlbDriver& d, auto&) { return d.SetDeviceAddress(417, 9); }, 108,
     "SetDeviceAddress(417, 9)", 0},
    {"SetBaudRate", [](RlbDriver& d, auto&) { return d.SetBaudRate(115200); }, 109,
     "SetBaudRate(115200, 0)", 0},
    {"ResetRLB", [](RlbDriver& d, auto&) { return d.ResetRLB(); }, 110, "ResetRLB(0, 0)", 0},
    {"CloseRLB", [](RlbDriver& d, auto&) { return d.CloseRLB(); }, 112, "CloseRLB(0, 0)", 0},
};

// Each call through the host gives what the same call gives in-process:
// result, every out-cell, and the words the library saw.
void EveryCallAsInProcess(const std::string& host, const std::string& echo)
{
    DriverLoadResult hosted = HostedDriver::Start(host, echo);
    DriverLoadResult local = LoadDriverLibrary(echo);
    plain::Case() = "echo library";
    if (!PLAIN_CHECK(hosted.driver) || !PLAIN_CHECK(local.driver))
        return;
    for (const Call& row : Calls) {
        plain::Case() = row.name;
        for (RlbDriver* d : {hosted.driver.get(), local.driver.get()}) {
            std::vector<int32_t> cells{10, 11, 12, 13, 14, 15, 16, 17};
            PLAIN_CHECK(row.call(*d, cells) == row.result);
            for (int i = 0; i < 8; ++i)
                PLAIN_CHECK(cells[i] == 10 + i + (i < row.cells ? 1 : 0));
            PLAIN_CHECK(LastError(*d) == row.seen);
        }
    }
    plain::Case() = "the whole error-text buffer";
    ErrorTextBuffer hostedText, localText;
    hostedText.fill('q');
    localText.fill('q');
    PLAIN_CHECK(hosted.driver->GetLastErrorText(hostedText) == 111);
    PLAIN_CHECK(local.driver->GetLastErrorText(localText) == 111);
    PLAIN_CHECK(hostedText == localText);
}

void ServesTheSimulatedBus(const std::string& host, const std::string& simulator)
{
    plain::Case() = "simulated bus";
    DriverLoadResult loaded = HostedDriver::Start(host, simulator);
    if (!PLAIN_CHECK(loaded.driver))
        return;
    RlbDriver& d = *loaded.driver;
    PLAIN_CHECK(d.InitializeRLB(0, 1) == 0);
    PLAIN_CHECK(d.GetNumberOfDevices() >= 2);
    int32_t type = 0, serial = 0, spare = 0, address = -1;
    PLAIN_CHECK(d.GetDeviceInfo(0, type, serial, spare, address) == 0);
    PLAIN_CHECK(type == 1 && serial == 417);
    PLAIN_CHECK(d.K7SetOutput(address, 0xF0) == 0);
    int32_t inputs = -1;
    PLAIN_CHECK(d.K7GetInput(address, inputs) == 0);
    PLAIN_CHECK(inputs == 0x0F); // wired back from the outputs
    PLAIN_CHECK(d.K7SetOutput(14, 0) != 0);
    PLAIN_CHECK_HOLDS(LastError(d), "14");
    PLAIN_CHECK(d.CloseRLB() == 0);
}

void RefusesWhatItCannotServe(const std::string& host, const std::string& incomplete,
                              const std::string& fakeHost)
{
    plain::Case() = "library lacking a function: the same words as in-process";
    const DriverLoadResult hosted = HostedDriver::Start(host, incomplete);
    const DriverLoadResult local = LoadDriverLibrary(incomplete);
    PLAIN_CHECK(!hosted.driver && hosted.error == local.error);
    PLAIN_CHECK_HOLDS(hosted.error, "CloseRLB");

    plain::Case() = "no host program";
    const DriverLoadResult none = HostedDriver::Start(host + ".missing", incomplete);
    PLAIN_CHECK(!none.driver);
    PLAIN_CHECK_HOLDS(none.error, "could not be started");

    plain::Case() = "host of another protocol version";
    const DriverLoadResult other = HostedDriver::Start(fakeHost, "newer-version");
    PLAIN_CHECK(!other.driver);
    PLAIN_CHECK_HOLDS(other.error,
                      "speaks protocol version " + std::to_string(hostwire::Version + 1));

    plain::Case() = "host not ready, without a reason";
    const DriverLoadResult silent = HostedDriver::Start(fakeHost, "not-ready");
    PLAIN_CHECK(!silent.driver);
    PLAIN_CHECK_HOLDS(silent.error, "is not ready to serve not-ready and gave no reason");

    plain::Case() = "program of another protocol version";
    HostProcess process;
    PLAIN_CHECK(process.Start(host, {incomplete}).empty());
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::vector<uint8_t> hello = hostwire::EncodeClientHello({hostwire::Magic, 99, true, {}});
    PLAIN_CHECK(process.Send(hello, deadline) == HostIo::Done);
    std::array<uint8_t, 4> length{};
    PLAIN_CHECK(process.Receive(length, deadline) == HostIo::Done);
    const auto size = hostwire::DecodeLength(length);
    std::vector<uint8_t> payload(size.value.value_or(0));
    PLAIN_CHECK(process.Receive(payload, deadline) == HostIo::Done);
    const auto answer = hostwire::DecodeHostHello(payload);
    PLAIN_CHECK(answer.value && !answer.value->ready && Contains(answer.value->text, "version 99"));
    PLAIN_CHECK(process.EndedHow(std::chrono::seconds(10)) == "exit status 2");
}

struct Fault {
    const char* name;
    const char* text;
};

const Fault Faults[] = {
#if defined(_WIN32)
    {"crash", "driver host ended unexpectedly (exception 0xC0000005)"},
#else
    {"crash", "driver host ended unexpectedly (signal 11)"},
#endif
    {"hang", "driver host did not answer K7GetInput within 1 s and was stopped"},
    {"garbage", "driver host answered K7GetInput with an oversized frame"},
};

void WriteFault(const fs::path& file, const std::string& fault)
{
    std::ofstream(file, std::ios::trunc) << fault;
}

// A failing host fails the call and every later one at once, leaves nothing
// running, and InitializeRLB brings a fresh host once the fault is gone.
void FaultsBecomeFailures(const std::string& host, const std::string& faulty, const fs::path& dir)
{
    const fs::path file = dir / "fault";
    SetEnvironment("K7_FAULT_FILE", file.string());
    const HostTimeouts timeouts{std::chrono::seconds(10), std::chrono::seconds(1)};
    for (const Fault& row : Faults) {
        plain::Case() = row.name;
        WriteFault(file, "");
        DriverLoadResult loaded = HostedDriver::Start(host, faulty, timeouts);
        if (!PLAIN_CHECK(loaded.driver))
            continue;
        RlbDriver& d = *loaded.driver;
        int32_t type = 0, serial = 0, spare = 0, address = -1, inputs = -1;
        PLAIN_CHECK(d.InitializeRLB(0, 1) == 0);
        PLAIN_CHECK(d.GetDeviceInfo(0, type, serial, spare, address) == 0);
        PLAIN_CHECK(d.K7GetInput(address, inputs) == 0);

        WriteFault(file, row.name);
        inputs = 77;
        PLAIN_CHECK(d.K7GetInput(address, inputs) == HostFailedCode);
        PLAIN_CHECK(inputs == 77);
        PLAIN_CHECK_HOLDS(LastError(d), row.text);
        PLAIN_CHECK(d.K7SetOutput(address, 0) == HostFailedCode);
        PLAIN_CHECK(Children() <= 0);

        WriteFault(file, "");
        PLAIN_CHECK(d.InitializeRLB(0, 1) == 0);
        PLAIN_CHECK(d.K7GetInput(address, inputs) == 0);
        PLAIN_CHECK(Children() == -1 || Children() == 1);
        loaded.driver.reset();
        PLAIN_CHECK(Children() <= 0);
    }
}

#if !defined(_WIN32)
// Whether process `pid` runs; one ended but not yet collected does not.
bool Runs(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Hostile {
    const char* name;
    const char* mode;
    std::chrono::milliseconds call; // the deadline of one call
    int answered;                   // calls answered before the one that fails
    const char* text;
    double within; // seconds the failing call may take
};

const Hostile HostileHosts[] = {
    {"drips its reply, shuts its side and stays", "drip", std::chrono::seconds(1), 0,
     "driver host did not answer GetNumberOfDevices within 1 s", 1.4},
    {"answers a call twice", "twice", std::chrono::seconds(5), 1,
     "driver host answered GetNumberOfDevices with a reply out of sequence (number 1, expected 2)",
     2.0},
    {"starts a process that keeps the channel and ends", "fork-exit:", std::chrono::seconds(5), 0,
     "driver host ended unexpectedly (exit status 3)", 2.0},
};
#endif

// A host that bends the protocol fails the call within its deadline, and
// nothing it started is left running.
void HostileHostsFail(const std::string& fakeHost, const fs::path& dir)
{
#if defined(_WIN32)
    (void)fakeHost;
    (void)dir;
#else
    for (const Hostile& row : HostileHosts) {
        plain::Case() = row.name;
        const fs::path pidFile = dir / "started";
        fs::remove(pidFile);
        std::string mode = row.mode;
        if (mode == "fork-exit:")
            mode += pidFile.string();
        DriverLoadResult loaded =
            HostedDriver::Start(fakeHost, mode, {std::chrono::seconds(10), row.call});
        if (!PLAIN_CHECK(loaded.driver))
            continue;
        for (int i = 0; i < row.answered; ++i)
            PLAIN_CHECK(loaded.driver->GetNumberOfDevices() == i + 1);
        const auto start = std::chrono::steady_clock::now();
        PLAIN_CHECK(loaded.driver->GetNumberOfDevices() == HostFailedCode);
        const double took = SecondsSince(start);
        if (!PLAIN_CHECK(took < row.within))
            std::fprintf(stderr, "  the call took %.2f s\n", took);
        PLAIN_CHECK_HOLDS(LastError(*loaded.driver), row.text);
        PLAIN_CHECK(Children() == 0);
        std::string started;
        std::ifstream(pidFile) >> started;
        if (!started.empty()) {
            for (int i = 0; i < 200 && Runs(started); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            PLAIN_CHECK(!Runs(started));
        }
    }
#endif
}

// The host starts as a fresh program would, whatever the program that
// starts it holds: no descriptor but its channel and standard error, no
// signal blocked or ignored (k7ctl blocks SIGINT and SIGTERM and ignores
// SIGPIPE for itself).
void HostInheritsNothing(const std::string& fakeHost)
{
#if defined(_WIN32)
    (void)fakeHost;
#else
    plain::Case() = "what the host inherits";
    const int stray = open("/dev/null", O_RDONLY); // no close-on-exec, as a careless library opens
    sigset_t stop, before;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, &before);
    struct sigaction ignore {
    }, pipe{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipe);

    const DriverLoadResult loaded = HostedDriver::Start(fakeHost, "report");
    PLAIN_CHECK(!loaded.driver);
    PLAIN_CHECK(loaded.error == "descriptors 0 1 2; blocked none; ignored none");
    if (loaded.error != "descriptors 0 1 2; blocked none; ignored none")
        std::fprintf(stderr, "  the host reported: %s\n", loaded.error.c_str());

    sigaction(SIGPIPE, &pipe, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(stray);
#endif
}

// A program started without standard input and output (a daemon, a
// service) has its channel's ends land on descriptors 0 and 1; the host
// (here one that answers on standard output, as a host under wine does)
// still gets the channel as both its standard input and output.
void ProgramWithoutStandardStreams(const std::string& fakeHost)
{
#if defined(_WIN32)
    (void)fakeHost;
#else
    plain::Case() = "program with standard input and output closed";
    std::fflush(stdout);
    const int input = fcntl(0, F_DUPFD_CLOEXEC, 3), output = fcntl(1, F_DUPFD_CLOEXEC, 3);
    close(0);
    close(1);
    int32_t result = 0;
    {
        DriverLoadResult loaded = HostedDriver::Start(fakeHost, "serve");
        result = loaded.driver ? loaded.driver->GetNumberOfDevices() : -2;
    }
    dup2(input, 0);
    dup2(output, 1);
    close(input);
    close(output);
    PLAIN_CHECK(result == 1);
#endif
}

// A driver that prints on standard output (a debug build, a vendor's
// library) is served as if it did not: its chatter goes to the host's
// standard error, never among the replies.
void DriverThatPrints(const std::string& host, const std::string& faulty, const fs::path& dir)
{
#if defined(_WIN32)
    (void)host;
    (void)faulty;
    (void)dir;
#else
    plain::Case() = "driver that prints";
    const fs::path file = dir / "fault";
    SetEnvironment("K7_FAULT_FILE", file.string());
    WriteFault(file, "print");
    DriverLoadResult loaded = HostedDriver::Start(host, faulty);
    if (!PLAIN_CHECK(loaded.driver))
        return;
    RlbDriver& d = *loaded.driver;
    int32_t type = 0, serial = 0, spare = 0, address = -1, inputs = -1;
    PLAIN_CHECK(d.InitializeRLB(0, 1) == 0);
    PLAIN_CHECK(d.GetDeviceInfo(0, type, serial, spare, address) == 0);
    PLAIN_CHECK(d.K7SetOutput(address, 0xF0) == 0);
    PLAIN_CHECK(d.K7GetInput(address, inputs) == 0);
    PLAIN_CHECK(inputs == 0x0F);
    PLAIN_CHECK(d.K7GetInput(address, inputs) == 0);
    PLAIN_CHECK(d.CloseRLB() == 0);
    WriteFault(file, "");
#endif
}

// A reply that comes in pieces, the length word itself cut, is gathered
// whole across reads, and the next call's reply is read in its turn.
void ReplyInPieces(const std::string& fakeHost)
{
    plain::Case() = "replies in pieces";
    DriverLoadResult loaded = HostedDriver::Start(fakeHost, "pieces");
    if (!PLAIN_CHECK(loaded.driver))
        return;
    PLAIN_CHECK(loaded.driver->GetNumberOfDevices() == 1);
    PLAIN_CHECK(loaded.driver->GetNumberOfDevices() == 2);
    int32_t inputs = 0;
    PLAIN_CHECK(loaded.driver->K7GetInput(2, inputs) == 3);
}

} // namespace

// rlbhost, the echo, simulated, incomplete and faulty libraries, and the fake host.
int main(int argc, char* argv[])
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s HOST ECHO SIMULATOR INCOMPLETE FAULTY FAKEHOST\n", argv[0]);
        return 2;
    }
    const fs::path dir =
        fs::temp_directory_path() /
        ("k7-hosted-" + std::to_string(std::rand()) +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    SetEnvironment("RLBSIM_BUS", (dir / "bus").string());

    EveryCallAsInProcess(argv[1], argv[2]);
    ServesTheSimulatedBus(argv[1], argv[3]);
    RefusesWhatItCannotServe(argv[1], argv[4], argv[6]);
    FaultsBecomeFailures(argv[1], argv[5], dir);
    DriverThatPrints(argv[1], argv[5], dir);
    ProgramWithoutStandardStreams(argv[6]);
    HostInheritsNothing(argv[6]);
    HostileHostsFail(argv[6], dir);
    ReplyInPieces(argv[6]);

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return plain::Finish();
}
