// What the web panel's server serves, on the server's thread: the page's
// files, the session and sign-in API, and the WebSockets' admission and
// commands, which cross to the panel's thread through WebPanelLink.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "WebProtocol.h"
#include "WebSessions.h"
#include "WebUsers.h"
#include "http/HttpServer.h"

namespace gateway {

// The panel's side, called from the server's thread.
class WebPanelLink {
public:
    virtual ~WebPanelLink() = default;
    // The snapshot to one socket; with join, every state after it too.
    virtual void SnapshotTo(http::SocketId id, const WebClient& who, bool join) = 0;
    // A command an operator may give, carried out and answered with its result.
    virtual void Carry(http::SocketId id, const WebCommand& command) = 0;
};

struct WebFile {
    std::string type;
    std::string body;
};
// By path, "/app.js"; "/" is the index.
using WebFiles = std::map<std::string, WebFile>;

// The Content-Type of a file by its name's end.
std::string ContentType(const std::string& path);

class WebSite : public http::Handler {
public:
    // No users: every client is a viewer, and no one signs in.
    WebSite(http::Server& server, WebPanelLink& panel, WebFiles files, std::vector<WebUser> users,
            WebSessions::Limits limits = {});
    ~WebSite() override;

    // A line for the log, from any thread: who signed in or failed to.
    std::function<void(const QString&)> log;

    // The K7's serial for /api/session, 0 while none is known; from any thread.
    void SetSerial(std::int32_t serial) { serial_ = serial; }
    // Ends the sign-ins being checked; before the server stops.
    void Finish();

    void Serve(const http::Request& request, Reply reply) override;
    std::optional<http::Response> Admit(http::SocketId id, const http::Request& request) override;
    void Opened(http::SocketId id) override;
    void Message(http::SocketId id, std::string text) override;
    void Closed(http::SocketId id) override;

private:
    class Checker;
    struct Socket {
        WebClient who;
        std::string token; // empty without users
    };

    bool signIn() const { return !users_.empty(); }
    http::Response Session(const http::Request& request);
    void SignIn(const http::Request& request, const Reply& reply);
    http::Response SignOut(const http::Request& request);
    void Log(const QString& line) const;

    http::Server& server_;
    WebPanelLink& panel_;
    const WebFiles files_;
    const std::vector<WebUser> users_;
    WebSessions sessions_;
    std::unique_ptr<Checker> checker_;
    std::atomic<std::int32_t> serial_{0};
    std::map<http::SocketId, Socket> sockets_; // on the server's thread only
};

} // namespace gateway
