// The running gateway's web panel: the page's files, who may sign in, and the
// server on its own thread, told of every change the poll sees.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "WebOptions.h"

namespace gateway {

class ServedK7;
class WebPanel;
class WebSite;

namespace http {
class Server;
}

class WebService : public QObject {
    Q_OBJECT
public:
    WebService(ServedK7& device, const WebOptions& options, bool readOnly,
               QObject* parent = nullptr);
    ~WebService() override;

    // Reads the users file and starts serving; without --http there is
    // nothing to do. False with a line for the log; `usage` when the fault is
    // in what the gateway was told (the users file), not in the system.
    bool Start(QString& error, bool& usage);
    // Every connection closed, the server's thread ended.
    void Finish();

signals:
    void event(const QString& line);

private:
    ServedK7& device_;
    const WebOptions options_;
    const bool readOnly_;
    std::unique_ptr<http::Server> server_;
    std::unique_ptr<WebPanel> panel_;
    std::unique_ptr<WebSite> site_;
};

} // namespace gateway
