/*
 * Listens for Modbus clients, admits or refuses each one, and keeps the list of open connections
 * that the limits are counted from. An admitted socket is handed to a ModbusConnection, which
 * serves it alone and reports its end through closed; Closed then takes it off the list and has it
 * deleted. When the process runs out of descriptors, a spare one held since construction is given
 * up for a moment to turn the waiting clients away.
 */
#include "ModbusServer.h"

#include <QTcpSocket>

#include <algorithm>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ModbusConnection.h"

namespace gateway {

namespace {

// A peer on an IPv4 address, however the socket reports it.
QHostAddress Plain(const QHostAddress& address)
{
    // A socket listening on both families reports an IPv4 client as an IPv4-mapped IPv6 address.
    // Unconverted, it would miss an IPv4 subnet in the allow list.
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : address;
}

} // namespace

QString Endpoint(const QHostAddress& address, quint16 port)
{
    if (address == QHostAddress(QHostAddress::Any))
        return QStringLiteral("[::]:%1 (IPv4 and IPv6)").arg(port);
    const QHostAddress plain = Plain(address);
    // The brackets keep an IPv6 address's own colons apart from the one before the port.
    const QString host = plain.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(plain.toString())
                             : plain.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

ModbusServer::ModbusServer(Commands& device, const ServerSettings& settings, QObject* parent)
    : QObject(parent), device_(device), settings_(settings)
{
    connect(&server_, &QTcpServer::newConnection, this, &ModbusServer::Accept);
    connect(&server_, &QTcpServer::acceptError, this, &ModbusServer::NoDescriptor);
    // Opened now, while descriptors are still to be had; NoDescriptor depends on it later.
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

ModbusServer::~ModbusServer()
{
    // Ends the connections while connections_ and Closed still exist; QObject deletes its children
    // only after this class's members are gone.
    Close();
    if (spare_ >= 0)
        ::close(spare_);
}

// Qt stops accepting when it cannot; the clients waiting would hang unseen.
// The spare descriptor makes room to accept each and close it at once.
void ModbusServer::NoDescriptor(QAbstractSocket::SocketError error)
{
    if (spare_ >= 0) {
        ::close(spare_);
        int refused = 0;
        // Each client is closed before the next is accepted, so the one freed slot is enough for
        // however many wait. The loop ends when accept4 fails, as it does once the queue is empty.
        for (int fd; (fd = ::accept4(static_cast<int>(server_.socketDescriptor()), nullptr, nullptr,
                                     SOCK_CLOEXEC)) >= 0;) {
            ::close(fd);
            ++refused;
        }
        // If this open fails, spare_ is negative and the next shortage takes the other branch,
        // which only reports.
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        emit event(
            QStringLiteral("%1 clients refused: %2").arg(refused).arg(server_.errorString()));
    } else {
        emit event(QStringLiteral("cannot accept a client: %1 (%2)")
                       .arg(server_.errorString())
                       .arg(int(error)));
    }
    // Qt pauses the listener before it emits acceptError; without this call no later client would
    // be accepted.
    server_.resumeAccepting();
}

bool ModbusServer::Listen(QString& error)
{
    if (server_.listen(settings_.address, settings_.port))
        return true;
    error = QStringLiteral("cannot listen on %1: %2")
                .arg(Endpoint(settings_.address, settings_.port), server_.errorString());
    return false;
}

// Asks the socket, not the settings, so with port 0 the port chosen by the system is shown.
QString ModbusServer::Where() const
{
    return Endpoint(server_.serverAddress(), server_.serverPort());
}

void ModbusServer::Close()
{
    server_.close();
    // Iterates over a copy because End emits closed at once, and Closed removes the connection
    // from connections_ during the loop.
    const QList<ModbusConnection*> open = connections_;
    for (ModbusConnection* connection : open)
        connection->End(QStringLiteral("the gateway is stopping"), false);
}

bool ModbusServer::Allowed(const QHostAddress& peer) const
{
    if (settings_.allow.isEmpty())
        return true;
    for (const Subnet& subnet : settings_.allow)
        if (Plain(peer).isInSubnet(subnet))
            return true;
    return false;
}

int ModbusServer::ClientsFrom(const QHostAddress& peer) const
{
    const QHostAddress plain = Plain(peer);
    return static_cast<int>(std::count_if(
        connections_.begin(), connections_.end(),
        [&plain](const ModbusConnection* c) { return Plain(c->address()) == plain; }));
}

void ModbusServer::Accept()
{
    // One newConnection signal may stand for several clients, so the queue is drained.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const QString peer = Endpoint(socket->peerAddress(), socket->peerPort());
        QString refused;
        if (!Allowed(socket->peerAddress()))
            refused = QStringLiteral("not in the allow list");
        else if (connections_.size() >= settings_.maxClients)
            refused = QStringLiteral("%1 clients already").arg(connections_.size());
        else if (const int from = ClientsFrom(socket->peerAddress()); from >= settings_.maxPerPeer)
            refused = QStringLiteral("%1 clients from this address already").arg(from);
        if (!refused.isEmpty()) {
            emit event(QStringLiteral("client %1 refused: %2").arg(peer, refused));
            socket->abort();
            // The server owns the pending socket and would otherwise keep it until its own end.
            socket->deleteLater();
            continue;
        }
        auto* connection =
            new ModbusConnection(socket, device_, settings_.map, settings_.idleMs, this);
        connections_.append(connection);
        // Connected before the client can be served, since the connection puts its first turn off
        // to the event loop.
        connect(connection, &ModbusConnection::closed, this, &ModbusServer::Closed);
        emit event(QStringLiteral("client %1 connected (%2 of %3)")
                       .arg(peer)
                       .arg(connections_.size())
                       .arg(settings_.maxClients));
    }
}

void ModbusServer::Closed(ModbusConnection* connection, const QString& why)
{
    connections_.removeOne(connection);
    emit event(QStringLiteral("client %1 closed: %2").arg(connection->peer(), why));
    // Deleted later, not here: the connection's own End is still on the call stack, and
    // ServeFrames may look at its members after it returns.
    connection->deleteLater();
}

} // namespace gateway
