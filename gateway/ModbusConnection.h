// One client of the Modbus server: its unread bytes, its requests served in
// order, and its end when it is idle, malformed or gone.
#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "DeviceState.h"
#include "ModbusMap.h"

namespace gateway {

class ModbusConnection : public QObject {
    Q_OBJECT
public:
    // Bytes read in one turn and requests served in one turn before the
    // other clients and the poll get theirs.
    static constexpr qint64 ChunkBytes = 4096;
    static constexpr int RequestsPerTurn = 64;
    // Answers a client may leave unread before its requests wait for it.
    static constexpr qint64 UnreadAnswerBytes = 64 * 1024;
    // A frame begun must be whole by then: its first bytes alone are no
    // activity that keeps a place taken until the idle time.
    static constexpr int PartialFrameMs = 3000;

    // Takes the socket over.
    ModbusConnection(QTcpSocket* socket, Commands& device, const modbus::MapSettings& map,
                     int idleMs, QObject* parent = nullptr);

    const QString& peer() const { return peer_; }
    const QHostAddress& address() const { return address_; }
    // Closes it now; `closed` follows once.
    void End(const QString& why, bool discardAnswers);

signals:
    void closed(gateway::ModbusConnection* connection, const QString& why);

private:
    void Turn();
    void ServeFrames();
    void Send(const std::vector<uint8_t>& answers);

    QTcpSocket* socket_;
    Commands& device_;
    const modbus::MapSettings map_;
    QString peer_;
    QHostAddress address_;
    std::vector<uint8_t> unread_;
    QTimer idle_;
    QTimer partial_;
    bool turnQueued_ = false;
    bool ended_ = false;
};

} // namespace gateway
