// The Modbus TCP server: the listening socket, who may connect and how many,
// and each connection's bytes cut into requests served from the K7's snapshot.
// One client's bytes are read a bounded piece at a time, so a client that
// floods the gateway never holds up the others or the poll.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include "DeviceState.h"
#include "ModbusMap.h"

namespace gateway {

using Subnet = QPair<QHostAddress, int>;

struct ServerSettings {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 1502;
    QList<Subnet> allow; // empty: every peer
    int maxClients = 32;
    int maxPerPeer = 8;
    int idleMs = 60000;
    modbus::MapSettings map;
};

class ModbusConnection;

class ModbusServer : public QObject {
    Q_OBJECT
public:
    ModbusServer(Commands& device, const ServerSettings& settings, QObject* parent = nullptr);
    ~ModbusServer() override;

    bool Listen(QString& error);
    // Where it listens, with the port the system chose for port 0.
    QString Where() const;
    // Stops accepting and closes every connection.
    void Close();
    int clients() const { return static_cast<int>(connections_.size()); }

signals:
    // One line for the log: a client connected, refused or closed.
    void event(const QString& line);

private:
    void Accept();
    void NoDescriptor(QAbstractSocket::SocketError error);
    bool Allowed(const QHostAddress& peer) const;
    int ClientsFrom(const QHostAddress& peer) const;
    void Closed(ModbusConnection* connection, const QString& why);

    Commands& device_;
    ServerSettings settings_;
    QTcpServer server_;
    QList<ModbusConnection*> connections_;
    int spare_ = -1; // given up to accept and close a client when no descriptor is left
};

// "ADDRESS:PORT" as a peer or a listening socket is named in the log.
QString Endpoint(const QHostAddress& address, quint16 port);

} // namespace gateway
