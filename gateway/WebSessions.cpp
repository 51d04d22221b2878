/*
 * Keeps the signed-in sessions by token and the recent sign-in attempts by peer, both in memory
 * under one mutex. Expired sessions are removed when one is opened or looked up, and old attempts
 * on the next TryFrom, so no timer is needed. An attempt counts as failed from TryFrom on;
 * Succeeded takes it back.
 */
#include "WebSessions.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace gateway {

namespace {

// Peers with failures remembered at once: beyond it each new one makes room
// by forgetting another, so that many addresses cannot fill the memory.
constexpr std::size_t MaxPeers = 4096;

std::string Token()
{
    unsigned char bytes[32];
    // Without random bytes a token could be guessed, so there is no fallback.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a session");
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        // High half first: the byte 0xA7 becomes "a7", and 32 bytes become 64 digits.
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

} // namespace

std::string WebSessions::Open(const WebUser& user)
{
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    // Ended sessions go first, so that a live one is pushed out only if the table is still full.
    Expire(now);
    if (sessions_.size() >= limits_.maxSessions) {
        const auto oldest =
            std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            });
        sessions_.erase(oldest);
    }
    std::string token = Token();
    sessions_[token] = {{user.name, user.role}, now};
    return token;
}

std::optional<WebSessions::Signed> WebSessions::Find(const std::string& token)
{
    if (token.empty())
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    Expire(now);
    const auto it = sessions_.find(token);
    if (it == sessions_.end())
        return std::nullopt;
    // The idle time starts again with each successful lookup.
    it->second.used = now;
    return it->second.who;
}

void WebSessions::Drop(const std::string& token)
{
    const std::lock_guard lock(mutex_);
    sessions_.erase(token);
}

void WebSessions::Expire(Clock::time_point now)
{
    std::erase_if(sessions_, [&](const auto& s) { return now - s.second.used > limits_.idle; });
}

int WebSessions::TryFrom(const std::string& peer)
{
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    // Clears the old attempts of all peers, not just this one, so that peers who never return do
    // not stay in the map.
    for (auto it = failures_.begin(); it != failures_.end();) {
        std::erase_if(it->second,
                      [&](Clock::time_point t) { return now - t >= limits_.failureWindow; });
        it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
    std::vector<Clock::time_point>& times = failures_[peer];
    if (static_cast<int>(times.size()) >= limits_.failuresPerPeer) {
        // The wait lasts until the oldest attempt leaves the window. With the default limits and
        // attempts at 0, 10, 20, 30 and 40 s, a sixth at 45 s waits 60 - 45 = 15 s. A refused
        // attempt is not recorded, so asking again does not lengthen the wait.
        const auto wait = limits_.failureWindow - (now - times.front());
        return static_cast<int>(
            std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(wait).count()));
    }
    // This peer's own entry is spared, because `times` still refers to it.
    if (failures_.size() > MaxPeers)
        failures_.erase(failures_.begin() == failures_.find(peer) ? std::next(failures_.begin())
                                                                  : failures_.begin());
    times.push_back(now);
    return 0;
}

void WebSessions::Succeeded(const std::string& peer)
{
    const std::lock_guard lock(mutex_);
    const auto it = failures_.find(peer);
    if (it != failures_.end() && !it->second.empty()) {
        // Takes back one attempt only; earlier failures of the peer keep counting until they leave
        // the window.
        it->second.pop_back();
        if (it->second.empty())
            failures_.erase(it);
    }
}

bool WebSessions::HeldOff(const std::string& peer)
{
    const std::lock_guard lock(mutex_);
    const auto it = failures_.find(peer);
    return it != failures_.end() && static_cast<int>(it->second.size()) >= limits_.failuresPerPeer;
}

std::string SessionCookie(const std::string& header)
{
    static const std::string name = "k7session=";
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        std::size_t start = header.find_first_not_of(' ', at);
        // In "a=1; k7session=ab" the second part starts at 5, and the value runs from 15 to the
        // end, "ab". The name holds no semicolon, so a match lies wholly before `end` and the
        // length cannot go below zero.
        if (start < end && header.compare(start, name.size(), name) == 0)
            return header.substr(start + name.size(), end - start - name.size());
        at = end + 1;
    }
    return {};
}

} // namespace gateway
