// The K7 on the broker: its state published retained at every connect and on
// every change, commands from the broker carried to the K7's owner, refusals
// on the error topic, and the discovery records published or cleared.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include "DeviceState.h"

namespace gateway {

class MqttLink;

struct MqttBridgeSettings {
    QString prefix = QStringLiteral("k7");
    bool discovery = false;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    bool cleanup = false; // remove this serial's discovery records, and end
};

class MqttBridge : public QObject {
    Q_OBJECT
public:
    // The serial in every topic is the one the device has now.
    MqttBridge(MqttLink& link, Commands& device, const MqttBridgeSettings& settings,
               QObject* parent = nullptr);

    QString base() const { return base_; }
    QString statusTopic() const { return base_ + QStringLiteral("/status"); }

    // Publishes the state topics whose payload differs from what the broker holds.
    void Show();

    // After a birth of the automation platform, spread over this long across
    // a fleet so that its gateways do not all answer at once.
    static constexpr int BirthSpreadMs = 2000;

signals:
    // One line for the log: a refused command.
    void event(const QString& line);

private:
    void Connected();
    void Message(const QString& topic, const QByteArray& payload, bool retained);
    void Command(const QString& topic, const QByteArray& payload);
    void ClearDiscovery(const QString& topic, const QByteArray& payload);
    void PublishDiscovery();
    void Reborn();

    MqttLink& link_;
    Commands& device_;
    MqttBridgeSettings settings_;
    QString base_;
    QString deviceTopic_;
    QString birthTopic_;
    QTimer birth_;
    // What the broker holds for each state topic since this connection began.
    QHash<QString, QByteArray> published_;
};

} // namespace gateway
