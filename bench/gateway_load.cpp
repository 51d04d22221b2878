// Modbus TCP load on k7gateway: CLIENTS connections, each reading the eight
// discrete inputs RATE times a second for SECONDS, one request outstanding
// per client as a polling master keeps it. Prints one line of figures:
//   requests N answered N wrong N late N p50_ms X p99_ms X max_ms X start_ms T end_ms T
// (the window in CLOCK_MONOTONIC milliseconds, as the bus log stamps calls).
//   bench_gateway_load PORT CLIENTS RATE SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Client {
    int fd = -1;
    uint16_t transaction = 0;
    bool waiting = false;
    Clock::time_point sent;
    Clock::time_point due;
    std::array<uint8_t, 64> got{};
    size_t have = 0;
};

int64_t MonotonicMs(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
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
    return fd;
}

bool Send(Client& c)
{
    ++c.transaction;
    const std::array<uint8_t, 12> frame = {
        uint8_t(c.transaction >> 8), uint8_t(c.transaction), 0, 0, 0, 6, 1, 2, 0, 0, 0, 8};
    c.sent = Clock::now();
    c.waiting = true;
    c.have = 0;
    return write(c.fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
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

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_gateway_load PORT CLIENTS RATE SECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const int rate = std::atoi(argv[3]);
    const int seconds = std::atoi(argv[4]);
    const auto period = std::chrono::microseconds(1000000 / rate);

    std::vector<Client> clients(static_cast<size_t>(count));
    for (Client& c : clients)
        c.fd = Connect(port);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    // Spread the clients over one period, as independent masters would be.
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i].due = start + period * static_cast<int>(i) / count;

    std::vector<double> times;
    times.reserve(static_cast<size_t>(count * rate * seconds));
    long requests = 0, wrong = 0, late = 0;
    std::vector<pollfd> fds(clients.size());
    for (;;) {
        const Clock::time_point now = Clock::now();
        bool busy = false;
        Clock::time_point next = end;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            if (!c.waiting && now >= c.due && now < end) {
                // A slot missed while an answer was awaited is not made up.
                if (now - c.due > period) {
                    ++late;
                    c.due = now;
                }
                c.due += period;
                ++requests;
                if (!Send(c))
                    ++wrong;
            }
            busy = busy || c.waiting;
            if (!c.waiting && c.due < next)
                next = c.due;
            fds[i] = {c.fd, short(c.waiting ? POLLIN : 0), 0};
        }
        if (now >= end && !busy)
            break;
        if (now >= end + std::chrono::seconds(5))
            break; // answers that never come
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(wait, 0, 50)));
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            if (!(fds[i].revents & POLLIN))
                continue;
            const ssize_t n = read(c.fd, c.got.data() + c.have, c.got.size() - c.have);
            if (n <= 0) {
                std::fprintf(stderr, "a connection closed\n");
                return 1;
            }
            c.have += static_cast<size_t>(n);
            if (c.have < 10)
                continue;
            const Clock::time_point answered = Clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(answered - c.sent).count());
            const bool right = c.got[0] == uint8_t(c.transaction >> 8) &&
                               c.got[1] == uint8_t(c.transaction) && c.got[7] == 2 && c.got[8] == 1;
            wrong += right ? 0 : 1;
            c.waiting = false;
        }
    }
    const double top = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    const size_t answered = times.size();
    const double p50 = Percentile(times, 0.50);
    const double p99 = Percentile(times, 0.99);
    std::printf("requests %ld answered %zu wrong %ld late %ld p50_ms %.3f p99_ms %.3f max_ms %.3f "
                "start_ms %lld end_ms %lld\n",
                requests, answered, wrong, late, p50, p99, top,
                static_cast<long long>(MonotonicMs(start)),
                static_cast<long long>(MonotonicMs(end)));
    for (Client& c : clients)
        close(c.fd);
    return 0;
}
