// One connection to an MQTT broker, kept up for as long as the gateway runs:
// libmosquitto does the protocol, Qt's event loop drives it (its socket in
// notifiers, a timer for keepalive), so no thread of its own. A lost broker
// is tried again after 0.5 s, doubling up to 5 s, with some jitter so that
// the gateways of a site do not all return in the same instant.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

namespace gateway {

struct MqttLinkSettings {
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile; // empty: the system's store
    QString certFile;
    QString keyFile;
    QString user;
    QByteArray password;
    QString clientId;
    // The last will: published by the broker when the link is lost unannounced.
    QString willTopic;
    QByteArray willPayload;
};

class MqttLink : public QObject {
    Q_OBJECT
public:
    static constexpr int KeepaliveSeconds = 30;
    static constexpr int FirstRetryMs = 500;
    static constexpr int LastRetryMs = 5000;

    explicit MqttLink(QObject* parent = nullptr);
    ~MqttLink() override;

    // Sets the client up and starts connecting. False, with a line for the
    // log, when the settings cannot work (a certificate file that cannot be
    // read); nothing is then ever sent.
    bool Start(const MqttLinkSettings& settings, QString& error);

    bool IsConnected() const { return state_ == State::Connected; }

    // QoS 1. Dropped while not connected: whoever publishes state starts
    // over at the next connected().
    void Publish(const QString& topic, const QByteArray& payload, bool retain);
    // The messages come with their retained flag as published, however they came.
    void Subscribe(const QString& filter);

    // The last words of a clean stop: payload on the will topic, retained,
    // acknowledged by the broker (within ms), then a clean disconnect so the
    // broker drops the will. The link stays down afterwards.
    void Finish(const QByteArray& payload, int ms);

signals:
    void connected();
    void disconnected();
    void message(const QString& topic, const QByteArray& payload, bool retained);
    // One line for the log: connected, lost, refused.
    void event(const QString& line);

private:
    enum class State { Idle, Waiting, Connecting, Connected, Finished };

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    bool MakeClient(QString& error);
    void Connect();
    void Lost(const QString& why);
    void Watch();
    void WatchWrites();
    void Readable();
    void Writable();
    void Tick();
    void Note(const QString& line);
    QString Where() const;

    mosquitto* client_ = nullptr;
    MqttLinkSettings settings_;
    State state_ = State::Idle;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> reads_;
    std::unique_ptr<QSocketNotifier> writes_;
    QTimer misc_;
    QTimer retry_;
    QElapsedTimer connecting_;
    int retryMs_ = FirstRetryMs;
    QString lastError_;      // the library's last error text, for the next failure line
    QSet<QString> failures_; // logged since the last connection, so each is logged once
    int finishMid_ = -1;
    bool finishAcked_ = false;
};

} // namespace gateway
