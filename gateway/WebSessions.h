// Who is signed in to the web panel: sessions in memory behind a random
// token, each ending after its idle time, and the failed sign-ins of each peer
// that hold it off for a while. Safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WebUsers.h"

namespace gateway {

class WebSessions {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::chrono::seconds idle{12 * 60 * 60};
        int failuresPerPeer = 5; // within failureWindow, then sign-ins from that peer wait
        std::chrono::seconds failureWindow{60};
        std::size_t maxSessions = 1024; // the least recently used goes first
    };

    // `now` tells the time; another clock than the steady one is for tests.
    using Now = std::function<Clock::time_point()>;
    explicit WebSessions(Limits limits, Now now = Clock::now)
        : limits_(limits), now_(std::move(now))
    {
    }

    // A new session for the user; its token, 64 hexadecimal digits.
    std::string Open(const WebUser& user);
    struct Signed {
        std::string name;
        WebRole role = WebRole::Viewer;
    };
    // The session of the token, kept alive by the asking; nothing if unknown or ended.
    std::optional<Signed> Find(const std::string& token);
    void Drop(const std::string& token);

    // Counts a sign-in from peer as failed until it is known to be right; the
    // seconds it must wait first, 0 if it may try now (and it counts then).
    int TryFrom(const std::string& peer);
    // The sign-in TryFrom counted was right after all.
    void Succeeded(const std::string& peer);
    // Whether the next sign-in from peer would wait.
    bool HeldOff(const std::string& peer);

private:
    struct Session {
        Signed who;
        Clock::time_point used;
    };
    void Expire(Clock::time_point now);

    const Limits limits_;
    const Now now_;
    std::mutex mutex_;
    std::map<std::string, Session> sessions_;
    std::map<std::string, std::vector<Clock::time_point>> failures_;
};

// The value of the k7session cookie in a Cookie header, empty if none.
std::string SessionCookie(const std::string& header);

} // namespace gateway
