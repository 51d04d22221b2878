// The gateway's MQTT settings, as rows of the gateway's option table (the
// command line, and the config file under the same names). The password only
// ever comes from a file that others cannot read.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include "MqttBridge.h"
#include "MqttLink.h"

namespace gateway {

struct OptionRow;

struct MqttOptions {
    QString url; // empty: no MQTT
    bool modbus = true;
    MqttBridgeSettings bridge;
    QString caFile;
    QString certFile;
    QString keyFile;
    QString user;
    QString passwordFile;
};

// --mqtt, --no-modbus, the prefixes, and the broker's TLS and login.
std::vector<OptionRow> MqttOptionRows();

// What no single option can judge: pairs that go together. An error text, or
// nothing.
QString CheckMqttOptions(const MqttOptions& options, bool webServed);

// mqtt://host[:port] (1883) or mqtts://host[:port] (8883); nothing else, and
// no user or password in it, since a command line is visible to every user.
bool ParseMqttUrl(const QString& url, MqttLinkSettings& link, QString& error);

// "localhost" or a loopback address.
bool IsLoopbackHost(const QString& host);

// The first line of a file that only its owner (and group) can read.
bool ReadSecretFile(const QString& path, QByteArray& secret, QString& error);

// The link's settings for the K7 of this serial. A warning is set for a plain
// link to another machine.
bool LinkSettings(const MqttOptions& options, int32_t serial, MqttLinkSettings& link,
                  QString& error, QString& warning);

} // namespace gateway
