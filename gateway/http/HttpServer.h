// An HTTP and WebSocket server on a thread of its own, for the web panel: what
// it serves is decided by a Handler, and nothing of the library it is built on
// shows here. Every bound on what one client may cost is in Limits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gateway::http {

struct Limits {
    int maxClients = 256; // connections at once, HTTP and WebSocket alike
    int maxPerPeer = 16;  // from one address, so that one peer cannot take every place
    std::size_t headerBytes = 8 * 1024; // a bigger request header is answered 431
    std::size_t bodyBytes = 4 * 1024;   // a bigger request body is answered 413
    // The whole header, and then the whole body, within this; else closed.
    std::chrono::milliseconds requestTimeout{10000};
    // A WebSocket that sends nothing, not even the answer to our ping, this long is closed.
    std::chrono::milliseconds idleTimeout{60000};
    std::size_t messageBytes = 4 * 1024; // a bigger WebSocket message closes it with 1009
    int messagesPerSecond = 20;          // more close it with 1008
    // Output waiting for a reader this slow is dropped with its connection.
    std::size_t queuedBytes = 1024 * 1024;
};

struct Settings {
    std::string address; // numeric, IPv4 or IPv6
    std::uint16_t port = 0;
    std::string certFile; // PEM; both empty: plain HTTP
    std::string keyFile;
    Limits limits;
};

struct Request {
    std::string method;
    std::string path; // the target without its query
    std::string host;
    std::string origin;
    std::string cookie;
    std::string contentType;
    std::string body;
    std::string peer; // the client's address
    bool tls = false;
};

struct Response {
    int status = 200;
    std::string contentType;
    std::string body;
    // Besides the ones every response carries.
    std::vector<std::pair<std::string, std::string>> headers;
};

using SocketId = std::uint64_t;

// Told of every request and WebSocket; called on the server's thread, one call
// at a time, and never after Server::Stop returned.
class Handler {
public:
    virtual ~Handler() = default;
    // Once, from any thread; the connection waits for it.
    using Reply = std::function<void(Response)>;
    virtual void Serve(const Request& request, Reply reply) = 0;
    // A WebSocket upgrade of a GET: nothing to accept it as socket `id`, else
    // the refusal. An accepted socket is told Opened once its handshake is
    // done, and Closed in any case.
    virtual std::optional<Response> Admit(SocketId id, const Request& request) = 0;
    virtual void Opened(SocketId id) = 0;
    virtual void Message(SocketId id, std::string text) = 0;
    virtual void Closed(SocketId id) = 0;
};

class Server {
public:
    Server();
    ~Server(); // stops it
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens and starts the server's thread; false with why.
    bool Start(const Settings& settings, Handler& handler, std::string& error);
    // Closes every connection and ends the thread; the handler is free after it.
    void Stop();
    // Where it listens: ADDRESS:PORT, an IPv6 address in brackets.
    std::string Where() const;
    bool tls() const;

    // From any thread. A text message to one socket; with `join`, it also gets
    // every Broadcast after this one.
    void Send(SocketId id, std::string text, bool join = false);
    void Broadcast(std::string text);
    // A close frame with this code and reason.
    void Close(SocketId id, std::uint16_t code, std::string reason);
    // Runs `task` on the server's thread, where the handler is called.
    void Post(std::function<void()> task);

    struct Core; // the server's side, on its thread

private:
    std::shared_ptr<Core> core_;
};

} // namespace gateway::http
