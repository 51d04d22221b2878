// The gateway's MQTT settings: from the command line, else from the config
// file under the same names. The password only ever comes from a file that
// others cannot read.
#pragma once

#include <QByteArray>
#include <QString>

#include "MqttBridge.h"
#include "MqttLink.h"

class QCommandLineParser;
class QSettings;

namespace gateway {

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

void AddMqttOptions(QCommandLineParser& parser);

// The command line wins; config may be null. False with a line for the user.
bool ReadMqttOptions(const QCommandLineParser& parser, const QSettings* config, MqttOptions& options,
                     QString& error);

// mqtt://host[:port] (1883) or mqtts://host[:port] (8883); nothing else, and
// no user or password in it, since a command line is visible to every user.
bool ParseMqttUrl(const QString& url, MqttLinkSettings& link, QString& error);

// "localhost" or a loopback address.
bool IsLoopbackHost(const QString& host);

// The first line of a file that only its owner (and group) can read.
bool ReadSecretFile(const QString& path, QByteArray& secret, QString& error);

// The link's settings for the K7 of this serial. A warning is set for a plain
// link to another machine.
bool LinkSettings(const MqttOptions& options, int32_t serial, MqttLinkSettings& link, QString& error,
                  QString& warning);

} // namespace gateway
