#include "MqttBridge.h"

#include <QRandomGenerator>

#include "K7Version.h"
#include "MqttLink.h"
#include "MqttMessages.h"

namespace gateway {

MqttBridge::MqttBridge(MqttLink& link, Commands& device, const MqttBridgeSettings& settings,
                       QObject* parent)
    : QObject(parent), link_(link), device_(device), settings_(settings),
      base_(TopicBase(settings.prefix, device.snapshot().serial)),
      deviceTopic_(DeviceDiscoveryTopic(settings.discoveryPrefix, device.snapshot().serial)),
      birthTopic_(settings.discoveryPrefix + QStringLiteral("/status"))
{
    birth_.setSingleShot(true);
    connect(&birth_, &QTimer::timeout, this, &MqttBridge::Reborn);
    connect(&link_, &MqttLink::connected, this, &MqttBridge::Connected);
    connect(&link_, &MqttLink::disconnected, this, [this] { published_.clear(); });
    connect(&link_, &MqttLink::message, this, &MqttBridge::Message);
}

void MqttBridge::Show()
{
    if (!link_.IsConnected())
        return;
    for (const MqttMessage& m : StateMessages(base_, device_.snapshot())) {
        auto held = published_.find(m.topic);
        if (held != published_.end() && *held == m.payload)
            continue;
        published_.insert(m.topic, m.payload);
        link_.Publish(m.topic, m.payload, true);
    }
}

// A new session at the broker: it may have lost everything (a restarted
// broker without persistence), so all is published again.
void MqttBridge::Connected()
{
    published_.clear();
    for (const QString& filter : CommandFilters(base_))
        link_.Subscribe(filter);
    link_.Publish(statusTopic(), QByteArrayLiteral("online"), true);
    PublishDiscovery();
    Show();
    // The broker remembers the records earlier runs published: what it holds
    // for this serial and is not ours now is cleared.
    for (const QString& filter :
         DiscoveryFilters(settings_.discoveryPrefix, device_.snapshot().serial))
        link_.Subscribe(filter);
    if (settings_.discovery)
        link_.Subscribe(birthTopic_);
}

void MqttBridge::PublishDiscovery()
{
    if (settings_.discovery)
        link_.Publish(deviceTopic_,
                      DeviceDiscovery(settings_.discoveryPrefix, base_, device_.snapshot(),
                                      QLatin1String(K7_VERSION))
                          .payload,
                      true);
}

// The platform restarted and may have lost everything: the record, then
// every state again.
void MqttBridge::Reborn()
{
    if (!link_.IsConnected())
        return;
    PublishDiscovery();
    published_.clear();
    Show();
}

void MqttBridge::Message(const QString& topic, const QByteArray& payload, bool retained)
{
    if (topic.startsWith(base_ + QLatin1Char('/'))) {
        // A command left on the broker would otherwise fire at every connect.
        if (retained) {
            emit event(QStringLiteral("MQTT: ignored the retained command on %1").arg(topic));
            return;
        }
        // An empty message is how a retained one is cleared, not a command.
        if (payload.isEmpty() && topic == base_ + QStringLiteral("/restart"))
            return;
        Command(topic, payload);
    } else if (topic == birthTopic_) {
        if (payload == "online" && !birth_.isActive())
            birth_.start(static_cast<int>(QRandomGenerator::global()->bounded(BirthSpreadMs)));
    } else if (!(settings_.discovery && topic == deviceTopic_)) {
        ClearDiscovery(topic, payload);
    }
}

void MqttBridge::Command(const QString& topic, const QByteArray& payload)
{
    QString why;
    const std::optional<MqttCommand> command = ParseCommand(base_, topic, payload, why);
    if (command) {
        Refusal refusal = Refusal::None;
        switch (command->kind) {
        case MqttCommand::SetOutput:
            refusal = device_.SetOutput(command->n, command->value != 0);
            break;
        case MqttCommand::PulseOutput:
            refusal = device_.Pulse(command->n);
            break;
        case MqttCommand::SetMotor:
            refusal = device_.SetMotor(command->n, command->value);
            break;
        case MqttCommand::Restart:
            refusal = device_.Restart();
            break;
        }
        if (refusal == Refusal::None)
            return;
        why = RefusalText(refusal);
    }
    const QByteArray line = ErrorLine(topic, payload, why);
    link_.Publish(base_ + QStringLiteral("/error"), line, false);
    emit event(QStringLiteral("MQTT: ") + QString::fromUtf8(line));
}

void MqttBridge::ClearDiscovery(const QString& topic, const QByteArray& payload)
{
    // Our own clearing comes back as an empty payload.
    if (payload.isEmpty() || !topic.startsWith(settings_.discoveryPrefix + QLatin1Char('/')))
        return;
    link_.Publish(topic, {}, true);
    emit event(QStringLiteral("MQTT: removed the discovery record %1").arg(topic));
}

} // namespace gateway
