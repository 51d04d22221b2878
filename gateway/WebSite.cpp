/*
 * Answers the web panel's HTTP requests and decides what each WebSocket may do. Serve hands out
 * the page's files and the session, sign-in and sign-out calls; a password is checked on a
 * separate thread, which sends the reply itself. A WebSocket passes through Admit, Opened, Message
 * and Closed, and its entry in sockets_ lives from the first to the last. Snapshot requests and
 * permitted commands go on to the panel, which answers them later from the gateway's thread.
 */
#include "WebSite.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace gateway {

namespace {

// Sign-ins waiting for their hash at once; more are answered 503, so that a
// crowd cannot queue up minutes of work.
constexpr std::size_t MaxChecksWaiting = 16;

http::Response Json(int status, const QJsonObject& o)
{
    return {status,
            "application/json",
            QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(),
            {}};
}

http::Response Error(int status, const QString& text)
{
    return Json(status, QJsonObject{{QStringLiteral("error"), text}});
}

// Ignores case, since host names and schemes do; the lengths are compared first because std::equal
// is given no end for `b`.
bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The page's own origin, as a browser names it in Origin.
std::string OwnOrigin(const http::Request& request)
{
    return (request.tls ? "https://" : "http://") + request.host;
}

// A request from another site's page: a browser always names the origin of a
// POST or WebSocket; a script of ours names our own.
bool Foreign(const http::Request& request)
{
    return request.host.empty() ||
           (!request.origin.empty() && !SameText(request.origin, OwnOrigin(request)));
}

// Reads a body such as "name=ann&password=x". Parts without '=' are skipped, and of a name given
// twice the last value counts.
std::map<std::string, std::string> Form(const std::string& body)
{
    std::map<std::string, std::string> fields;
    for (const QString& pair : QString::fromStdString(body).split(QLatin1Char('&'))) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        auto decoded = [](QString text) {
            // Plus signs go before the percent codes are decoded: "a+b%2Bc" must become "a b+c",
            // and the other order would lose the real plus.
            text.replace(QLatin1Char('+'), QLatin1Char(' '));
            return QUrl::fromPercentEncoding(text.toUtf8()).toStdString();
        };
        fields[decoded(pair.left(equals))] = decoded(pair.mid(equals + 1));
    }
    return fields;
}

// Clearing uses the same name and path with Max-Age=0, as a browser replaces a cookie only if
// these match. Secure is added under TLS only, because over plain HTTP a browser may refuse to
// keep such a cookie, and the sign-in would be lost.
std::string Cookie(const std::string& value, bool tls, bool clear)
{
    std::string cookie = "k7session=" + value + "; Path=/; HttpOnly; SameSite=Strict";
    if (clear)
        cookie += "; Max-Age=0";
    if (tls)
        cookie += "; Secure";
    return cookie;
}

QJsonValue Name(const std::string& name)
{
    return name.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(name));
}

} // namespace

// The password checks, one at a time on a thread of their own: a hash is
// made slow on purpose, and the server's thread serves everyone else meanwhile.
class WebSite::Checker {
public:
    Checker() : thread_([this] { Run(); }) {}
    ~Checker() { Stop(); }

    // False means the job will never run and the caller must answer the request itself. The job
    // being run has already left the queue, so 16 may wait besides it.
    bool Post(std::function<void()> job)
    {
        const std::lock_guard lock(mutex_);
        if (stopped_ || jobs_.size() >= MaxChecksWaiting)
            return false;
        jobs_.push_back(std::move(job));
        wake_.notify_one();
        return true;
    }

    // Jobs still waiting are dropped without a reply, while one already running is finished before
    // join returns. A second call finds nothing to join, so the destructor may follow Finish.
    void Stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            jobs_.clear();
            wake_.notify_one();
        }
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run()
    {
        // The stand-in hash for names that are not there, made before any
        // sign-in, so that the first one with a wrong name costs no more.
        PasswordMatches({}, nullptr);
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
                // Looked at before the queue, so that stopping wins over waiting work.
                if (stopped_)
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Run without the lock; otherwise Post would hold up the server's thread for the
            // length of a hash.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopped_ = false;
    // Declared last, so that it starts when the mutex, the queue and the flag are already made;
    // Run uses them from its own thread.
    std::thread thread_;
};

std::string ContentType(const std::string& path)
{
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // The order of the table does not matter, as no ending in it is the tail of another: "/a.json"
    // does not end in ".js".
    for (const auto& [end, type] : types)
        if (path.ends_with(end))
            return type;
    return "application/octet-stream";
}

WebSite::WebSite(http::Server& server, WebPanelLink& panel, WebFiles files,
                 std::vector<WebUser> users, WebSessions::Limits limits)
    : server_(server), panel_(panel), files_(std::move(files)), users_(std::move(users)),
      sessions_(limits)
{
    // Without sign-in there are no passwords to check, so no thread is started.
    if (signIn())
        checker_ = std::make_unique<Checker>();
}

WebSite::~WebSite()
{
    Finish();
}

// Waits for a running check. Afterwards Post refuses new ones, and a sign-in that still arrives is
// answered 503.
void WebSite::Finish()
{
    if (checker_)
        checker_->Stop();
}

// An unknown path is answered 404 before the method is looked at, and a known one with the wrong
// method 405 with the right one in Allow. All replies are given before this returns, except for a
// sign-in passed to the checker.
void WebSite::Serve(const http::Request& request, Reply reply)
{
    const std::string& path = request.path;
    const bool api = path == "/api/session" || path == "/api/signin" || path == "/api/signout";
    const bool post = path == "/api/signin" || path == "/api/signout";
    const bool file = files_.count(path) != 0;
    if (!api && !file && path != "/ws") {
        reply(http::Response{404, "text/plain; charset=utf-8", "Not found\n", {}});
        return;
    }
    if (request.method != (post ? "POST" : "GET")) {
        reply(http::Response{405,
                             "text/plain; charset=utf-8",
                             "Method not allowed\n",
                             {{"Allow", post ? "POST" : "GET"}}});
        return;
    }
    // A plain GET of the WebSocket's path ends here; the handshake itself is judged by Admit.
    if (path == "/ws")
        reply(http::Response{
            426, "text/plain; charset=utf-8", "A WebSocket only\n", {{"Upgrade", "websocket"}}});
    else if (path == "/api/session")
        reply(Session(request));
    else if (path == "/api/signin")
        SignIn(request, reply);
    else if (path == "/api/signout")
        reply(SignOut(request));
    else
        reply(http::Response{200, files_.at(path).type, files_.at(path).body, {}});
}

// Answers 200 even to someone not signed in: "signin" true with a null role tells the page to show
// its form. Where no one signs in, each caller is a viewer without a name.
http::Response WebSite::Session(const http::Request& request)
{
    QJsonObject o{{QStringLiteral("signin"), signIn()},
                  {QStringLiteral("name"), QJsonValue()},
                  {QStringLiteral("role"), QJsonValue()},
                  {QStringLiteral("serial"), QJsonValue()}};
    std::optional<WebSessions::Signed> who;
    if (signIn())
        who = sessions_.Find(SessionCookie(request.cookie));
    else
        who = WebSessions::Signed{{}, WebRole::Viewer};
    if (who) {
        o.insert(QStringLiteral("name"), Name(who->name));
        o.insert(QStringLiteral("role"), QLatin1String(RoleWord(who->role)));
        // What K7 this is only to those who may see it.
        if (const std::int32_t serial = serial_; serial != 0)
            o.insert(QStringLiteral("serial"), serial);
    }
    return Json(200, o);
}

// The refusals that cost little come first and do not count as failed attempts. TryFrom then
// counts this one before its password is known, so that a peer cannot get past the limit by
// sending many at once. The reply is given once, either here or by the check on its own thread.
void WebSite::SignIn(const http::Request& request, const Reply& reply)
{
    if (Foreign(request)) {
        reply(Error(403, QStringLiteral("Not from this page.")));
        return;
    }
    if (!signIn()) {
        reply(Error(404, QStringLiteral("No one signs in here: every page is a viewer.")));
        return;
    }
    if (!request.contentType.starts_with("application/x-www-form-urlencoded")) {
        reply(Error(415, QStringLiteral("Send the form as application/x-www-form-urlencoded.")));
        return;
    }
    const std::string peer = request.peer;
    // Not logged: it would give a flood of them a line each.
    if (const int wait = sessions_.TryFrom(peer); wait > 0) {
        reply(Error(429, QStringLiteral("Too many failed sign-ins; try again in %1 s.").arg(wait)));
        return;
    }
    std::map<std::string, std::string> form = Form(request.body);
    // Null for an unknown name, which goes through the same check as a wrong password and gets the
    // same answer. The pointer leads into users_, which must therefore stay unchanged while checks
    // wait.
    const WebUser* user = FindUser(users_, form["name"]);
    const bool tls = request.tls;
    // The check runs after this method has returned, so it holds copies of the password, the peer
    // and the reply and does not touch the request.
    auto check = [this, user, password = form["password"], peer, tls, reply]() {
        // What follows uses `user` without a test, relying on a match being impossible for a null
        // one.
        if (!PasswordMatches(password, user)) {
            Log(QStringLiteral("web panel: failed sign-in from %1%2")
                    .arg(QString::fromStdString(peer),
                         sessions_.HeldOff(peer)
                             ? QStringLiteral("; its sign-ins are held off for a minute")
                             : QString()));
            reply(Error(401, QStringLiteral("Wrong name or password.")));
            return;
        }
        sessions_.Succeeded(peer);
        Log(QStringLiteral("web panel: %1 signed in from %2 as %3")
                .arg(QString::fromStdString(user->name), QString::fromStdString(peer),
                     QLatin1String(RoleWord(user->role))));
        http::Response ok =
            Json(200, QJsonObject{{QStringLiteral("name"), Name(user->name)},
                                  {QStringLiteral("role"), QLatin1String(RoleWord(user->role))}});
        // The session is opened only after the password matched. This is the checker's thread,
        // which the lock inside WebSessions allows for.
        ok.headers.emplace_back("Set-Cookie", Cookie(sessions_.Open(*user), tls, false));
        reply(std::move(ok));
    };
    if (!checker_->Post(std::move(check))) {
        sessions_.Succeeded(peer); // not tried: not failed either
        reply(Error(503, QStringLiteral("Too many sign-ins at once; try again in a few seconds.")));
    }
}

void WebSite::Log(const QString& line) const
{
    if (log)
        log(line);
}

// Ends one session, the one in the cookie; the same person's sessions in other browsers go on. The
// cookie is cleared even if it named no session.
http::Response WebSite::SignOut(const http::Request& request)
{
    if (Foreign(request))
        return Error(403, QStringLiteral("Not from this page."));
    const std::string token = SessionCookie(request.cookie);
    if (!token.empty()) {
        sessions_.Drop(token);
        // A WebSocket outlives the request that opened it, so dropping the token alone would leave
        // this session's pages connected.
        for (const auto& [id, socket] : sockets_)
            if (socket.token == token)
                server_.Close(id, 1008, "signed out");
    }
    http::Response r = Json(200, QJsonObject{});
    r.headers.emplace_back("Set-Cookie", Cookie({}, request.tls, true));
    return r;
}

// Returns the refusal, or nothing to let the WebSocket in. This is stricter than Foreign: a
// missing Origin is refused here too.
std::optional<http::Response> WebSite::Admit(http::SocketId id, const http::Request& request)
{
    if (request.path != "/ws")
        return http::Response{404, "text/plain; charset=utf-8", "Not found\n", {}};
    // A page of another site may open a WebSocket here too; the browser names it.
    if (request.host.empty() || !SameText(request.origin, OwnOrigin(request)))
        return Error(403, QStringLiteral("Not from this page."));
    Socket socket;
    if (signIn()) {
        // Kept with the socket, so that Message can ask later whether the session still lives and
        // SignOut can find its sockets.
        socket.token = SessionCookie(request.cookie);
        const std::optional<WebSessions::Signed> who = sessions_.Find(socket.token);
        if (!who)
            return Error(401, QStringLiteral("Sign in first."));
        socket.who = {RoleWord(who->role), QString::fromStdString(who->name)};
    }
    // Must be stored before Opened or Message runs, since both look the id up with at(), which
    // throws if it is missing. Without sign-in the entry keeps its defaults.
    sockets_[id] = socket;
    return std::nullopt;
}

void WebSite::Opened(http::SocketId id)
{
    panel_.SnapshotTo(id, sockets_.at(id).who, true);
}

// Text that is not JSON costs the page its connection; a command that is merely wrong gets an
// error with its id. Snapshot requests are answered before the session is looked up, so on a
// WebSocket only commands that change something keep the session alive.
void WebSite::Message(http::SocketId id, std::string text)
{
    const Socket& socket = sockets_.at(id);
    WebCommand command;
    QString error;
    switch (ParseCommand(text, command, error)) {
    case Parsed::NotJson:
        server_.Close(id, 1008, "not JSON");
        return;
    case Parsed::Refused:
        server_.Send(id, ResultMessage(command.id, error).toStdString());
        return;
    case Parsed::Command:
        break;
    }
    if (!command.changes()) {
        panel_.SnapshotTo(id, socket.who, false);
        return;
    }
    // The session may have ended since Admit, so it is asked for again at each such command.
    if (signIn() && !sessions_.Find(socket.token)) {
        server_.Close(id, 1008, "session ended");
        return;
    }
    // Compared as a string_view, because two char pointers would be compared by address and not by
    // their letters. The role is the one found when the socket was admitted.
    if (std::string_view(socket.who.role) != RoleWord(WebRole::Operator)) {
        server_.Send(
            id,
            ResultMessage(command.id, QStringLiteral("Not allowed for a viewer.")).toStdString());
        return;
    }
    // No result yet: the panel sends it once the K7 has taken or refused the command.
    panel_.Carry(id, command);
}

// Only the socket is forgotten; its session stays, so a reloaded page can connect again with the
// same cookie.
void WebSite::Closed(http::SocketId id)
{
    sockets_.erase(id);
}

} // namespace gateway
