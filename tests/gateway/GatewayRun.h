// A k7gateway started by a test on a private simulated bus, on a loopback port
// the system chooses (the gateway logs it), and stopped by its PID; the real
// clients (mbpoll, the pymodbus script) and raw sockets that talk to it; and
// rlbsim, whose state and call log are the witnesses of what reached the bus.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "Deadline.h"
#include "Processes.h"

struct ToolRun {
    int exitCode = -1;
    QStringList out;
    QString err;
};

class GatewayRun {
public:
    // Bounds for a loaded machine; they only end a hung program.
    static int FinishMs() { return k7test::Deadline(30000); }

    GatewayRun()
    {
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("RLBSIM_BUS"), dir_.filePath(QStringLiteral("bus")));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        // The K7's owner lock beside the bus, not in the user's runtime folder.
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env_.remove(QStringLiteral("RLB_DRIVER")); // the library beside the gateway
        env_.remove(QStringLiteral("RLB_DRIVER_HOST"));
    }
    ~GatewayRun() { k7test::stopProcess(gateway_); }

    QProcessEnvironment& env() { return env_; }
    QString ConfigFile() const
    {
        return dir_.filePath(QStringLiteral("config/k7sample/k7gateway.conf"));
    }
    quint16 port() const { return port_; }
    QProcess& process() { return gateway_; }

    // A fresh bus of this scenario with an empty log.
    bool Init(const QString& scenario = QStringLiteral("static"))
    {
        return Sim({QStringLiteral("init"), scenario}).exitCode == 0 &&
               Sim({QStringLiteral("log"), QStringLiteral("--clear")}).exitCode == 0;
    }

    // Starts the gateway (on 127.0.0.1 and a port of the system's choice
    // unless the arguments name one) and waits until it listens; false when
    // it ended first.
    bool Start(QStringList args = {})
    {
        if (!args.contains(QStringLiteral("--listen")))
            args << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0");
        gateway_.setProcessEnvironment(env_);
        gateway_.setReadChannel(QProcess::StandardError);
        gateway_.start(QStringLiteral(K7GATEWAY_PROGRAM), args);
        static const QRegularExpression listening(QStringLiteral("Modbus TCP on [^ ]*:(\\d+)"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < FinishMs()) {
            const QRegularExpressionMatch m = listening.match(Log());
            if (m.hasMatch()) {
                port_ = static_cast<quint16>(m.captured(1).toUInt());
                return true;
            }
            if (gateway_.state() == QProcess::NotRunning)
                return false;
            gateway_.waitForFinished(50); // reads what came meanwhile
        }
        return false;
    }

    // Everything the gateway logged so far, with a short wait for more.
    QString Log()
    {
        if (gateway_.state() == QProcess::Running)
            gateway_.waitForReadyRead(20);
        log_ += QString::fromUtf8(gateway_.readAllStandardError());
        return log_;
    }

    // Ends the gateway with SIGTERM; its exit status, or -1 if it had to be killed.
    int Stop()
    {
        gateway_.terminate();
        if (!gateway_.waitForFinished(FinishMs())) {
            k7test::stopProcess(gateway_);
            return -1;
        }
        Log();
        return gateway_.exitStatus() == QProcess::NormalExit ? gateway_.exitCode() : -1;
    }

    ToolRun Sim(const QStringList& args) { return Run(QStringLiteral(RLBSIM_COMMAND), args); }
    // The gateway run to its end, for what ends it at once.
    ToolRun Once(const QStringList& args) { return Run(QStringLiteral(K7GATEWAY_PROGRAM), args); }
    int BusValue(const QString& what)
    {
        const ToolRun r = Sim({QStringLiteral("get"), what, QStringLiteral("417")});
        return r.exitCode == 0 && !r.out.isEmpty() ? r.out.first().toInt(nullptr, 0) : -1;
    }
    // Calls of the driver logged since Init.
    QStringList BusLog(const QString& function = {})
    {
        return Sim(function.isEmpty() ? QStringList{QStringLiteral("log")}
                                      : QStringList{QStringLiteral("log"), function})
            .out;
    }

    // mbpoll once against the gateway: its arguments before the host, and after.
    ToolRun Mbpoll(const QStringList& options, const QStringList& values = {})
    {
        return Run(QStringLiteral("mbpoll"),
                   QStringList{QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"),
                               QString::number(port_), QStringLiteral("-1"), QStringLiteral("-0")} +
                       options + QStringList{QStringLiteral("127.0.0.1")} + values);
    }
    // The values mbpoll printed as "[address]: value" lines.
    static QStringList MbpollValues(const ToolRun& run)
    {
        static const QRegularExpression value(QStringLiteral("^\\[\\d+\\]:\\s+(-?\\d+)"));
        QStringList values;
        for (const QString& line : run.out)
            if (const QRegularExpressionMatch m = value.match(line); m.hasMatch())
                values << m.captured(1);
        return values;
    }

    // The pymodbus client: one answer line per request line.
    QStringList Client(const QStringList& requests)
    {
        return Run(QStringLiteral(PYTHON3),
                   {QStringLiteral(MODBUS_CLIENT), QStringLiteral("127.0.0.1"),
                    QString::number(port_)},
                   requests.join(QLatin1Char('\n')).toUtf8() + '\n')
            .out;
    }

    // A raw connection, for what no well-behaved client sends.
    bool Connect(QTcpSocket& socket)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port_);
        return socket.waitForConnected(FinishMs());
    }

private:
    ToolRun Run(const QString& program, const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(program, args);
        ToolRun r;
        if (!p.waitForStarted(FinishMs()))
            return r;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(FinishMs())) {
            k7test::stopProcess(p);
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput())
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QProcess gateway_;
    QString log_;
    quint16 port_ = 0;
};

// A Modbus TCP frame around a PDU.
inline QByteArray ModbusFrame(quint16 transaction, quint8 unit, const QByteArray& pdu,
                              quint16 protocol = 0)
{
    QByteArray f;
    const int length = static_cast<int>(pdu.size()) + 1;
    for (int word : {int(transaction), int(protocol), length}) {
        f.append(static_cast<char>(word >> 8));
        f.append(static_cast<char>(word & 0xFF));
    }
    f.append(static_cast<char>(unit));
    return f + pdu;
}

// The next whole frame the gateway sends on a socket; empty when none came
// within `ms` or the connection closed first.
inline QByteArray ReadFrame(QTcpSocket& socket, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray got;
    while (clock.elapsed() < ms) {
        got += socket.read(6 - qMin<qsizetype>(got.size(), 6));
        if (got.size() >= 6) {
            const int length = (uchar(got[4]) << 8) | uchar(got[5]);
            while (got.size() < 6 + length && clock.elapsed() < ms) {
                got += socket.read(6 + length - got.size());
                if (got.size() < 6 + length && !socket.waitForReadyRead(50) &&
                    socket.state() != QAbstractSocket::ConnectedState)
                    break;
            }
            return got.size() == 6 + length ? got : QByteArray();
        }
        if (!socket.waitForReadyRead(50) && socket.state() != QAbstractSocket::ConnectedState &&
            socket.bytesAvailable() == 0)
            return {};
    }
    return {};
}

// Whether the gateway closed this connection within `ms`.
inline bool ClosedByPeer(QTcpSocket& socket, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        socket.waitForReadyRead(50);
        socket.readAll();
    }
    return socket.state() == QAbstractSocket::UnconnectedState;
}
