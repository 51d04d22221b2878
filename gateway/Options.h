// k7gateway's settings: one table of options, read from the config file and
// then from the command line, which wins. Each option is one row: its name
// (the same on the command line and as a key in the file), its value's name,
// its help, and how its value is taken.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "MqttOptions.h"
#include "WebOptions.h"

namespace gateway {

struct Options {
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 listenPort = 1502;
    QList<QPair<QHostAddress, int>> allow; // empty: every peer
    int maxClients = 32;
    int maxPerPeer = 8; // so that one address cannot take every place
    int idleSeconds = 60;
    std::vector<uint8_t> units{1};
    bool readOnly = false;
    uint8_t startOutputs = 0; // the panel's: all outputs ON
    MqttOptions mqtt;
    WebOptions web;
    bool help = false;
    bool version = false;
};

struct OptionRow {
    const char* name;      // without the leading "--"
    const char* valueName; // nullptr for a switch
    const char* help;
    // Takes the value into the options; an error text when it is refused.
    std::function<QString(Options&, const QString& value)> take;
    bool commandLineOnly = false;
    const char* shortName = nullptr; // "h" for -h, where a one-letter form is the habit
};

// A whole number from low to high, decimal or 0x hexadecimal, into `into`;
// else the error an option's value gets.
QString Number(const QString& value, int low, int high, int& into);

// ADDRESS:PORT, IPv6 in brackets, into address and port; false when the text
// is not one. [::] is every address, IPv4 too; with loopbackDefault an empty
// address or "localhost" is the loopback one.
bool ReadListen(const QString& value, bool loopbackDefault, QHostAddress& address, quint16& port);

const std::vector<OptionRow>& OptionTable();

// Where the config file is: $XDG_CONFIG_HOME/k7sample/k7gateway.conf.
QString ConfigPath();

// The config file's text and where it came from, for the errors.
struct ConfigText {
    QString path;
    QByteArray text;
};

// The config file at path, only when it is a regular file that only its
// owner can change, since it says who may reach the K7; false with why.
bool LoadConfig(const QString& path, ConfigText& into, QString& error);

// The config file (may be null), then the arguments (without the program's
// name); an error names the option, or the file and line, and what is wrong.
// In the file: NAME=VALUE lines, a switch's NAME alone meaning on, '#' or ';'
// comments and blank lines.
QString ReadOptions(const ConfigText* config, const QStringList& arguments, Options& options);

QString HelpText();

} // namespace gateway
