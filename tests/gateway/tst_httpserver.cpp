// The web panel's server under a reader that stops reading: what waits for it
// is bounded, and a reader that keeps up gets every byte meanwhile.
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "http/HttpServer.h"

using namespace gateway::http;
using namespace std::chrono_literals;

namespace {

// Takes every WebSocket and notes which are open.
class Recorder : public Handler {
public:
    void Serve(const Request&, Reply reply) override { reply(Response{404, "text/plain", {}, {}}); }
    std::optional<Response> Admit(SocketId, const Request&) override { return std::nullopt; }
    void Opened(SocketId id) override
    {
        const std::lock_guard lock(mutex_);
        opened_.push_back(id);
        changed_.notify_all();
    }
    void Message(SocketId, std::string) override {}
    void Closed(SocketId id) override
    {
        const std::lock_guard lock(mutex_);
        closed_.insert(id);
        changed_.notify_all();
    }

    // The id of the n-th socket opened (from 0), once it is.
    std::optional<SocketId> WaitOpened(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 10s, [&] { return opened_.size() > n; }))
            return std::nullopt;
        return opened_[n];
    }
    bool WaitClosed(SocketId id)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return closed_.count(id) > 0; });
    }
    bool IsClosed(SocketId id)
    {
        const std::lock_guard lock(mutex_);
        return closed_.count(id) > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SocketId> opened_;
    std::set<SocketId> closed_;
};

// A WebSocket client on a plain socket, its handshake done; -1 if refused.
// A small receive buffer keeps the kernel from taking in what it is sent.
int OpenWebSocket(std::uint16_t port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    std::string head;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    // Byte by byte, so that nothing after the head is taken with it.
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
        head += c;
    if (head.rfind("HTTP/1.1 101", 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The header of the unmasked frame that `in` starts with, once its length is in.
std::size_t HeaderLength(const std::string& in)
{
    const auto length = static_cast<unsigned char>(in[1]) & 0x7f;
    return length == 127 ? 10 : length == 126 ? 4 : 2;
}

// The whole frame's length, once its header is in.
std::optional<std::size_t> FrameLength(const std::string& in)
{
    if (in.size() < 2 || in.size() < HeaderLength(in))
        return std::nullopt;
    const std::size_t header = HeaderLength(in);
    std::size_t payload = static_cast<unsigned char>(in[1]) & 0x7f;
    if (header > 2) {
        payload = 0;
        for (std::size_t i = 2; i < header; ++i)
            payload = payload << 8 | static_cast<unsigned char>(in[i]);
    }
    return header + payload;
}

// The most the kernel lets a socket's send buffer grow to.
std::size_t KernelSendBufferMost()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    if (!file.open(QIODevice::ReadOnly))
        return 4 * 1024 * 1024;
    return QString::fromLatin1(file.readAll())
        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .value(2)
        .toULongLong();
}

} // namespace

class TestHttpServer : public QObject {
    Q_OBJECT
private slots:
    void readerThatStopsIsDropped();
};

void TestHttpServer::readerThatStopsIsDropped()
{
    Recorder recorder;
    Server server;
    Settings settings;
    settings.address = "127.0.0.1";
    settings.limits.queuedBytes = 256 * 1024;
    std::string error;
    QVERIFY2(server.Start(settings, recorder, error), error.c_str());
    const auto port =
        static_cast<std::uint16_t>(std::stoi(server.Where().substr(server.Where().rfind(':') + 1)));

    const int stalled = OpenWebSocket(port, 4096);
    QVERIFY(stalled >= 0);
    const std::optional<SocketId> stalledId = recorder.WaitOpened(0);
    const int reading = OpenWebSocket(port);
    QVERIFY(reading >= 0);
    const std::optional<SocketId> readingId = recorder.WaitOpened(1);
    QVERIFY(stalledId && readingId);

    // Counts the payload of the frames it reads: the server may split a message.
    std::atomic<std::size_t> received = 0;
    std::jthread reader([&] {
        std::string in;
        char chunk[65536];
        for (ssize_t got; (got = ::recv(reading, chunk, sizeof chunk, 0)) > 0;) {
            in.append(chunk, static_cast<std::size_t>(got));
            for (;;) {
                const std::optional<std::size_t> frame = FrameLength(in);
                if (!frame || in.size() < *frame)
                    break;
                received += *frame - HeaderLength(in);
                in.erase(0, *frame);
            }
        }
    });

    // To each the same, at a pace the reader keeps up with, until the stalled
    // one is dropped: past what the kernel takes in for it, by the bound at most.
    const std::size_t kernelTakes = KernelSendBufferMost() + 64 * 1024;
    const std::size_t bound = settings.limits.queuedBytes;
    const std::string message(16 * 1024, 'x');
    std::size_t sent = 0;
    while (!recorder.IsClosed(*stalledId) && sent < 4 * (kernelTakes + bound)) {
        server.Send(*stalledId, message);
        server.Send(*readingId, message);
        sent += message.size();
        std::this_thread::sleep_for(1ms);
    }
    QVERIFY2(recorder.WaitClosed(*stalledId), "the stalled reader was kept");
    QVERIFY2(sent <= kernelTakes + 2 * bound, std::to_string(sent).c_str());
    QTRY_COMPARE_WITH_TIMEOUT(received.load(), sent, 10000);
    QVERIFY(!recorder.IsClosed(*readingId));

    // The dropped one finds its connection gone once it reads what reached it.
    char chunk[65536];
    ssize_t got;
    while ((got = ::recv(stalled, chunk, sizeof chunk, 0)) > 0) {
    }
    QVERIFY2(got == 0 || errno == ECONNRESET, strerror(errno));

    server.Stop();
    ::close(stalled);
    ::close(reading);
}

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
