#include "ModbusConnection.h"

#include "ModbusServer.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>

namespace gateway {

ModbusConnection::ModbusConnection(QTcpSocket* socket, Commands& device,
                                   const modbus::MapSettings& map, int idleMs, QObject* parent)
    : QObject(parent), socket_(socket), device_(device), map_(map)
{
    socket_->setParent(this);
    // Qt reads no further ahead than this; the rest waits in the system, which
    // slows a flooding client down instead of filling the gateway's memory.
    socket_->setReadBufferSize(ChunkBytes);
    // An answer goes out as it is written, not held back until the client
    // acknowledges the one before, which a client with delayed
    // acknowledgements takes tens of milliseconds to do.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    address_ = socket_->peerAddress();
    peer_ = Endpoint(address_, socket_->peerPort());
    partial_.setSingleShot(true);
    partial_.setInterval(PartialFrameMs);
    connect(&partial_, &QTimer::timeout, this, [this] {
        End(QStringLiteral("a partial frame for %1 s").arg(PartialFrameMs / 1000), true);
    });
    idle_.setSingleShot(true);
    idle_.setInterval(idleMs);
    connect(&idle_, &QTimer::timeout, this,
            [this, idleMs] { End(QStringLiteral("idle for %1 s").arg(idleMs / 1000.0), false); });
    connect(socket_, &QTcpSocket::readyRead, this, &ModbusConnection::Turn);
    // Requests held back while the client left its answers unread go on.
    connect(socket_, &QTcpSocket::bytesWritten, this, &ModbusConnection::Turn);
    connect(socket_, &QTcpSocket::disconnected, this,
            [this] { End(QStringLiteral("by the client"), true); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            End(socket_->errorString(), true);
    });
    idle_.start();
    turnQueued_ = true;
    QTimer::singleShot(0, this, &ModbusConnection::Turn);
}

void ModbusConnection::End(const QString& why, bool discardAnswers)
{
    if (ended_)
        return;
    ended_ = true;
    idle_.stop();
    partial_.stop();
    if (discardAnswers)
        socket_->abort();
    else
        socket_->disconnectFromHost();
    emit closed(this, why);
}

// One turn: at most a chunk read and a bounded number of requests served,
// then the next turn queued behind everything else that is waiting.
void ModbusConnection::Turn()
{
    turnQueued_ = false;
    if (ended_ || socket_->bytesToWrite() > UnreadAnswerBytes)
        return;
    if (unread_.size() < static_cast<size_t>(ChunkBytes)) {
        const size_t had = unread_.size();
        unread_.resize(had + ChunkBytes);
        const qint64 got = socket_->read(reinterpret_cast<char*>(unread_.data() + had), ChunkBytes);
        unread_.resize(had + static_cast<size_t>(got > 0 ? got : 0));
    }
    ServeFrames();
    if (ended_ || turnQueued_)
        return;
    const bool more =
        socket_->bytesAvailable() > 0 || modbus::CutFrame(unread_).kind != modbus::Cut::NeedMore;
    if (more) {
        turnQueued_ = true;
        QTimer::singleShot(0, this, &ModbusConnection::Turn);
    }
}

void ModbusConnection::ServeFrames()
{
    size_t used = 0;
    std::vector<uint8_t> answers;
    for (int served = 0; served < RequestsPerTurn && !ended_; ++served) {
        const std::span<const uint8_t> rest(unread_.data() + used, unread_.size() - used);
        const modbus::Cut cut = modbus::CutFrame(rest);
        if (cut.kind == modbus::Cut::NeedMore)
            break;
        if (cut.kind == modbus::Cut::Bad) {
            End(QString::fromStdString(cut.reason), true);
            return;
        }
        used += cut.used;
        const modbus::Answer answer = modbus::Serve(cut.frame, device_, map_);
        if (answer.close) {
            End(QString::fromStdString(answer.reason), true);
            return;
        }
        const std::vector<uint8_t> frame =
            modbus::EncodeFrame(cut.frame.transaction, cut.frame.unit, answer.pdu);
        answers.insert(answers.end(), frame.begin(), frame.end());
        idle_.start();
    }
    unread_.erase(unread_.begin(), unread_.begin() + static_cast<std::ptrdiff_t>(used));
    // The clock runs from the first byte of the frame that waits.
    if (unread_.empty())
        partial_.stop();
    else if (used > 0 || !partial_.isActive())
        partial_.start();
    Send(answers);
}

// The turn's answers leave now, in one write, not on the event loop's next
// turn. Written through the socket object instead, each would switch its
// write notifier on and off again, waking the event loop twice and serving
// this client a second time from inside the write. Only what the system
// cannot take yet waits in the socket object, behind what waits there already.
void ModbusConnection::Send(const std::vector<uint8_t>& answers)
{
    if (answers.empty())
        return;
    size_t sent = 0;
    if (socket_->bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(socket_->socketDescriptor()), answers.data(),
                                 answers.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            End(QString::fromLocal8Bit(std::strerror(errno)), true);
            return;
        }
        sent = n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (sent < answers.size())
        socket_->write(reinterpret_cast<const char*>(answers.data() + sent),
                       static_cast<qint64>(answers.size() - sent));
}

} // namespace gateway
