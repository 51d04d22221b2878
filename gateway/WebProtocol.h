// The web panel's messages over its WebSocket (docs/web-protocol.md): the
// snapshot with the last minute of the lines, the state on every change, the
// commands a page sends and their results.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "DeviceState.h"

namespace gateway {

// A line that changed: "in3" or "out1", and whether it is on now.
struct Edge {
    std::int64_t ms = 0;
    QString line;
    bool on = false;
};

// The edges between two snapshots, inputs first, line 1 first. Inputs that
// just became known count as an edge on every input line.
std::vector<Edge> EdgesBetween(const Snapshot& before, const Snapshot& now, std::int64_t ms);

// The lines over the last minute: their state at its start, and every edge since.
class LineHistory {
public:
    static constexpr std::int64_t KeptMs = 60000;

    void Start(const Snapshot& now, std::int64_t ms);
    void Add(const std::vector<Edge>& edges);

    struct Window {
        std::int64_t fromMs = 0;
        std::optional<std::uint8_t> inputs; // unknown at fromMs
        std::uint8_t outputs = 0;
        std::vector<Edge> edges;
    };
    // Drops what is older than the minute before `ms` into the start state.
    Window Since(std::int64_t ms);

private:
    void Forget(std::int64_t beforeMs);

    std::int64_t fromMs_ = 0;
    std::optional<std::uint8_t> inputs_;
    std::uint8_t outputs_ = 0; // raw, a set bit OFF, as the K7 is written
    std::deque<Edge> edges_;
    // Bound for a line that flips on every poll for a minute, all eight of them.
    static constexpr std::size_t MaxEdges = 16 * 600;
};

struct WebClient {
    const char* role = "viewer";
    QString name; // empty: null
};

// The K7's state as every message shows it.
struct WebState {
    Snapshot snapshot;
    QString failure; // empty: null
    bool restartAllowed = false;
};

// The part of a snapshot that is the same for every page until the next
// change: made once and shared, since a minute of edges is long.
QByteArray SnapshotFields(const WebState& state, const LineHistory::Window& history);
QByteArray SnapshotMessage(std::uint64_t seq, const WebClient& who, std::int64_t nowMs,
                           const QByteArray& fields);
QByteArray StateMessage(std::uint64_t seq, std::int64_t ms, const WebState& state,
                        const std::vector<Edge>& edges);
// error empty: ok true.
QByteArray ResultMessage(const QJsonValue& id, const QString& error = {});

struct WebCommand {
    enum Kind { Snapshot, Output, Motor, Pulse, Restart } kind = Snapshot;
    QJsonValue id;
    int line = 0;  // output or pulse, from 1
    int motor = 0; // from 1
    int state = 0; // k7::rules::MotorOff ...
    bool on = false;
    bool changes() const { return kind != Snapshot; }
};

enum class Parsed {
    Command,
    Refused, // a JSON object that is not a command we know: answered with the error
    NotJson, // not JSON at all: the socket is closed
};

Parsed ParseCommand(const std::string& text, WebCommand& command, QString& error);

// What a page is told when the K7 refused a command.
QString WebRefusalText(Refusal refusal, WebCommand::Kind kind);

} // namespace gateway
