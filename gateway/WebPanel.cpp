/*
 * Carries the K7's changes out to the open pages and the pages' commands back to the K7. Show
 * turns a change into edges, adds them to the history and broadcasts them under the next sequence
 * number. Requests from the server's thread are queued onto this object's own thread, so the
 * history, the sequence number and the made snapshot need no lock. Start must come before the
 * first change or request, as it sets the state the history counts from.
 */
#include "WebPanel.h"

#include <chrono>

namespace gateway {

std::int64_t MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

WebPanel::WebPanel(Commands& device, http::Server& server, bool readOnly, QObject* parent)
    : QObject(parent), device_(device), server_(server), readOnly_(readOnly)
{
}

void WebPanel::Start(WebSite* site)
{
    site_ = site;
    history_.Start(device_.snapshot(), MonotonicMs());
    if (site_ != nullptr)
        site_->SetSerial(device_.snapshot().found ? device_.snapshot().serial : 0);
}

WebState WebPanel::State() const
{
    // Qualified, because inside this class plain Snapshot names the method.
    const gateway::Snapshot& s = device_.snapshot();
    QString failure = failure_;
    if (failure.isEmpty())
        failure = QStringLiteral("A call to the driver failed with code %1.").arg(s.lastFailure);
    return {s, failure, s.failed && !readOnly_};
}

void WebPanel::Show(const gateway::Snapshot& before, const gateway::Snapshot& now)
{
    const std::int64_t ms = MonotonicMs();
    const std::vector<Edge> edges = EdgesBetween(before, now, ms);
    history_.Add(edges);
    // The text from Noted is kept through further failed snapshots and dropped at the first one
    // that is not failed.
    if (!now.failed)
        failure_.clear();
    if (site_ != nullptr)
        site_->SetSerial(now.found ? now.serial : 0);
    WebState state = State();
    // The message has to show the state its edges lead to, so `now` replaces what State() read
    // from the device.
    state.snapshot = now;
    server_.Broadcast(StateMessage(++seq_, ms, state, edges).toStdString());
}

void WebPanel::Noted(const QString& line)
{
    static const QString failed = QStringLiteral("K7 failed: ");
    if (line.startsWith(failed))
        failure_ = line.mid(failed.size());
}

void WebPanel::SnapshotTo(http::SocketId id, const WebClient& who, bool join)
{
    QMetaObject::invokeMethod(
        this, [this, id, who, join] { Snapshot(id, who, join); }, Qt::QueuedConnection);
}

void WebPanel::Carry(http::SocketId id, const WebCommand& command)
{
    QMetaObject::invokeMethod(
        this, [this, id, command] { Command(id, command); }, Qt::QueuedConnection);
}

void WebPanel::Snapshot(http::SocketId id, const WebClient& who, bool join)
{
    const std::int64_t ms = MonotonicMs();
    // Fields made at 5000 ms serve a request at 5900 ms and are made again at 6000 ms, or sooner
    // if seq_ has moved on.
    if (!made_ || made_->seq != seq_ || ms - made_->ms >= 1000)
        made_ = Made{seq_, ms, SnapshotFields(State(), history_.Since(ms))};
    server_.Send(id, SnapshotMessage(seq_, who, ms, made_->fields).toStdString(), join);
}

void WebPanel::Command(http::SocketId id, const WebCommand& command)
{
    Refusal refused = Refusal::None;
    switch (command.kind) {
    case WebCommand::Output:
        refused = device_.SetOutput(command.line, command.on);
        break;
    case WebCommand::Motor:
        refused = device_.SetMotor(command.motor, command.state);
        break;
    case WebCommand::Pulse:
        refused = device_.Pulse(command.line);
        break;
    case WebCommand::Restart:
        refused = device_.Restart();
        break;
    case WebCommand::Snapshot:
        // Changes nothing on the K7 and gets no result message.
        return;
    }
    server_.Send(id,
                 ResultMessage(command.id, WebRefusalText(refused, command.kind)).toStdString());
}

} // namespace gateway
