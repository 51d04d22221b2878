// The server on Boost.Beast and Asio: one io_context run by one thread, so
// that nothing here needs a lock; other threads reach it by posting to it.
#include "HttpServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

namespace gateway::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using BeastRequest = bhttp::request<bhttp::string_body>;

// What a browser needs to be told on every answer: fetch again each time, take
// the type as given, run only the page's own files, never inside a frame.
void CommonHeaders(bhttp::response<bhttp::string_body>& res)
{
    // These are set before a response's own headers, which Write inserts beside them and does not
    // put in their place.
    res.set(bhttp::field::cache_control, "no-cache");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", "default-src 'self'; img-src 'self' data:; "
                                       "connect-src 'self'; frame-ancestors 'none'");
    res.set("Referrer-Policy", "no-referrer");
}

Response Plain(int status, std::string text)
{
    return {status, "text/plain; charset=utf-8", std::move(text) + "\n", {}};
}

std::string PeerOf(const tcp::socket& socket)
{
    boost::system::error_code ec;
    // The client may already have gone, in which case there is no endpoint; the empty string makes
    // Core::Serve turn the connection away.
    net::ip::address address = socket.remote_endpoint(ec).address();
    if (ec)
        return {};
    // A socket that takes both IP versions shows an IPv4 client in mapped form. It is folded back
    // to plain IPv4, so the count per peer and the handler see one spelling for one client.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

} // namespace

class SocketBase;
class Slot;

struct Server::Core : std::enable_shared_from_this<Server::Core> {
    // Declared before the acceptor and the timer, which are built on it and must be destroyed
    // before it.
    net::io_context ioc{1};
    // Empty for plain HTTP; filled in Start when a certificate is configured.
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptPause{ioc};
    Settings settings;
    std::string where;
    Handler* handler = nullptr;
    std::thread thread;
    // Atomic because a reply may come from another thread and looks at it before posting its
    // answer.
    std::atomic<bool> stopped{false};

    std::map<std::string, int> perPeer;
    int total = 0;
    std::set<Slot*> slots; // every connection, to end them all at the stop
    // Counts up and is never reused while the server runs, so a late Send or Close for an ended
    // socket cannot reach a newer one. 0 is never given out.
    SocketId nextId = 1;
    // Weak, since a socket is kept alive by its pending operations; the table just finds it by id
    // and must not prolong its life.
    std::unordered_map<SocketId, std::weak_ptr<SocketBase>> sockets;

    void Accept();
    void Serve(tcp::socket socket);
};

// A place among the connections, given back when the connection ends; its
// owner, the HTTP connection and then its WebSocket, says how to end it.
class Slot {
public:
    Slot(Server::Core& core, std::string peer) : core_(core), peer_(std::move(peer))
    {
        // The counts and the set have no lock, so a Slot is made and destroyed where the
        // io_context's handlers run.
        ++core_.total;
        ++core_.perPeer[peer_];
        core_.slots.insert(this);
    }
    ~Slot()
    {
        core_.slots.erase(this);
        --core_.total;
        // The entry goes with the peer's last connection, or the map would keep one for every
        // address ever seen.
        if (--core_.perPeer[peer_] <= 0)
            core_.perPeer.erase(peer_);
    }
    // The set holds this object's address and the destructor gives the place back once, so a Slot
    // changes owner by its unique_ptr and is never copied.
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    const std::string& peer() const { return peer_; }

    // Holds a bare pointer to the owner, so each new owner must replace it when it takes the Slot
    // over.
    std::function<void()> drop;

private:
    Server::Core& core_;
    std::string peer_;
};

class SocketBase {
public:
    virtual ~SocketBase() = default;
    virtual void Send(std::shared_ptr<const std::string> text) = 0;
    virtual void Close(std::uint16_t code, std::string reason) = 0;
    virtual void Drop() = 0; // at once, no close frame
    // Whether broadcasts go to this socket; set by a Send with join and never cleared.
    bool joined = false;
};

namespace {

// One WebSocket after its upgrade. A read is kept pending from the handshake to the end, and each
// callback holds a shared pointer to the object. When the read fails, Ended takes it from the
// table, no new read starts, and the object goes with its last callback, giving back its Slot.
template <class Stream>
class WebSocket : public SocketBase, public std::enable_shared_from_this<WebSocket<Stream>> {
public:
    WebSocket(std::shared_ptr<Server::Core> core, Stream&& stream, std::unique_ptr<Slot> slot,
              SocketId id)
        : core_(std::move(core)), ws_(std::move(stream)), slot_(std::move(slot)), id_(id)
    {
        // Replaces the HTTP connection's function, whose stream has been moved away. A shared
        // pointer here would be a cycle, since the socket owns the slot, and neither would ever be
        // freed.
        slot_->drop = [this] { Drop(); };
    }

    void Accept(BeastRequest request)
    {
        const Limits& limits = core_->settings.limits;
        // From here the WebSocket's own timeouts apply: the handshake, then
        // the idle time with a ping at its half.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = limits.requestTimeout;
        timeout.idle_timeout = limits.idleTimeout;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        // A longer message fails the read, which ends the connection through Received.
        ws_.read_message_max(limits.messageBytes);
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(bhttp::field::cache_control, "no-cache");
        }));
        ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
            self->Accepted(ec);
        });
    }

    void Send(std::shared_ptr<const std::string> text) override
    {
        // Once a close has begun, further texts are dropped without an error.
        if (closing_)
            return;
        // Counts the text being written as well as those waiting, since Written subtracts it at
        // the end. With a limit of 100 and 80 bytes queued, a text of 30 makes 110 and the client
        // is dropped for reading too slowly.
        queuedBytes_ += text->size();
        if (queuedBytes_ > core_->settings.limits.queuedBytes) {
            Drop();
            return;
        }
        queue_.push_back(std::move(text));
        // A size of 1 means no write was under way. Otherwise Written starts the next one, which
        // keeps to Beast's rule of one write at a time.
        if (queue_.size() == 1)
            WriteNext();
    }

    void Close(std::uint16_t code, std::string reason) override
    {
        // The first Close decides the code and reason; later ones change nothing.
        if (closing_)
            return;
        closing_ = true;
        closeCode_ = code;
        closeReason_ = std::move(reason);
        // With a write under way the close frame waits for Written. Of three queued texts the
        // first is finished and the other two are discarded.
        if (queue_.empty())
            SendClose();
    }

    void Drop() override
    {
        // Stops new texts at once. The table entry stays until the aborted read comes back with an
        // error and calls Ended.
        closing_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
    }

private:
    void Accepted(beast::error_code ec)
    {
        // A failed handshake goes to Ended too, so the handler can get Closed for an id it
        // admitted but never saw Opened.
        if (ec) {
            Ended();
            return;
        }
        core_->handler->Opened(id_);
        Read();
    }

    void Read()
    {
        ws_.async_read(buffer_, [self = this->shared_from_this()](
                                    beast::error_code ec, std::size_t) { self->Received(ec); });
    }

    void Received(beast::error_code ec)
    {
        // The peer's close frame, the idle timeout, an oversized message and a broken connection
        // all arrive here as errors.
        if (ec) {
            Ended();
            return;
        }
        if (!ws_.got_text()) {
            buffer_.clear();
            Close(websocket::close_code::unknown_data, "text messages only");
        } else if (TooFast()) {
            buffer_.clear();
            Close(websocket::close_code::policy_error, "too many messages");
        } else if (!closing_) {
            // Copied out and cleared first, as the handler gets its own string. It runs right here
            // on the server's thread, so the next message waits until it returns, and so does
            // every other connection.
            std::string text = beast::buffers_to_string(buffer_.data());
            buffer_.clear();
            core_->handler->Message(id_, std::move(text));
        }
        buffer_.clear();
        Read(); // until the peer's close frame or the connection's end
    }

    // Counted in whole seconds from the first message of each.
    bool TooFast()
    {
        // With a limit of 20 the 21st message within a window returns true. The next message a
        // second or more after the window's start opens a new window and counts as 1.
        const auto now = std::chrono::steady_clock::now();
        if (now - windowStart_ >= std::chrono::seconds(1)) {
            windowStart_ = now;
            inWindow_ = 0;
        }
        return ++inWindow_ > core_->settings.limits.messagesPerSecond;
    }

    void WriteNext()
    {
        // The buffer refers to the string in the queue without copying it, so the front must stay
        // in place until Written.
        ws_.text(true);
        ws_.async_write(net::buffer(*queue_.front()),
                        [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                            self->Written(ec);
                        });
    }

    void Written(beast::error_code ec)
    {
        // Nothing more can be sent, so the queue is emptied; the pending read then fails and does
        // the rest of the ending.
        if (ec) {
            queue_.clear();
            Drop();
            return;
        }
        // Must come before the pop, which may free the text.
        queuedBytes_ -= queue_.front()->size();
        queue_.pop_front();
        if (!queue_.empty() && !closing_)
            WriteNext();
        else if (closing_ && !closeSent_)
            SendClose();
    }

    void SendClose()
    {
        // Called with no write under way, so no buffer in use is freed. closeSent_ keeps a later
        // Written from closing twice.
        queue_.clear();
        closeSent_ = true;
        ws_.async_close(
            websocket::close_reason(static_cast<websocket::close_code>(closeCode_), closeReason_),
            [self = this->shared_from_this()](beast::error_code) {});
    }

    void Ended()
    {
        // Makes Closed come at most once for an id. After a stop the handler is not told at all.
        if (ended_)
            return;
        ended_ = true;
        closing_ = true;
        core_->sockets.erase(id_);
        if (!core_->stopped)
            core_->handler->Closed(id_);
    }

    // Declared before slot_, so it is destroyed after it: the Slot's destructor still changes the
    // core's counts.
    std::shared_ptr<Server::Core> core_;
    websocket::stream<Stream> ws_;
    std::unique_ptr<Slot> slot_;
    SocketId id_;
    beast::flat_buffer buffer_;
    // The front is the text being written. Texts are shared, so a broadcast to many sockets keeps
    // one copy.
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queuedBytes_ = 0;
    bool closing_ = false;
    bool closeSent_ = false;
    bool ended_ = false;
    std::uint16_t closeCode_ = websocket::close_code::normal;
    std::string closeReason_;
    std::chrono::steady_clock::time_point windowStart_{};
    int inWindow_ = 0;
};

// One HTTP connection, plain or TLS. It goes round from ReadHeader through Handle and Write back
// to ReadHeader, until an answer closes it or an upgrade hands stream and slot to a WebSocket. The
// callbacks' shared pointers are all that keeps it alive, so a path that starts no new operation
// ends it.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(std::shared_ptr<Server::Core> core, Stream&& stream, std::unique_ptr<Slot> slot,
               bool tls)
        : core_(std::move(core)), stream_(std::move(stream)), slot_(std::move(slot)), tls_(tls)
    {
        // A bare this will do, since the connection owns the slot; after an upgrade the WebSocket
        // puts its own function here.
        slot_->drop = [this] {
            beast::error_code ignored;
            beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(stream_).close();
        };
    }

    void Run()
    {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            beast::get_lowest_layer(stream_).expires_after(core_->settings.limits.requestTimeout);
            // A failed handshake gets no answer: the callback returns, the last pointer goes, and
            // the destructors close the socket and free the slot.
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec)
                                            self->ReadHeader();
                                    });
        } else {
            ReadHeader();
        }
    }

private:
    void ReadHeader()
    {
        const Limits& limits = core_->settings.limits;
        // A parser reads one message, so each request gets a fresh one. buffer_ is kept, as it may
        // already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits.headerBytes));
        parser_->body_limit(limits.bodyBytes);
        // Also the longest a kept-alive connection may sit idle between two requests.
        beast::get_lowest_layer(stream_).expires_after(limits.requestTimeout);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = this->shared_from_this()](
                                     beast::error_code ec, std::size_t) { self->HeaderRead(ec); });
    }

    void HeaderRead(beast::error_code ec)
    {
        if (Refused(ec))
            return;
        // A request without a body is complete with its header.
        if (parser_->is_done()) {
            Handle();
            return;
        }
        // The body has a time of its own, so a slow one cannot ride on a quick header.
        beast::get_lowest_layer(stream_).expires_after(core_->settings.limits.requestTimeout);
        bhttp::async_read(stream_, buffer_, *parser_,
                          [self = this->shared_from_this()](beast::error_code e, std::size_t) {
                              if (!self->Refused(e))
                                  self->Handle();
                          });
    }

    // A request read to its end, or an answer for the one that was not.
    bool Refused(beast::error_code ec)
    {
        // True tells the caller to stop, as the answer or the shutdown has already been started.
        if (!ec)
            return false;
        // A request that breaks a limit or the syntax is answered and then closed, because the
        // place where the next one would begin is unknown. A timeout or a lost connection is
        // closed without an answer.
        if (ec == bhttp::error::header_limit)
            Write(Plain(431, "Request header too large"), true);
        else if (ec == bhttp::error::body_limit)
            Write(Plain(413, "Request body too large"), true);
        else if (ec != beast::error::timeout && ec != bhttp::error::end_of_stream &&
                 ec != net::error::eof && ec != net::error::connection_reset &&
                 ec != net::error::operation_aborted)
            Write(Plain(400, "Bad request"), true);
        else
            Shut();
        return true;
    }

    Request Ours(const BeastRequest& req) const
    {
        Request r;
        r.method = std::string(req.method_string());
        const beast::string_view target = req.target();
        // Without a '?' find gives npos and the whole target is taken; "/app.js?v=2" becomes
        // "/app.js".
        r.path = std::string(target.substr(0, target.find('?')));
        // A header that was not sent gives an empty string, so the handler cannot tell it from an
        // empty one.
        r.host = std::string(req[bhttp::field::host]);
        r.origin = std::string(req[bhttp::field::origin]);
        r.cookie = std::string(req[bhttp::field::cookie]);
        r.contentType = std::string(req[bhttp::field::content_type]);
        r.body = req.body();
        r.peer = slot_->peer();
        r.tls = tls_;
        return r;
    }

    void Handle()
    {
        // No time limit while the handler works, so an answer that takes long, such as a password
        // check, is not cut off. Write sets a new one.
        beast::get_lowest_layer(stream_).expires_never();
        BeastRequest req = parser_->release();
        keepAlive_ = req.keep_alive();
        const Request request = Ours(req);
        if (websocket::is_upgrade(req)) {
            Upgrade(std::move(req), request);
            return;
        }
        std::weak_ptr<Server::Core> core = core_;
        // Held by the reply, so the connection outlives the wait although no operation is pending
        // on it.
        auto self = this->shared_from_this();
        core_->handler->Serve(request, [core, self](Response response) {
            // The stream belongs to the server's thread, so the write is posted there whichever
            // thread replies. After a stop the answer is discarded.
            if (const auto c = core.lock(); c && !c->stopped)
                net::post(c->ioc, [self, response = std::move(response)]() mutable {
                    self->Write(std::move(response), !self->keepAlive_);
                });
        });
    }

    void Upgrade(BeastRequest req, const Request& request)
    {
        // The id is used up even when the handler refuses, which leaves a gap in the numbers and
        // nothing else.
        const SocketId id = core_->nextId++;
        // Asked before the handshake, so a refusal is an ordinary HTTP answer with its own status.
        if (std::optional<Response> refused = core_->handler->Admit(id, request)) {
            Write(std::move(*refused), true);
            return;
        }
        // stream_ and slot_ are moved from here on, so this connection must not use them again.
        // The client keeps the same place in the counts.
        auto socket =
            std::make_shared<WebSocket<Stream>>(core_, std::move(stream_), std::move(slot_), id);
        // In the table before the handshake ends, so that what the handler sends from Opened finds
        // the socket.
        core_->sockets[id] = socket;
        socket->Accept(std::move(req));
    }

    void Write(Response response, bool close)
    {
        auto res = std::make_shared<bhttp::response<bhttp::string_body>>(
            static_cast<bhttp::status>(response.status), 11);
        CommonHeaders(*res);
        if (!response.contentType.empty())
            res->set(bhttp::field::content_type, response.contentType);
        for (const auto& [name, value] : response.headers)
            res->insert(name, value);
        res->body() = std::move(response.body);
        res->keep_alive(!close);
        // Sets Content-Length from the body, so it comes after the body is in place.
        res->prepare_payload();
        beast::get_lowest_layer(stream_).expires_after(core_->settings.limits.requestTimeout);
        // The callback holds res because Beast writes from it without copying.
        bhttp::async_write(
            stream_, *res,
            [self = this->shared_from_this(), res, close](beast::error_code ec, std::size_t) {
                if (ec || close)
                    self->Shut();
                else
                    self->ReadHeader();
            });
    }

    void Shut()
    {
        auto& tcpStream = beast::get_lowest_layer(stream_);
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            // The TLS goodbye waits for the client's own, so it gets a second before the socket is
            // closed regardless.
            tcpStream.expires_after(std::chrono::seconds(1));
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::get_lowest_layer(self->stream_).close();
            });
        } else {
            // What the client still sends is read and dropped for a moment:
            // closed on unread bytes, the system would reset the connection
            // and the client could lose the answer before reading it.
            beast::error_code ignored;
            tcpStream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            // Set once for the whole drain and not renewed by Drain, so a client that keeps
            // sending gains no time.
            tcpStream.expires_after(std::chrono::seconds(1));
            Drain();
        }
    }

    void Drain()
    {
        beast::get_lowest_layer(stream_).async_read_some(
            net::buffer(drain_),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                // Reads of 2048 bytes reach exactly 65536 at the 32nd, which still passes; the
                // 33rd goes over and closes.
                self->drained_ += n;
                if (ec || self->drained_ > MaxDrained)
                    beast::get_lowest_layer(self->stream_).close();
                else
                    self->Drain();
            });
    }

    static constexpr std::size_t MaxDrained = 64 * 1024;
    std::array<char, 2048> drain_{};
    std::size_t drained_ = 0;

    // Before slot_ for the same reason as in WebSocket: the Slot needs the core when it is
    // destroyed.
    std::shared_ptr<Server::Core> core_;
    Stream stream_;
    std::unique_ptr<Slot> slot_;
    bool tls_;
    bool keepAlive_ = false;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
};

} // namespace

void Server::Core::Accept()
{
    // One accept is pending at a time, and each callback starts the next. The pending one also
    // keeps the io_context's run from returning for lack of work.
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (self->stopped)
            return;
        if (ec) {
            // Out of descriptors, most likely: let the others end before trying again.
            self->acceptPause.expires_after(std::chrono::milliseconds(100));
            // The pause matters because an accept that fails at once would otherwise be repeated
            // in a tight loop on the one thread.
            self->acceptPause.async_wait([self](beast::error_code e) {
                if (!e && !self->stopped)
                    self->Accept();
            });
            return;
        }
        self->Serve(std::move(socket));
        self->Accept();
    });
}

void Server::Core::Serve(tcp::socket socket)
{
    std::string peer = PeerOf(socket);
    // find and not [], which would leave an entry for a peer that is then refused. WebSockets
    // count here too, since they keep their Slot. With maxPerPeer 8, a ninth connection is closed
    // without an answer.
    const auto it = perPeer.find(peer);
    if (peer.empty() || total >= settings.limits.maxClients ||
        (it != perPeer.end() && it->second >= settings.limits.maxPerPeer)) {
        beast::error_code ignored;
        socket.close(ignored);
        return;
    }
    beast::error_code ignored;
    // Small WebSocket messages go out at once and are not held back to be joined with later ones.
    socket.set_option(tcp::no_delay(true), ignored);
    auto slot = std::make_unique<Slot>(*this, std::move(peer));
    // The temporary pointer is gone after this statement; the operation that Run starts holds the
    // connection from then on.
    if (tls) {
        std::make_shared<Connection<TlsStream>>(
            shared_from_this(), TlsStream(beast::tcp_stream(std::move(socket)), *tls),
            std::move(slot), true)
            ->Run();
    } else {
        std::make_shared<Connection<PlainStream>>(
            shared_from_this(), PlainStream(std::move(socket)), std::move(slot), false)
            ->Run();
    }
}

Server::Server() = default;

Server::~Server()
{
    Stop();
}

bool Server::Start(const Settings& settings, Handler& handler, std::string& error)
{
    // Kept local until everything has succeeded, so a failed Start leaves core_ as it was.
    auto core = std::make_shared<Core>();
    core->settings = settings;
    core->handler = &handler;
    try {
        if (!settings.certFile.empty()) {
            core->tls.emplace(ssl::context::tls_server);
            // With these versions ruled out, TLS 1.2 and newer remain.
            core->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                   ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                   ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
            core->tls->use_certificate_chain_file(settings.certFile);
            core->tls->use_private_key_file(settings.keyFile, ssl::context::pem);
        }
    } catch (const boost::system::system_error& e) {
        error = "the certificate " + settings.certFile + " or its key " + settings.keyFile + ": " +
                e.code().message();
        return false;
    }
    try {
        // make_address takes a numeric address; a host name throws and is reported like a failed
        // bind.
        const tcp::endpoint where(net::ip::make_address(settings.address), settings.port);
        core->acceptor.open(where.protocol());
        // Lets the server bind again soon after a restart, while old connections on the port are
        // still in TIME_WAIT.
        core->acceptor.set_option(net::socket_base::reuse_address(true));
        // The IPv6 wildcard then takes IPv4 clients as well, whatever the system's default is.
        if (where.address().is_v6() && where.address().is_unspecified())
            core->acceptor.set_option(net::ip::v6_only(false));
        core->acceptor.bind(where);
        core->acceptor.listen(net::socket_base::max_listen_connections);
    } catch (const boost::system::system_error& e) {
        error = e.code().message();
        return false;
    }
    beast::error_code ec;
    // Read back from the socket, because with port 0 the system picks the port.
    const tcp::endpoint bound = core->acceptor.local_endpoint(ec);
    const std::string address = bound.address().to_string();
    // An IPv6 address goes in brackets, so that its colons are not taken for the one before the
    // port.
    core->where = (bound.address().is_v6() ? "[" + address + "]" : address) + ":" +
                  std::to_string(bound.port());
    core_ = core;
    // Before the thread starts: run returns at once when it has no work, and until then no other
    // thread touches the core.
    core->Accept();
    core->thread = std::thread([core] { core->ioc.run(); });
    return true;
}

void Server::Stop()
{
    // A second call finds the thread already joined and returns. The call must come from another
    // thread, since the server's own cannot join itself.
    if (!core_ || !core_->thread.joinable())
        return;
    Core* core = core_.get();
    net::post(core->ioc, [core] {
        // Set first, so that the callbacks of the connections dropped below see it and leave the
        // handler alone.
        core->stopped = true;
        beast::error_code ignored;
        core->acceptor.close(ignored);
        core->acceptPause.cancel();
        // A copy, so the loop stays valid if a drop should take a Slot out of the set.
        const std::set<Slot*> slots = core->slots;
        for (Slot* slot : slots)
            if (slot->drop)
                slot->drop();
        // run returns even though the aborted operations have not yet called back; the polling
        // after the join sees to those.
        core->ioc.stop();
    });
    // After the join this thread alone runs the io_context, so the remaining callbacks may run
    // here without a lock.
    core->thread.join();
    // The connections hold the core until their aborted operations have run.
    core->ioc.restart();
    while (core->ioc.poll() > 0) {
    }
}

std::string Server::Where() const
{
    // Written before the server's thread starts and not changed after, so it can be read without a
    // lock.
    return core_ ? core_->where : std::string();
}

bool Server::tls() const
{
    return core_ && core_->tls.has_value();
}

void Server::Send(SocketId id, std::string text, bool join)
{
    if (!core_)
        return;
    auto shared = std::make_shared<const std::string>(std::move(text));
    // The bare pointer is enough because the task sits in the core's own io_context. A shared one
    // would make the core hold itself for as long as the task waits.
    net::post(core_->ioc, [core = core_.get(), id, shared, join] {
        // The socket may have ended between the call and this task; the text is then dropped
        // without an error.
        const auto it = core->sockets.find(id);
        if (it == core->sockets.end())
            return;
        if (const auto socket = it->second.lock()) {
            // Queued and joined in one task, so the snapshot comes before any broadcast and no
            // broadcast posted later is missed.
            socket->Send(shared);
            socket->joined = socket->joined || join;
        }
    });
}

void Server::Broadcast(std::string text)
{
    if (!core_)
        return;
    auto shared = std::make_shared<const std::string>(std::move(text));
    net::post(core_->ioc, [core = core_.get(), shared] {
        // Sending may end a socket, which leaves the table: go over a copy.
        std::vector<std::shared_ptr<SocketBase>> joined;
        for (auto& [id, weak] : core->sockets)
            if (auto socket = weak.lock(); socket && socket->joined)
                joined.push_back(std::move(socket));
        // All sockets share one string, and the copied pointers keep each alive until its turn.
        for (const auto& socket : joined)
            socket->Send(shared);
    });
}

void Server::Close(SocketId id, std::uint16_t code, std::string reason)
{
    if (!core_)
        return;
    // Posted like Send, so a Close made after a Send from the same thread runs after it, though
    // texts still waiting in the queue are discarded.
    net::post(core_->ioc, [core = core_.get(), id, code, reason = std::move(reason)]() mutable {
        const auto it = core->sockets.find(id);
        if (it != core->sockets.end())
            if (const auto socket = it->second.lock())
                socket->Close(code, std::move(reason));
    });
}

void Server::Post(std::function<void()> task)
{
    // Before Start there is no thread to run the task, so it is dropped.
    if (core_)
        net::post(core_->ioc, std::move(task));
}

} // namespace gateway::http
