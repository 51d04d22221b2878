// The web panel's side on the gateway's own thread: the K7's state as the
// pages see it, one sequence number for every change, the last minute of its
// lines, and the commands of operators carried out on the K7.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

#include "DeviceState.h"
#include "WebProtocol.h"
#include "WebSite.h"
#include "http/HttpServer.h"

namespace gateway {

// Milliseconds on the monotonic clock, as every message gives its times.
std::int64_t MonotonicMs();

class WebPanel : public QObject, public WebPanelLink {
    Q_OBJECT
public:
    WebPanel(Commands& device, http::Server& server, bool readOnly, QObject* parent = nullptr);

    // The history starts here; `site` is told the serial on every change.
    void Start(WebSite* site);

    // From the device's changed signal.
    void Show(const gateway::Snapshot& before, const gateway::Snapshot& now);
    // From the device's event signal: what a failure says.
    void Noted(const QString& line);

    // From the server's thread.
    void SnapshotTo(http::SocketId id, const WebClient& who, bool join) override;
    void Carry(http::SocketId id, const WebCommand& command) override;

private:
    WebState State() const;
    void Snapshot(http::SocketId id, const WebClient& who, bool join);
    void Command(http::SocketId id, const WebCommand& command);

    Commands& device_;
    http::Server& server_;
    const bool readOnly_;
    WebSite* site_ = nullptr;
    std::uint64_t seq_ = 0;
    LineHistory history_;
    QString failure_;
    // The snapshot's shared part, made again after a change or once a second
    // as the minute slides, so that pages asking often cost a copy each.
    struct Made {
        std::uint64_t seq = 0;
        std::int64_t ms = 0;
        QByteArray fields;
    };
    std::optional<Made> made_;
};

} // namespace gateway
