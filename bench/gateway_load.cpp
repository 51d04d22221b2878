// Modbus TCP load on servers side by side (k7gateway, pymodbus, a floor):
// CLIENTS connections to a server, each reading the eight discrete inputs
// RATE times a second, one request outstanding per client as a polling master
// keeps it. SECONDS of load per server, cut into ROUNDS turns: each round
// loads every server in turn, each round starting one server further on, so
// that a noisy minute on the machine falls on all of them alike and not on
// whichever ran then. Prints one line of figures per server:
//   NAME requests N answered N wrong N late N p50_ms X p95_ms X p99_ms X max_ms X
//   socket_p50_ms X socket_p95_ms X socket_p99_ms X socket_max_ms X cpu X windows_ms S-E,S-E...
// p50_ms and the rest: from the request sent to its answer seen by the
// client; socket_*: to the answer in the client's socket, by the kernel's
// stamp, which leaves the client's own wake-up out (0 when the system gave
// no stamps). cpu: the server's CPU inside its rounds, in % of a core, when
// its process was given as @PID (else 0). The windows, one per round, are in
// CLOCK_MONOTONIC milliseconds, as the bus log stamps calls.
//   bench_gateway_load CLIENTS RATE SECONDS NAME=PORT[/threads][@PID]... [--rounds N] [--dump FILE]
// The clients share one thread that sleeps to the nanosecond until the next
// is due or an answer comes; a client that spun instead would keep the CPU
// the server is woken on, and time its own spinning. /threads gives each
// client a thread of its own, as independent masters are. --dump writes one
// line per answer: the server's name, the client's port, its transaction,
// when it was sent, in the client's socket (the kernel's stamp) and seen by
// the client, in CLOCK_MONOTONIC nanoseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Answer {
    int port = 0;
    int transaction = 0;
    int64_t sent = 0, arrived = 0, seen = 0; // monotonic ns; arrived 0 when unknown
};

struct Client {
    int port = 0; // its own, as the server sees it
    int fd = -1;
    uint16_t transaction = 0;
    bool waiting = false;
    Clock::time_point sent;
    Clock::time_point due;
    int64_t arrived = 0;
    std::array<uint8_t, 64> got{};
    size_t have = 0;
    long requests = 0, wrong = 0, late = 0;
    std::vector<Answer> answers;
};

// The kernel stamps a segment with the realtime clock; this moves a stamp onto
// the monotonic one the rest is timed by.
int64_t RealtimeToMonotonic()
{
    timespec r{}, m{};
    clock_gettime(CLOCK_REALTIME, &r);
    clock_gettime(CLOCK_MONOTONIC, &m);
    return (int64_t(m.tv_sec) - r.tv_sec) * 1000000000 + (m.tv_nsec - r.tv_nsec);
}
const int64_t realtimeShift = RealtimeToMonotonic();

int64_t Ns(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    return fd;
}

bool Send(Client& c)
{
    ++c.transaction;
    ++c.requests;
    const std::array<uint8_t, 12> frame = {
        uint8_t(c.transaction >> 8), uint8_t(c.transaction), 0, 0, 0, 6, 1, 2, 0, 0, 0, 8};
    c.sent = Clock::now();
    c.waiting = true;
    c.have = 0;
    c.arrived = 0;
    const bool sent = write(c.fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    c.wrong += sent ? 0 : 1;
    return sent;
}

// The slot after this one; a slot missed while an answer was awaited is not made up.
void Schedule(Client& c, Clock::time_point now, std::chrono::nanoseconds period)
{
    if (now - c.due > period) {
        ++c.late;
        c.due = now;
    }
    c.due += period;
}

// Reads what the socket holds; false when the connection closed. Once the
// answer is whole, it is judged and timed.
bool Receive(Client& c)
{
    iovec piece{c.got.data() + c.have, c.got.size() - c.have};
    alignas(cmsghdr) std::array<char, 128> control{};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t n = recvmsg(c.fd, &message, 0);
    if (n <= 0)
        return false;
    for (cmsghdr* m = CMSG_FIRSTHDR(&message); m; m = CMSG_NXTHDR(&message, m))
        if (m->cmsg_level == SOL_SOCKET && m->cmsg_type == SCM_TIMESTAMPNS && c.arrived == 0) {
            timespec t{};
            std::memcpy(&t, CMSG_DATA(m), sizeof t);
            c.arrived = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec + realtimeShift;
        }
    c.have += static_cast<size_t>(n);
    if (c.have < 10)
        return true;
    const Clock::time_point seen = Clock::now();
    c.answers.push_back({c.port, c.transaction, Ns(c.sent), c.arrived, Ns(seen)});
    const bool right = c.got[0] == uint8_t(c.transaction >> 8) &&
                       c.got[1] == uint8_t(c.transaction) && c.got[7] == 2 && c.got[8] == 1;
    c.wrong += right ? 0 : 1;
    c.waiting = false;
    return true;
}

// Every client in one thread, as one master polling many slaves would.
bool RunShared(std::vector<Client>& clients, Clock::time_point end, std::chrono::nanoseconds period)
{
    std::vector<pollfd> fds(clients.size());
    for (;;) {
        const Clock::time_point now = Clock::now();
        bool busy = false;
        Clock::time_point next = end;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            if (!c.waiting && now >= c.due && now < end) {
                Schedule(c, now, period);
                Send(c);
            }
            busy = busy || c.waiting;
            if (!c.waiting && c.due < next)
                next = c.due;
            fds[i] = {c.fd, short(c.waiting ? POLLIN : 0), 0};
        }
        if (now >= end && !busy)
            return true;
        if (now >= end + std::chrono::seconds(5))
            return true; // answers that never come
        const auto wait = std::clamp<std::chrono::nanoseconds>(next - Clock::now(), {},
                                                               std::chrono::milliseconds(50));
        const timespec timeout{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
        ppoll(fds.data(), fds.size(), &timeout, nullptr);
        for (size_t i = 0; i < clients.size(); ++i)
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !Receive(clients[i]))
                return false;
    }
}

// One client in a thread of its own: asleep until due, asleep until answered.
bool RunAlone(Client& c, Clock::time_point end, std::chrono::nanoseconds period)
{
    const timeval bound{5, 0};
    setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    for (;;) {
        const timespec due{time_t(Ns(c.due) / 1000000000), long(Ns(c.due) % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return true;
        Schedule(c, now, period);
        if (!Send(c))
            return false;
        while (c.waiting)
            if (!Receive(c))
                return false;
    }
}

double Percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    const size_t at =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
    return v[at];
}

// A server under load, and what its rounds gave.
struct Target {
    std::string name;
    int port = 0;
    bool threads = false;
    int pid = 0;
    long requests = 0, wrong = 0, late = 0;
    int64_t cpuNs = 0;
    std::vector<Answer> answers;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> windows;
};

// Time on a CPU of every thread of process PID so far, in ns.
int64_t CpuNs(int pid)
{
    int64_t sum = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        int64_t ns = 0;
        if (stat >> ns)
            sum += ns;
    }
    return sum;
}

// NAME=PORT, then /threads, then @PID, each if wanted.
bool ReadTarget(const std::string& text, Target& target)
{
    const size_t is = text.find('=');
    if (is == 0 || is == std::string::npos)
        return false;
    target.name = text.substr(0, is);
    std::string port = text.substr(is + 1);
    if (const size_t at = port.find('@'); at != std::string::npos) {
        target.pid = std::atoi(port.c_str() + at + 1);
        port.resize(at);
        if (target.pid <= 0)
            return false;
    }
    if (port.size() > 8 && port.ends_with("/threads")) {
        target.threads = true;
        port.resize(port.size() - 8);
    }
    char* end = nullptr;
    target.port = static_cast<int>(std::strtol(port.c_str(), &end, 10));
    return !port.empty() && *end == '\0' && target.port > 0 && target.port < 65536;
}

// One round on one server: its clients connect, keep their rate for the
// round's length and close again, so that no server holds idle clients
// while another is loaded.
bool RunRound(Target& target, int count, std::chrono::nanoseconds period,
              std::chrono::milliseconds length, size_t answersPerClient)
{
    std::vector<Client> clients(static_cast<size_t>(count));
    for (Client& c : clients) {
        c.fd = Connect(target.port);
        sockaddr_in own{};
        socklen_t size = sizeof own;
        getsockname(c.fd, reinterpret_cast<sockaddr*>(&own), &size);
        c.port = ntohs(own.sin_port);
        c.answers.reserve(answersPerClient);
    }
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(10);
    const Clock::time_point end = start + length;
    // Spread the clients over one period, as independent masters would be.
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i].due = start + period * static_cast<int>(i) / count;

    std::atomic<bool> ok = true;
    const int64_t cpuBefore = target.pid ? CpuNs(target.pid) : 0;
    if (target.threads) {
        std::vector<std::thread> running;
        for (Client& c : clients)
            running.emplace_back([&c, &ok, end, period] {
                if (!RunAlone(c, end, period))
                    ok = false;
            });
        for (std::thread& t : running)
            t.join();
    } else {
        ok = RunShared(clients, end, period);
    }
    target.cpuNs += target.pid ? CpuNs(target.pid) - cpuBefore : 0;
    target.windows.emplace_back(start, end);
    for (Client& c : clients) {
        target.requests += c.requests;
        target.wrong += c.wrong;
        target.late += c.late;
        target.answers.insert(target.answers.end(), c.answers.begin(), c.answers.end());
        close(c.fd);
    }
    return ok;
}

void Report(const Target& target, FILE* dump)
{
    std::vector<double> times, inSocket;
    times.reserve(target.answers.size());
    inSocket.reserve(target.answers.size());
    for (const Answer& a : target.answers) {
        times.push_back(double(a.seen - a.sent) / 1e6);
        if (a.arrived != 0)
            inSocket.push_back(double(a.arrived - a.sent) / 1e6);
        if (dump)
            std::fprintf(dump, "%s %d %d %lld %lld %lld\n", target.name.c_str(), a.port,
                         a.transaction, (long long)a.sent, (long long)a.arrived, (long long)a.seen);
    }
    std::printf("%s requests %ld answered %zu wrong %ld late %ld", target.name.c_str(),
                target.requests, times.size(), target.wrong, target.late);
    for (auto [name, v] : {std::pair{"", &times}, std::pair{"socket_", &inSocket}}) {
        const double top = v->empty() ? 0 : *std::max_element(v->begin(), v->end());
        const double p50 = Percentile(*v, 0.50), p95 = Percentile(*v, 0.95);
        const double p99 = Percentile(*v, 0.99);
        std::printf(" %sp50_ms %.3f %sp95_ms %.3f %sp99_ms %.3f %smax_ms %.3f", name, p50, name,
                    p95, name, p99, name, top);
    }
    const double loaded =
        std::chrono::duration<double, std::nano>(
            target.windows.size() * (target.windows[0].second - target.windows[0].first))
            .count();
    std::printf(" cpu %.3f", double(target.cpuNs) / loaded * 100);
    const char* separator = " windows_ms ";
    for (const auto& [start, end] : target.windows) {
        std::printf("%s%lld-%lld", separator, static_cast<long long>(Ns(start) / 1000000),
                    static_cast<long long>(Ns(end) / 1000000));
        separator = ",";
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    int rounds = 1;
    const char* dump = nullptr;
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (arg == "--dump" && i + 1 < argc)
            dump = argv[++i];
        else
            plain.push_back(arg);
    }
    std::vector<Target> targets(plain.size() > 3 ? plain.size() - 3 : 0);
    const int count = targets.empty() ? 0 : std::atoi(plain[0].c_str());
    const int rate = targets.empty() ? 0 : std::atoi(plain[1].c_str());
    const int seconds = targets.empty() ? 0 : std::atoi(plain[2].c_str());
    bool usable = count > 0 && rate > 0 && seconds > 0 && rounds > 0;
    for (size_t i = 0; usable && i < targets.size(); ++i)
        usable = ReadTarget(plain[i + 3], targets[i]);
    if (!usable) {
        std::fprintf(stderr,
                     "usage: bench_gateway_load CLIENTS RATE SECONDS NAME=PORT[/threads][@PID]... "
                     "[--rounds N] [--dump FILE]\n");
        return 2;
    }
    const auto period = std::chrono::nanoseconds(1000000000 / rate);
    const auto length = std::chrono::milliseconds(seconds * 1000 / rounds);
    const size_t perClient = static_cast<size_t>(rate * seconds / rounds + 1);

    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < targets.size(); ++k) {
            Target& target = targets[(static_cast<size_t>(round) + k) % targets.size()];
            if (!RunRound(target, count, period, length, perClient)) {
                std::fprintf(stderr, "a connection to %s closed\n", target.name.c_str());
                return 1;
            }
        }

    FILE* out = dump ? std::fopen(dump, "w") : nullptr;
    for (const Target& target : targets)
        Report(target, out);
    if (out)
        std::fclose(out);
    return 0;
}
