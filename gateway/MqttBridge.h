// The K7 on the broker: its state published retained at every connect and on
// every change, commands from the broker carried to the K7's owner, refusals
// on the error topic, and the discovery records published or cleared.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include "K7Device.h"

namespace gateway {

class MqttLink;

// What the MQTT side asks of the K7's owner; the gateway hands its K7Device
// over through this, tests a fake.
class MqttDevice {
public:
    virtual ~MqttDevice() = default;
    virtual const Snapshot& snapshot() const = 0;
    virtual Refusal SetOutput(int n, bool on) = 0;
    virtual Refusal SetMotor(int n, int state) = 0;
    virtual Refusal Pulse(int n) = 0;
    virtual Refusal Restart() = 0;
};

struct MqttBridgeSettings {
    QString prefix = QStringLiteral("k7");
    bool discovery = false;
    QString discoveryPrefix = QStringLiteral("homeassistant");
};

class MqttBridge : public QObject {
    Q_OBJECT
public:
    // The serial in every topic is the one the device has now.
    MqttBridge(MqttLink& link, MqttDevice& device, const MqttBridgeSettings& settings,
               QObject* parent = nullptr);

    QString base() const { return base_; }
    QString statusTopic() const { return base_ + QStringLiteral("/status"); }

    // Publishes the state topics whose payload differs from what the broker holds.
    void Show();

signals:
    // One line for the log: a refused command.
    void event(const QString& line);

private:
    void Connected();
    void Message(const QString& topic, const QByteArray& payload, bool retained);
    void Command(const QString& topic, const QByteArray& payload);
    void ClearDiscovery(const QString& topic, const QByteArray& payload);

    MqttLink& link_;
    MqttDevice& device_;
    MqttBridgeSettings settings_;
    QString base_;
    QString discoveryFilter_;
    // What the broker holds for each state topic since this connection began.
    QHash<QString, QByteArray> published_;
};

} // namespace gateway
