/*
 * Sets up the web panel from its options and takes it down again. Start checks the users and key
 * files, builds server, panel and site, connects the device's signals to the panel, and lets the
 * server begin last, when all it may call is in place. Finish goes through them in the order their
 * threads require. Log lines from the site come back to this object's thread before they are
 * emitted as events.
 */
#include "WebService.h"

#include <QDirIterator>
#include <QFile>

#include "ServedK7.h"
#include "MqttOptions.h"
#include "WebPanel.h"
#include "WebSite.h"
#include "WebUsers.h"
#include "http/HttpServer.h"

namespace gateway {

namespace {

// The page's files as the program was built with them, under :/web/.
WebFiles PageFiles()
{
    WebFiles files;
    QDirIterator it(QStringLiteral(":/web"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The resource ":/web/app.js" is served as "/app.js": the prefix goes and the slash stays,
        // as request paths begin with one.
        const std::string name = path.mid(QStringLiteral(":/web").size()).toStdString();
        files[name] = {ContentType(name), file.readAll().toStdString()};
    }
    // "/" gets its own copy of the index page, so the site can look up each path as it stands.
    if (const auto index = files.find("/index.html"); index != files.end())
        files["/"] = index->second;
    return files;
}

// What a log line calls the place a person types into the browser.
QString Url(const QString& where, bool tls)
{
    return (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + where +
           QLatin1Char('/');
}

} // namespace

WebService::WebService(ServedK7& device, const WebOptions& options, bool readOnly, QObject* parent)
    : QObject(parent), device_(device), options_(options), readOnly_(readOnly)
{
}

// The server's thread calls the site and the site calls the panel, so that thread must have ended
// before the members are destroyed.
WebService::~WebService()
{
    Finish();
}

// A panel that is not enabled counts as success, with nothing created. Errors in the users or key
// file set `usage`; a server that cannot start leaves it false.
bool WebService::Start(QString& error, bool& usage)
{
    usage = false;
    if (!options_.enabled)
        return true;
    std::vector<WebUser> users;
    if (!options_.usersFile.isEmpty() && !LoadUsers(options_.usersFile, users, error)) {
        usage = true;
        error = QStringLiteral("web panel: ") + error;
        return false;
    }
    // The key must be private as the broker's is; the group may read it.
    if (QByteArray unused;
        !options_.keyFile.isEmpty() && !ReadSecretFile(options_.keyFile, unused, error)) {
        usage = true;
        error = QStringLiteral("web panel: ") + error;
        return false;
    }
    http::Settings settings;
    settings.address = options_.address.toString().toStdString();
    settings.port = options_.port;
    settings.certFile = options_.certFile.toStdString();
    settings.keyFile = options_.keyFile.toStdString();
    settings.limits.maxClients = options_.maxClients;
    settings.limits.maxPerPeer = options_.maxPerPeer;
    settings.limits.requestTimeout = std::chrono::seconds(options_.requestSeconds);
    settings.limits.idleTimeout = std::chrono::seconds(options_.idleSeconds);

    server_ = std::make_unique<http::Server>();
    panel_ = std::make_unique<WebPanel>(device_, *server_, readOnly_);
    // Asked before the users are moved into the site, which leaves this vector without them.
    const bool signIn = !users.empty();
    site_ = std::make_unique<WebSite>(*server_, *panel_, PageFiles(), std::move(users));
    // The log is written on the gateway's thread, in the order of its other lines.
    site_->log = [this](const QString& line) {
        // The line is captured by value, because the emit runs later, when the caller's text may
        // be gone.
        QMetaObject::invokeMethod(
            this, [this, line] { emit event(line); }, Qt::QueuedConnection);
    };
    // The history needs its start state before a change can reach Show or a page can ask for a
    // snapshot.
    panel_->Start(site_.get());
    connect(&device_, &ServedK7::event, panel_.get(), &WebPanel::Noted);
    connect(&device_, &ServedK7::changed, panel_.get(), &WebPanel::Show);

    std::string failure;
    if (!server_->Start(settings, *site_, failure)) {
        error = QStringLiteral("web panel on %1:%2: %3")
                    .arg(options_.address.toString())
                    .arg(options_.port)
                    .arg(QString::fromStdString(failure));
        return false;
    }
    const QString where = QString::fromStdString(server_->Where());
    emit event(QStringLiteral("web panel on %1%2")
                   .arg(Url(where, server_->tls()), signIn ? QStringLiteral(", sign-in required")
                                                           : QStringLiteral(", viewers only")));
    return true;
}

// The site goes first: it waits for a password check that is still running, whose reply needs the
// server. Then the server stops, and last the device is cut off from the panel. The null checks
// cover a Start that was never called or returned early, and the destructor's call after an
// earlier one.
void WebService::Finish()
{
    if (site_)
        site_->Finish();
    if (server_)
        server_->Stop();
    if (panel_)
        disconnect(&device_, nullptr, panel_.get(), nullptr);
}

} // namespace gateway
