#include "MqttLink.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gateway {

namespace {

// An attempt that has neither failed nor been answered by then is given up.
constexpr int ConnectTimeoutMs = 10000;
constexpr int QoS = 1;
constexpr const char* SystemCertificates = "/etc/ssl/certs";

void InitLibrary()
{
    static const int done = mosquitto_lib_init();
    Q_UNUSED(done);
}

QByteArray Local(const QString& text)
{
    return text.toLocal8Bit();
}

// A path for the library, or no path at all.
const char* PathOrNull(const QByteArray& path)
{
    return path.isEmpty() ? nullptr : path.constData();
}

} // namespace

MqttLink::MqttLink(QObject* parent) : QObject(parent)
{
    InitLibrary();
    misc_.setInterval(1000);
    connect(&misc_, &QTimer::timeout, this, &MqttLink::Tick);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttLink::Connect);
}

MqttLink::~MqttLink()
{
    reads_.reset();
    writes_.reset();
    if (client_)
        mosquitto_destroy(client_);
}

bool MqttLink::Start(const MqttLinkSettings& settings, QString& error)
{
    settings_ = settings;
    if (!MakeClient(error))
        return false;
    Connect();
    return true;
}

// A fresh client for every connection: the library would otherwise send the
// old session's unacknowledged messages again, stale values ahead of the
// fresh ones that every connect publishes anyway.
bool MqttLink::MakeClient(QString& error)
{
    const MqttLinkSettings& settings = settings_;
    client_ = mosquitto_new(settings.clientId.toUtf8().constData(), true, this);
    if (!client_) {
        error = QStringLiteral("MQTT: cannot make a client: %1")
                    .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // MQTT 5, for subscriptions that keep a message's retained flag as it was
    // published: under 3.1.1 a command retained while we are subscribed comes
    // without it and would be carried out.
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_callback_set(client_, &MqttLink::OnConnect);
    mosquitto_message_callback_set(client_, &MqttLink::OnMessage);
    mosquitto_publish_callback_set(client_, &MqttLink::OnPublish);
    mosquitto_log_callback_set(client_, &MqttLink::OnLog);

    const QByteArray will = settings.willTopic.toUtf8();
    int rc =
        mosquitto_will_set(client_, will.constData(), static_cast<int>(settings.willPayload.size()),
                           settings.willPayload.constData(), QoS, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings.user.isEmpty())
        rc = mosquitto_username_pw_set(client_, settings.user.toUtf8().constData(),
                                       settings.password.isNull() ? nullptr
                                                                  : settings.password.constData());
    if (rc != MOSQ_ERR_SUCCESS) {
        error = QStringLiteral("MQTT: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    if (settings.tls) {
        const QByteArray ca = Local(settings.caFile), cert = Local(settings.certFile),
                         key = Local(settings.keyFile);
        // Without a CA file, the system's store; the library wants a folder
        // named even then.
        if (ca.isEmpty())
            mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        rc = mosquitto_tls_set(client_, PathOrNull(ca), ca.isEmpty() ? SystemCertificates : nullptr,
                               PathOrNull(cert), PathOrNull(key), nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(client_, 1, nullptr, nullptr); // verify the peer
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(client_, false); // and its host name
        if (rc != MOSQ_ERR_SUCCESS) {
            error =
                QStringLiteral("MQTT: TLS cannot be set up (CA %1, certificate %2, key %3): %4")
                    .arg(settings.caFile.isEmpty() ? QStringLiteral("the system's")
                                                   : settings.caFile,
                         settings.certFile.isEmpty() ? QStringLiteral("none") : settings.certFile,
                         settings.keyFile.isEmpty() ? QStringLiteral("none") : settings.keyFile,
                         QString::fromUtf8(mosquitto_strerror(rc)));
            return false;
        }
    }
    return true;
}

QString MqttLink::Where() const
{
    // An IPv6 address in brackets, as in the URL it came from.
    const QString host = settings_.host.contains(QLatin1Char(':'))
                             ? QStringLiteral("[%1]").arg(settings_.host)
                             : settings_.host;
    return QStringLiteral("%1://%2:%3")
        .arg(settings_.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), host)
        .arg(settings_.port);
}

void MqttLink::Connect()
{
    if (state_ == State::Finished)
        return;
    state_ = State::Connecting;
    lastError_.clear();
    if (QString error; !client_ && !MakeClient(error)) {
        Lost(error);
        return;
    }
    const int rc = mosquitto_connect_async(client_, settings_.host.toUtf8().constData(),
                                           settings_.port, KeepaliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        Lost(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno))
                                  : QString::fromUtf8(mosquitto_strerror(rc)));
        return;
    }
    connecting_.start();
    Watch();
    misc_.start();
}

void MqttLink::Watch()
{
    reads_.reset();
    writes_.reset();
    socket_ = mosquitto_socket(client_);
    if (socket_ < 0)
        return;
    reads_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    connect(reads_.get(), &QSocketNotifier::activated, this, &MqttLink::Readable);
    writes_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
    connect(writes_.get(), &QSocketNotifier::activated, this, &MqttLink::Writable);
    WatchWrites();
}

// Writes are watched only while the library has something to send, or the
// notifier would fire on every pass of the event loop.
void MqttLink::WatchWrites()
{
    if (writes_)
        writes_->setEnabled(mosquitto_want_write(client_));
}

void MqttLink::Readable()
{
    const int rc = mosquitto_loop_read(client_, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        Lost(QString::fromUtf8(mosquitto_strerror(rc)));
        return;
    }
    WatchWrites();
}

void MqttLink::Writable()
{
    const int rc = mosquitto_loop_write(client_, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        Lost(QString::fromUtf8(mosquitto_strerror(rc)));
        return;
    }
    WatchWrites();
}

void MqttLink::Tick()
{
    if (state_ == State::Connecting && connecting_.hasExpired(ConnectTimeoutMs)) {
        Lost(QStringLiteral("no answer within %1 s").arg(ConnectTimeoutMs / 1000));
        return;
    }
    // Sends the keepalive ping, and gives up a broker that has not answered the last one.
    const int rc = mosquitto_loop_misc(client_);
    if (rc != MOSQ_ERR_SUCCESS && (state_ == State::Connecting || state_ == State::Connected)) {
        Lost(QStringLiteral("no answer to the keepalive"));
        return;
    }
    WatchWrites();
}

void MqttLink::Lost(const QString& why)
{
    if (state_ != State::Connecting && state_ != State::Connected)
        return;
    const bool wasConnected = state_ == State::Connected;
    state_ = State::Waiting;
    reads_.reset();
    writes_.reset();
    misc_.stop();
    // Closes the socket without a word to the broker, so that it still
    // publishes the will; the next attempt makes a fresh client.
    if (client_)
        mosquitto_destroy(client_);
    client_ = nullptr;
    const QString reason = lastError_.isEmpty() ? why : lastError_;
    lastError_.clear();
    const QString line =
        wasConnected ? QStringLiteral("MQTT: connection to %1 lost: %2").arg(Where(), reason)
                     : QStringLiteral("MQTT: no connection to %1: %2").arg(Where(), reason);
    if (wasConnected) {
        retryMs_ = FirstRetryMs;
        failures_.clear();
        emit disconnected();
    }
    Note(line);
    const int jitter = static_cast<int>(QRandomGenerator::global()->bounded(retryMs_ / 4 + 1));
    retry_.start(retryMs_ + jitter);
    retryMs_ = std::min(retryMs_ * 2, LastRetryMs);
}

// A broker that stays away, or a certificate that stays wrong, is logged
// once, not at every attempt; some failures alternate between two reasons.
void MqttLink::Note(const QString& line)
{
    if (failures_.contains(line))
        return;
    failures_.insert(line);
    emit event(line);
}

void MqttLink::Publish(const QString& topic, const QByteArray& payload, bool retain)
{
    if (state_ != State::Connected)
        return;
    mosquitto_publish(client_, nullptr, topic.toUtf8().constData(),
                      static_cast<int>(payload.size()), payload.constData(), QoS, retain);
    WatchWrites();
}

void MqttLink::Subscribe(const QString& filter)
{
    if (state_ != State::Connected)
        return;
    mosquitto_subscribe_v5(client_, nullptr, filter.toUtf8().constData(), QoS,
                           MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    WatchWrites();
}

void MqttLink::Finish(const QByteArray& payload, int ms)
{
    retry_.stop();
    misc_.stop();
    if (state_ == State::Connected) {
        finishAcked_ = false;
        const QByteArray topic = settings_.willTopic.toUtf8();
        if (mosquitto_publish(client_, &finishMid_, topic.constData(),
                              static_cast<int>(payload.size()), payload.constData(), QoS,
                              true) == MOSQ_ERR_SUCCESS) {
            // The program is ending: a short wait of its own, outside the event loop.
            const QDeadlineTimer deadline(ms);
            while (!finishAcked_ && !deadline.hasExpired()) {
                if (mosquitto_loop(client_, 20, 1) != MOSQ_ERR_SUCCESS)
                    break;
            }
        }
        mosquitto_disconnect(client_);
        emit event(
            finishAcked_
                ? QStringLiteral("MQTT: disconnected from %1").arg(Where())
                : QStringLiteral("MQTT: disconnected from %1 without an answer").arg(Where()));
    }
    state_ = State::Finished;
    reads_.reset();
    writes_.reset();
}

void MqttLink::OnConnect(mosquitto*, void* self, int rc)
{
    auto* link = static_cast<MqttLink*>(self);
    if (rc != 0) {
        // The broker closes the connection next; the attempt fails with this reason.
        link->lastError_ = QStringLiteral("the broker refused: %1")
                               .arg(QString::fromUtf8(mosquitto_reason_string(rc)).toLower());
        return;
    }
    link->state_ = State::Connected;
    link->retryMs_ = FirstRetryMs;
    link->failures_.clear();
    emit link->event(
        QStringLiteral("MQTT: connected to %1 as %2").arg(link->Where(), link->settings_.clientId));
    emit link->connected();
}

void MqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* link = static_cast<MqttLink*>(self);
    emit link->message(QString::fromUtf8(m->topic),
                       QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain);
}

void MqttLink::OnPublish(mosquitto*, void* self, int mid)
{
    auto* link = static_cast<MqttLink*>(self);
    if (mid == link->finishMid_)
        link->finishAcked_ = true;
}

void MqttLink::OnLog(mosquitto*, void* self, int level, const char* text)
{
    // The library's own words for a TLS failure ("certificate verify failed")
    // go into the line that says the attempt failed.
    if (level == MOSQ_LOG_ERR)
        static_cast<MqttLink*>(self)->lastError_ = QString::fromUtf8(text);
}

} // namespace gateway
