// The web panel's settings, as rows of the gateway's option table (the
// command line, and the config file under the same names).
#pragma once

#include <QHostAddress>
#include <QString>

#include <vector>

namespace gateway {

struct OptionRow;

struct WebOptions {
    bool enabled = false; // --http given
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;
    QString usersFile; // empty: viewers only, on loopback only
    QString certFile;
    QString keyFile;
    int maxClients = 256;
    int maxPerPeer = 16;
    int requestSeconds = 10; // for a request's header, then for its body
    int idleSeconds = 60;    // a WebSocket without a word, ping answers included
    bool hashPassword = false;
};

std::vector<OptionRow> WebOptionRows();

// What no single option can judge: a panel reachable from other machines
// only behind TLS and sign-in. An error text, or nothing.
QString CheckWebOptions(const WebOptions& options);

} // namespace gateway
