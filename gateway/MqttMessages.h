// What the gateway says on the broker and what it accepts there: the state
// topics and their payloads from a snapshot, the commands read from a topic
// and payload, and the automation platform's discovery records. Plain
// functions, so every payload can be checked without a broker.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "DeviceState.h"

namespace gateway {

struct MqttMessage {
    QString topic;
    QByteArray payload;

    bool operator==(const MqttMessage&) const = default;
};

// "k7/417": the prefix and the serial every topic of one K7 starts with.
QString TopicBase(const QString& prefix, int32_t serial);

// Eight characters, input 1 first, '1' for on: "10100000".
QByteArray InputsText(uint8_t inputs);

// The factory record, address and baud rate under the keys k7ctl uses.
QByteArray InfoJson(const Snapshot& s);

// Every retained state topic with its payload: info, state, inputs, then
// input/N (these two once a poll read the inputs), output/N and motor/N.
QList<MqttMessage> StateMessages(const QString& base, const Snapshot& s);

// The topics the gateway subscribes to for commands. Five levels for set and
// pulse, so none of them catches a state topic of ours.
QStringList CommandFilters(const QString& base);

struct MqttCommand {
    enum Kind { SetOutput, PulseOutput, SetMotor, Restart };
    Kind kind = Restart;
    int n = 0;     // output 1-8 or motor 1-2
    int value = 0; // 1 ON / 0 OFF, or the motor state index
};

// The command a message asks for, or nothing with why it is refused.
std::optional<MqttCommand> ParseCommand(const QString& base, const QString& topic,
                                        const QByteArray& payload, QString& why);

// Why the K7's owner did not carry a command out, in words for the error topic.
QString RefusalText(Refusal refusal);

// The line on the error topic for a refused command.
QByteArray ErrorLine(const QString& topic, const QByteArray& payload, const QString& why);

// The one device-based discovery record, on DeviceDiscoveryTopic: the K7
// as a device, the gateway as its origin, availability from both the
// gateway's status and the K7's state, and its components: 8 inputs with a
// trigger for each edge, 8 outputs each with a pulse button, 2 motors, the
// state and the restart button.
MqttMessage DeviceDiscovery(const QString& discoveryPrefix, const QString& base, const Snapshot& s,
                            const QString& gatewayVersion);
QString DeviceDiscoveryTopic(const QString& discoveryPrefix, int32_t serial);

// The one-record-per-entity topics earlier versions published, for removing
// them, and filters that match every discovery topic of this serial.
QStringList EntityDiscoveryTopics(const QString& discoveryPrefix, int32_t serial);
QStringList DiscoveryFilters(const QString& discoveryPrefix, int32_t serial);

} // namespace gateway
