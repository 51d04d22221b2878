// The least a Modbus TCP server can do for the load client: one thread, one
// epoll set, and for every 12-byte request a fixed answer with all eight
// discrete inputs on. It reads no bus and checks nothing, so its response
// times are the machine's own: its wake-ups, its loopback, its neighbours.
// scripts/bench runs it beside k7gateway and pymodbus under the same load.
//   bench_modbus_floor
// Listens on a loopback port the system chooses and says where on stderr as
// the gateway does: "Modbus TCP on 127.0.0.1:PORT". Runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>

int main()
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener, 128) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        std::perror("listen");
        return 1;
    }
    std::fprintf(stderr, "Modbus TCP on 127.0.0.1:%d\n", ntohs(at.sin_port));

    const int set = epoll_create1(EPOLL_CLOEXEC);
    epoll_event watch{EPOLLIN, {.fd = listener}};
    epoll_ctl(set, EPOLL_CTL_ADD, listener, &watch);
    std::array<epoll_event, 64> ready{};
    for (;;) {
        const int n = epoll_wait(set, ready.data(), static_cast<int>(ready.size()), -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[static_cast<size_t>(i)].data.fd;
            if (fd == listener) {
                const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                const int on = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                epoll_event in{EPOLLIN, {.fd = client}};
                epoll_ctl(set, EPOLL_CTL_ADD, client, &in);
                continue;
            }
            std::array<uint8_t, 256> request{};
            const ssize_t got = read(fd, request.data(), request.size());
            if (got < 12) { // closed, or not a whole request: the load client sends whole ones
                close(fd);
                continue;
            }
            const std::array<uint8_t, 10> answer = {request[0], request[1], 0, 0, 0,
                                                    4,          request[6], 2, 1, 0xFF};
            if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != ssize_t(answer.size()))
                close(fd);
        }
    }
}
