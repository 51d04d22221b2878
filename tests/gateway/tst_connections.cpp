// k7gateway's connections seen from raw sockets: what no well-behaved client
// sends closes that connection only, and the others are served meanwhile; the
// allow list, the client limit and the idle close; the command line, the
// config file and the stop signals.
#include <QtTest>

#include <QRandomGenerator>

#include <csignal>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include "GatewayRun.h"

namespace {

// Function 2 from address 0 for 8 inputs. The address and the count are big-endian 16-bit values,
// as throughout Modbus.
const QByteArray ReadInputs = QByteArray::fromHex("0200000008");
// Function 4 from address 6 for one register. Tests use this read to show that a connection is
// still served, because its answer is known beforehand.
const QByteArray ReadSerial = QByteArray::fromHex("0400060001");

// A request's answer on a connection: the whole frame, or empty.
QByteArray Ask(QTcpSocket& socket, const QByteArray& pdu, quint16 transaction = 1)
{
    // The frame is a 7-byte header followed by the PDU, so a 5-byte read request makes 12 bytes on
    // the wire. The unit is 1 throughout.
    socket.write(ModbusFrame(transaction, 1, pdu));
    socket.flush();
    return ReadFrame(socket, GatewayRun::FinishMs());
}

// The serial number's low word answered as it should be.
bool Served(QTcpSocket& socket, quint16 transaction = 7)
{
    // The whole frame is compared, so a wrong transaction id or unit fails as surely as a wrong
    // value. The two data bytes 01 A1 are 417. If no answer comes in time, Ask returns an empty
    // array and this is false.
    return Ask(socket, ReadSerial, transaction) ==
           ModbusFrame(transaction, 1, QByteArray::fromHex("040201A1"));
}

bool StartOn(GatewayRun& run, const QStringList& args = {})
{
    // Init has to come first, and Start is not tried when it fails. Callers print the log on
    // failure, since the bool does not say which step went wrong.
    return run.Init() && run.Start(args);
}

// Counts over the whole log of the run so far, not just what was added since the last call.
int Count(GatewayRun& run, const QString& piece)
{
    return static_cast<int>(run.Log().count(piece));
}

} // namespace

// Each test starts a GatewayRun of its own, so no clients, log lines or bus calls carry over from
// one test or data row to the next. A slot ending in _data fills the table for the test of the
// same name, which then runs once per row. Tests that keep the gateway running end with Stop and
// expect 0, so a gateway that fails on its way out fails the test too.
class TestConnections : public QObject {
    Q_OBJECT
private slots:
    void malformedClosesThatConnection_data();
    void malformedClosesThatConnection();
    void unknownFunction_data();
    void unknownFunction();
    void truncatedFrameWaits();
    void idleClose();
    void allowList_data();
    void allowList();
    void clientLimit();
    void onePeerCannotHoldEveryPlace();
    void fewDescriptors();
    void garbageFlood();
    void lateReaderGetsEveryAnswerInOrder();
    void stopSignal_data();
    void stopSignal();
    void commandLine_data();
    void commandLine();
    void configFile();
    void configRefused_data();
    void configRefused();
    void noOneK7_data();
    void noOneK7();
    void helpFits();
    void listenOnEveryAddress();
    void beyondLoopbackWarns();
};

void TestConnections::malformedClosesThatConnection_data()
{
    // The bytes are a complete frame with its header, sent as they stand; the other column is a
    // fragment of the line the gateway must log for it.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");
    // A coil write with protocol id 5 would be carried out by a server that did not look.
    QTest::newRow("protocol id 5")
        << ModbusFrame(1, 1, QByteArray::fromHex("050000FF00"), 5) << "protocol id 5";
    // 293 bytes of PDU and 7 of header make 300, past the 260 that Modbus TCP allows for a frame.
    // The fill byte 3 is also a known function code, so only the size is at fault.
    QTest::newRow("300-byte frame")
        << ModbusFrame(2, 1, QByteArray(293, '\x03')) << "a frame of 300 bytes";
    // With an empty PDU just the 7-byte header is left, and there is no function code to build an
    // exception from.
    QTest::newRow("no function code") << ModbusFrame(3, 1, {}) << "a frame of 7 bytes";
    // A read takes 5 bytes: the function, a 2-byte address and a 2-byte count. This one stops
    // after the address.
    QTest::newRow("truncated read")
        << ModbusFrame(4, 1, QByteArray::fromHex("030000")) << "function 3 with a PDU of 3 bytes";
    QTest::newRow("read with extra bytes")
        << ModbusFrame(5, 1, QByteArray::fromHex("02000000080000"))
        << "function 2 with a PDU of 7 bytes";
    // Eight coils need one data byte, but the byte count says 2 and only one byte follows it.
    QTest::newRow("coils shorter than their count")
        << ModbusFrame(6, 1, QByteArray::fromHex("0F0000000802FF"))
        << "function 15 with a PDU of 7 bytes";
}

void TestConnections::malformedClosesThatConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    GatewayRun run;
    QVERIFY2(StartOn(run), qPrintable(run.Log()));
    QTcpSocket good, bad;
    // Both clients are connected before the bad bytes are sent, so the good one is there to be
    // harmed if the gateway closes more than it should.
    QVERIFY(run.Connect(good) && run.Connect(bad));
    QVERIFY(Served(good));
    // Output writes made before the bad frame are counted first, so the later comparison shows
    // only whether that frame caused another one.
    const qsizetype writes = run.BusLog("K7SetOutput").size();

    bad.write(bytes);
    bad.flush();
    // Bytes received before the close stay readable on the socket, so waiting for the close and
    // then reading everything would reveal any answer sent ahead of it.
    QVERIFY(ClosedByPeer(bad, GatewayRun::FinishMs()));
    QCOMPARE(bad.readAll(), QByteArray()); // no answer at all
    // The log comes from another process and can arrive after the close is seen, hence the wait
    // instead of a single check.
    QTRY_VERIFY_WITH_TIMEOUT(run.Log().contains(logged), GatewayRun::FinishMs());
    QVERIFY(Served(good));
    QCOMPARE(run.BusLog("K7SetOutput").size(), writes);
    QCOMPARE(run.Stop(), 0);
}

void TestConnections::unknownFunction_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::newRow("read exception status (7)") << QByteArray::fromHex("07");
    QTest::newRow("mask write register (22)") << QByteArray::fromHex("1600000000FFFF");
    QTest::newRow("read device identification (43)") << QByteArray::fromHex("2B0E0100");
    QTest::newRow("function 0") << QByteArray::fromHex("00");
    QTest::newRow("function 127 with no data") << QByteArray::fromHex("7F");
}

void TestConnections::unknownFunction()
{
    QFETCH(QByteArray, pdu);
    GatewayRun run;
    QVERIFY2(StartOn(run), qPrintable(run.Log()));
    QTcpSocket socket;
    QVERIFY(run.Connect(socket));
    // An exception answer is the function code with its top bit set, then the exception code, here
    // 1 for an illegal function: 7 gives 87 01 and 127 gives FF 01. The cast back to char is
    // needed because an initializer in braces refuses to narrow an int.
    const char exception[] = {static_cast<char>(uchar(pdu[0]) | 0x80), 1};
    // The length 2 is passed explicitly because the array has no terminating zero.
    QCOMPARE(Ask(socket, pdu, 9), ModbusFrame(9, 1, QByteArray(exception, 2)));
    QVERIFY(Served(socket)); // the connection goes on
    QCOMPARE(run.Stop(), 0);
}

// Half a frame is waited for, not answered; the idle time closes it.
void TestConnections::truncatedFrameWaits()
{
    GatewayRun run;
    // The 1 s idle time has to stay below the 3 s limit for a partial frame that another test
    // relies on; otherwise that limit would close the connection first, with a different log line.
    QVERIFY2(StartOn(run, {"--idle-timeout", "1"}), qPrintable(run.Log()));
    QTcpSocket half, other;
    QVERIFY(run.Connect(half) && run.Connect(other));
    // The full request is 12 bytes. The first 9 hold the whole header and two bytes of the PDU, so
    // the gateway can tell from the length field that three more are due.
    half.write(ModbusFrame(1, 1, ReadSerial).left(9));
    half.flush();
    QVERIFY(Served(other));
    QVERIFY(ClosedByPeer(half, GatewayRun::FinishMs()));
    QCOMPARE(half.readAll(), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(run.Log().contains("closed: idle for 1 s"), GatewayRun::FinishMs());
    QCOMPARE(run.Stop(), 0);
}

// A silent client is closed after the idle time; one that asks is kept.
void TestConnections::idleClose()
{
    GatewayRun run;
    QVERIFY2(StartOn(run, {"--idle-timeout", "1"}), qPrintable(run.Log()));
    QTcpSocket silent, busy;
    QVERIFY(run.Connect(silent) && run.Connect(busy));
    QElapsedTimer clock;
    clock.start();
    // Asking every 300 ms for well past the idle time keeps a client.
    for (quint16 t = 1; clock.elapsed() < 2500; ++t) {
        // Each round uses a new transaction id, so a late answer to an earlier request cannot pass
        // for the current one.
        QVERIFY2(Served(busy, t), qPrintable(run.Log()));
        // The wait runs the event loop, which lets the silent socket notice its close while the
        // busy one is being served.
        QTest::qWait(300);
    }
    QVERIFY(ClosedByPeer(silent, GatewayRun::FinishMs()));
    QCOMPARE(busy.state(), QAbstractSocket::ConnectedState);
    // Exactly one such line is expected: a second would mean that the busy client had been timed
    // out as well.
    QTRY_COMPARE_WITH_TIMEOUT(Count(run, "closed: idle for 1 s"), 1, GatewayRun::FinishMs());
    QCOMPARE(run.Stop(), 0);
}

void TestConnections::allowList_data()
{
    QTest::addColumn<QString>("allow");
    QTest::addColumn<bool>("served");
    QTest::newRow("another network only") << "10.0.0.0/8" << false;
    QTest::newRow("another host only") << "192.168.1.7" << false;
    QTest::newRow("loopback among others") << "10.0.0.0/8,127.0.0.0/8" << true;
    QTest::newRow("this host") << "127.0.0.1/32" << true;
}

void TestConnections::allowList()
{
    QFETCH(QString, allow);
    QFETCH(bool, served);
    GatewayRun run;
    QVERIFY2(StartOn(run, {"--allow", allow}), qPrintable(run.Log()));
    QTcpSocket socket;
    // Connecting succeeds for a refused client too, since the system completes the TCP handshake
    // before the gateway can look at the address. A refusal therefore shows as a close afterwards.
    QVERIFY(run.Connect(socket));
    if (served) {
        QVERIFY(Served(socket));
    } else {
        // A valid request is sent so that a gateway which answered before checking the address
        // would leave bytes to be found below.
        socket.write(ModbusFrame(1, 1, ReadSerial));
        QVERIFY(ClosedByPeer(socket, GatewayRun::FinishMs()));
        QCOMPARE(socket.readAll(), QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(run.Log().contains("refused: not in the allow list"),
                                 GatewayRun::FinishMs());
    }
    QCOMPARE(run.Stop(), 0);
}

// 32 clients are served; the 33rd is closed at once, and a place freed is taken again.
void TestConnections::clientLimit()
{
    GatewayRun run;
    // All these clients share one address, so the limit per address is raised to 32 to make the
    // limit on the total the one that is met.
    QVERIFY2(StartOn(run, {"--max-per-peer", "32"}), qPrintable(run.Log()));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(run.Connect(*clients.back()));
        // An answer proves that the gateway has accepted this client. Without it some of the 32
        // could still be waiting in the system's queue when the extra one connects.
        QVERIFY2(Served(*clients.back()), qPrintable(QString::number(i)));
    }
    QTcpSocket extra;
    QVERIFY(run.Connect(extra));
    extra.write(ModbusFrame(1, 1, ReadSerial));
    QVERIFY(ClosedByPeer(extra, GatewayRun::FinishMs()));
    QCOMPARE(extra.readAll(), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(run.Log().contains("refused: 32 clients already"),
                             GatewayRun::FinishMs());
    for (auto& client : clients)
        QVERIFY(Served(*client));

    clients.front()->disconnectFromHost();
    // The place counts as free only once the gateway has noticed the close. Connecting before this
    // line is logged could get the new client refused.
    QTRY_COMPARE_WITH_TIMEOUT(Count(run, "closed: by the client"), 1, GatewayRun::FinishMs());
    QTcpSocket again;
    QVERIFY(run.Connect(again));
    QVERIFY(Served(again));
    QCOMPARE(run.Stop(), 0);
}

// With few open files allowed, every client is served or closed, none left waiting.
void TestConnections::fewDescriptors()
{
    GatewayRun run;
    // This runs in the child between fork and exec, so it must be set before Start and may make
    // only async-signal-safe calls. The limit survives the exec, and with the hard limit at 64 as
    // well an unprivileged gateway cannot raise it again.
    run.process().setChildProcessModifier([] {
        const struct rlimit limit {
            64, 64
        };
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    // Both client limits are far above 64, so that open files run out before either of them is
    // reached.
    QVERIFY2(StartOn(run, {"--max-clients", "1024", "--max-per-peer", "1024"}),
             qPrintable(run.Log()));
    QVERIFY2(run.Log().contains("warning: --max-clients 1024 is more than 64 open files allow"),
             qPrintable(run.Log()));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // 80 clients are more than 64 descriptors can hold, even if the gateway needed none for
    // itself. Connect can still succeed for all of them because the system queues connections that
    // have not been accepted yet.
    for (int i = 0; i < 80; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(run.Connect(*clients.back()));
    }
    int served = 0;
    for (auto& client : clients) {
        client->write(ModbusFrame(7, 1, ReadSerial));
        client->flush();
        const QByteArray answer = ReadFrame(*client, GatewayRun::FinishMs());
        if (!answer.isEmpty()) {
            QCOMPARE(answer, ModbusFrame(7, 1, QByteArray::fromHex("040201A1")));
            ++served;
        } else {
            // An empty answer may also mean that the time ran out, so the close is checked
            // separately; a client left hanging fails here.
            QVERIFY2(ClosedByPeer(*client, GatewayRun::FinishMs()), "neither answered nor closed");
        }
    }
    // Both ends matter: none served would mean that the gateway broke down under the limit, and
    // all 80 served that the limit was never reached.
    QVERIFY2(served > 0 && served < 80, qPrintable(QString::number(served)));
    QCOMPARE(run.Stop(), 0);
}

// One address cannot take every place, nor keep one with a frame it never ends.
void TestConnections::onePeerCannotHoldEveryPlace()
{
    GatewayRun run;
    // With 4 places in all and 2 per address, the third client is turned away while two places are
    // still free, so only the limit per address can be the cause.
    QVERIFY2(StartOn(run, {"--max-clients", "4", "--max-per-peer", "2"}), qPrintable(run.Log()));
    QTcpSocket first, second, third, elsewhere;
    QVERIFY(run.Connect(first) && run.Connect(second));
    QVERIFY(Served(first) && Served(second));
    QVERIFY(run.Connect(third));
    QVERIFY(ClosedByPeer(third, GatewayRun::FinishMs()));
    QTRY_VERIFY_WITH_TIMEOUT(run.Log().contains("refused: 2 clients from this address already"),
                             GatewayRun::FinishMs());
    // Another loopback address is another peer.
    QVERIFY(elsewhere.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    QVERIFY(run.Connect(elsewhere));
    QVERIFY(Served(elsewhere));

    // One byte of a frame, then nothing: closed long before the idle time (60 s).
    first.write(ModbusFrame(1, 1, ReadSerial).left(1));
    first.flush();
    QVERIFY(ClosedByPeer(first, GatewayRun::FinishMs()));
    // The close can reach this side before the line saying why does.
    QTRY_VERIFY2_WITH_TIMEOUT(run.Log().contains("closed: a partial frame for 3 s"),
                              qPrintable(run.Log()), GatewayRun::FinishMs());
    // This client has the same address as the one just closed, so the close must have hit a single
    // connection and not the whole peer.
    QVERIFY(Served(second));
    QCOMPARE(run.Stop(), 0);
}

// One client floods the gateway, first with random bytes and then with a
// stream of requests it never reads the answers to; another keeps reading
// the inputs meanwhile, and the poll goes on.
void TestConnections::garbageFlood()
{
    GatewayRun run;
    QVERIFY2(StartOn(run), qPrintable(run.Log()));
    // Four of the eight inputs are set, so the expected answer differs from that of a gateway
    // which has read nothing yet.
    QCOMPARE(run.Sim({"set-inputs", "417", "0x3C"}).exitCode, 0);
    QTcpSocket reader, random;
    QVERIFY(run.Connect(reader) && run.Connect(random));
    // Served from the snapshot: the inputs show once a poll has read them.
    const QByteArray inputsRead = ModbusFrame(1, 1, QByteArray::fromHex("02013C"));
    // Ask is repeated until the value appears, because an answer given before the first poll would
    // not show these inputs.
    QTRY_COMPARE_WITH_TIMEOUT(Ask(reader, ReadInputs, 1), inputsRead, GatewayRun::FinishMs());
    QByteArray noise(1 << 20, '\0');
    // The fixed seed sends the same bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(25);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    // Bytes 2 and 3 of the header are the protocol id, which is 0 in Modbus. Setting one of them
    // makes the first frame invalid whatever the generator produced, so the close does not depend
    // on chance.
    noise[2] = 0x13; // a protocol id no Modbus client sends
    random.write(noise);
    random.flush();
    QVERIFY(ClosedByPeer(random, GatewayRun::FinishMs()));

    QTcpSocket flood;
    QVERIFY(run.Connect(flood));
    QByteArray junk;
    // These are whole frames with function codes 0x41 to 0x54 and up to 199 bytes of data, about
    // 215 KB in all. Being well formed, they must not get the connection closed, unlike the noise
    // above.
    for (quint16 t = 0; t < 2000; ++t)
        junk +=
            ModbusFrame(t, 1, QByteArray(1, char(0x41 + t % 20)) + QByteArray(t % 200, char(t)));
    // Clearing the bus log here means that input reads found after the loop were made during the
    // flood.
    QCOMPARE(run.Sim({"log", "--clear"}).exitCode, 0);
    QElapsedTimer clock;
    clock.start();
    quint16 transaction = 1;
    int answered = 0;
    while (clock.elapsed() < 2000) {
        flood.write(junk);
        // A wait of 0 ms hands the system what it takes right now and returns, so a stalled flood
        // does not hold up the reader's turn.
        flood.waitForBytesWritten(0);
        const QByteArray answer = Ask(reader, ReadInputs, transaction);
        QCOMPARE(answer, ModbusFrame(transaction, 1, QByteArray::fromHex("02013C")));
        ++transaction;
        ++answered;
    }
    QVERIFY(answered > 0);
    QVERIFY2(run.BusLog("K7GetInput").size() > 0, "no poll while the gateway was flooded");
    // Not reading its answers must not by itself get the flooding client closed within these two
    // seconds.
    QCOMPARE(flood.state(), QAbstractSocket::ConnectedState);
    QVERIFY(Served(reader));
    QCOMPARE(run.Stop(), 0);
}

// A client that sends far more requests than the system can hold answers
// for, and reads only once its own writes have stalled: the gateway keeps
// what the system cannot take and holds the requests back, then sends the
// rest behind it, so every answer comes once, whole and in order.
void TestConnections::lateReaderGetsEveryAnswerInOrder()
{
    GatewayRun run;
    QVERIFY2(StartOn(run), qPrintable(run.Log()));
    // Every input register: an answer three times the size of its request.
    const QByteArray readAll = QByteArray::fromHex("040000000E");
    QTcpSocket probe;
    QVERIFY(run.Connect(probe));
    // The transaction id is cut off because it is the one part that differs between the answers;
    // the remaining 35 bytes serve as the pattern for all of them.
    const QByteArray answer = Ask(probe, readAll, 0).mid(2);
    // After the id come 4 bytes of protocol id and length, 1 of unit, 2 of function and byte
    // count, and 28 for 14 registers of two bytes each.
    QCOMPARE(answer.size(), 4 + 1 + 2 + 28);

    // A plain socket with small buffers of its own, set before connecting.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(probe.peerPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

    // That is 3.6 MB of 12-byte requests and 11.1 MB of 37-byte answers.
    constexpr int Requests = 300000; // answers well beyond what loopback buffers hold
    QByteArray requests;
    // The id is 16 bits wide and wraps, so request 65536 carries id 0 again. An answer is
    // therefore matched by its place in the stream together with its id.
    for (int t = 0; t < Requests; ++t)
        requests += ModbusFrame(quint16(t), 1, readAll);
    const qsizetype expected = qsizetype(Requests) * (2 + answer.size());
    QByteArray got;
    qsizetype written = 0;
    int stalls = 0;
    QElapsedTimer clock;
    clock.start();
    // The limit of 60 s turns missing answers into a failed size check below instead of a test
    // that never ends.
    while (got.size() < expected && clock.elapsed() < 60000) {
        // While requests are left, only room to write is waited for, so answers pile up unread. If
        // 200 ms pass without any room, that counts as a stall.
        pollfd p{fd, short(written < requests.size() ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, 200) > 0 && (p.revents & POLLOUT)) {
            // The send may take only part of what is left, so the position moves on by the number
            // of bytes taken and the next round can begin in the middle of a frame.
            const ssize_t n = ::send(fd, requests.constData() + written,
                                     size_t(requests.size() - written), MSG_DONTWAIT);
            QVERIFY(n > 0);
            written += n;
            continue;
        }
        // The writes stalled, or all are out: only now are answers read.
        stalls += written < requests.size() ? 1 : 0;
        char piece[65536];
        // Reads until nothing more is waiting, then returns to poll. The room this frees lets the
        // gateway send more answers and, in turn, take more requests.
        for (ssize_t n; (n = ::recv(fd, piece, sizeof piece, MSG_DONTWAIT)) > 0;)
            got.append(piece, n);
    }
    ::close(fd);
    // Without a stall the test would prove nothing about holding requests back, even if every
    // answer were right.
    QVERIFY2(stalls > 0, "the gateway read every request without holding any back");
    QCOMPARE(got.size(), expected);
    // All answers have the same size, so number t starts at byte t times 37. One lost, doubled or
    // torn answer shifts everything behind it and is caught at the first wrong piece.
    for (int t = 0; t < Requests; ++t) {
        const QByteArray one = got.mid(qsizetype(t) * (2 + answer.size()), 2 + answer.size());
        if (one != ModbusFrame(quint16(t), 1, {}).left(2) + answer)
            QFAIL(qPrintable(QStringLiteral("answer %1 is not the one to request %1").arg(t)));
    }
    QVERIFY(Served(probe));
    QCOMPARE(run.Stop(), 0);
}

void TestConnections::stopSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A stop signal during a pulse puts the output back, closes the clients and
// the bus, and the gateway exits 0.
void TestConnections::stopSignal()
{
    QFETCH(int, signal);
    GatewayRun run;
    QVERIFY2(StartOn(run), qPrintable(run.Log()));
    QTcpSocket client;
    QVERIFY(run.Connect(client));
    QVERIFY(Served(client));
    // Function 6 writes the value 3 to register 2. A successful write is answered with an echo of
    // the request, which is why the same bytes are expected back.
    const QByteArray pulse = QByteArray::fromHex("0600020003");
    // The answer comes once output 3 is inverted; the signal follows at once,
    // well inside the pulse.
    QCOMPARE(Ask(client, pulse), ModbusFrame(1, 1, pulse));
    ::kill(static_cast<pid_t>(run.process().processId()), signal);
    QVERIFY(run.process().waitForFinished(GatewayRun::FinishMs()));
    // A normal exit shows that the signal was handled; a process killed by it would count as
    // crashed, and its exit code would mean nothing.
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY(ClosedByPeer(client, GatewayRun::FinishMs()));
    QCOMPARE(run.BusLog("CloseRLB").size(), 1);
    // The close has to be the last call on the bus, since an output could not be put back after
    // it.
    QCOMPARE(run.BusLog().last(), QStringLiteral("CloseRLB() = 0"));
    // The last argument holds the outputs as bits: 0 before the pulse, 4 (bit 2) with output 3
    // inverted, then 0 again when the stop cuts the pulse short.
    QCOMPARE(
        run.BusLog("K7SetOutput"),
        (QStringList{"K7SetOutput(2, 0) = 0", "K7SetOutput(2, 4) = 0", "K7SetOutput(2, 0) = 0"}));
    QVERIFY(run.Log().contains("stopping"));
    QVERIFY2(run.Log().contains("output 3 put back from its pulse"), qPrintable(run.Log()));
}

void TestConnections::commandLine_data()
{
    // The last two columns are fragments to be found in standard output and standard error, not
    // the full text. The status is 0 for help and version, and 2 for a command line that is
    // refused.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "k7gateway " K7_VERSION_TEXT
                               << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "--max-clients N"
                            << "";
    QTest::newRow("-V") << QStringList{"-V"} << 0 << "k7gateway " K7_VERSION_TEXT << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "-h, --help"
                        << "";
    QTest::newRow("a value given as --name=value") << QStringList{"--unit=300"} << 2 << ""
                                                   << "--unit: 300 is not a number from 1 to 247";
    QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << ""
                                    << "unknown option --colour";
    QTest::newRow("a switch given a value it cannot mean")
        << QStringList{"--read-only=perhaps"} << 2 << ""
        << "--read-only: perhaps is not true";
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << ""
                                          << "unknown option";
    QTest::newRow("a word, not an option") << QStringList{"serve"} << 2 << ""
                                           << "unexpected argument serve";
    QTest::newRow("unit 0") << QStringList{"--unit", "0"} << 2 << ""
                            << "--unit: 0 is not a number from 1 to 247";
    // Every entry of the list is checked, so a valid first unit does not let a bad second one
    // through.
    QTest::newRow("unit 248 among others") << QStringList{"--unit", "1,248"} << 2 << ""
                                           << "--unit: 248 is not a number from 1 to 247";
    // The entry between the commas is reported as it is, empty, which leaves two spaces in the
    // message.
    QTest::newRow("an empty unit") << QStringList{"--unit", "1,,2"} << 2 << ""
                                   << "--unit:  is not a number from 1 to 247";
    QTest::newRow("listen without a port") << QStringList{"--listen", "127.0.0.1"} << 2 << ""
                                           << "--listen: 127.0.0.1 is not ADDRESS:PORT";
    QTest::newRow("bad CIDR") << QStringList{"--allow", "10.0.0.0/40"} << 2 << ""
                              << "--allow: 10.0.0.0/40 is not an address or CIDR block";
    // 0x100 is 256, one more than a byte holds; the message repeats the number as it was typed.
    QTest::newRow("start outputs beyond a byte")
        << QStringList{"--start-outputs", "0x100"} << 2 << ""
        << "--start-outputs: 0x100 is not a number from 0 to 255";
    QTest::newRow("missing value") << QStringList{"--max-clients"} << 2 << ""
                                   << "--max-clients needs N";
    // Port 0 lets the system choose when listening, but there is nothing to connect to on it, so a
    // broker address must not have it.
    QTest::newRow("a broker on port 0") << QStringList{"--mqtt", "mqtt://127.0.0.1:0"} << 2 << ""
                                        << "--mqtt mqtt://127.0.0.1:0: the port is 1 to 65535";
}

void TestConnections::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    GatewayRun run;
    QVERIFY(run.Init());
    const ToolRun r = run.Once(args);
    QCOMPARE(r.exitCode, status);
    QVERIFY2(r.out.join('\n').contains(out), qPrintable(r.out.join('\n')));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    // Nothing that ends at once opens the bus.
    QCOMPARE(run.BusLog("InitializeRLB"), QStringList());
}

// The config file sets what the command line does not; the command line wins.
void TestConnections::configFile()
{
    GatewayRun run;
    QVERIFY(QDir().mkpath(QFileInfo(run.ConfigFile()).path()));
    QFile config(run.ConfigFile());
    QVERIFY(config.open(QIODevice::WriteOnly));
    // One file covers a comment, an empty line, a switch without a value and a list with a space
    // after its comma. The clients below connect from loopback, so they are served only if the
    // entry after that space was understood.
    config.write("# the line's PLC\nunit=5\n\nread-only\nallow=10.0.0.0/8, 127.0.0.0/8\n");
    config.close();
    QVERIFY2(StartOn(run, {"--unit", "6"}), qPrintable(run.Log()));
    QVERIFY(run.Log().contains("unit 6, read-only"));
    // The last number of each command is the unit. Unit 6 answers, and unit 5 gets exception 10,
    // so the command line replaced the file's unit and did not add to it. The write gets exception
    // 1 because of read-only.
    QCOMPARE(run.Client({"read input 6 1 6", "read input 6 1 5", "write coil 0 0 6"}),
             (QStringList{"ok 417", "exception 10", "exception 1"}));
    QCOMPARE(run.Stop(), 0);
}

void TestConnections::configRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("mode"); // 0: a FIFO in the file's place
    QTest::newRow("a FIFO") << QByteArray() << "k7gateway.conf: not a regular file" << 0;
    QTest::newRow("writable by others")
        << QByteArray("allow=0.0.0.0/0") << "k7gateway.conf: can be changed by other users" << 0666;
    QTest::newRow("writable by the group")
        << QByteArray("allow=0.0.0.0/0") << "k7gateway.conf: can be changed by other users" << 0620;
    QTest::newRow("no equals sign")
        << QByteArray("unit=5\nlisten 0.0.0.0:1502\n")
        << "k7gateway.conf:2: listen 0.0.0.0:1502 is not NAME=VALUE" << 0600;
    QTest::newRow("a bare key that needs a value")
        << QByteArray("# the line's PLC\nunit\n") << "k7gateway.conf:2: unit needs =N" << 0600;
    QTest::newRow("unknown key") << QByteArray("colour=blue")
                                 << "k7gateway.conf:1: unknown key colour" << 0600;
    QTest::newRow("a switch that is neither")
        << QByteArray("read-only=maybe")
        << "k7gateway.conf:1: read-only: maybe is not true or false" << 0600;
    // The expected text holds only the start of the value; the test also limits the size of the
    // whole message, so the value must not be repeated in full.
    QTest::newRow("a 512 KB value")
        << "unit=" + QByteArray(512 * 1024, '9') << "k7gateway.conf:1: unit: 9999" << 0600;
    QTest::newRow("a 512 KB line")
        << "listen " + QByteArray(512 * 1024, '0') << "k7gateway.conf:1: listen 000" << 0600;
    // An option that makes sense only on the command line is no key for the file, though the
    // gateway knows it.
    QTest::newRow("a command-line option")
        << QByteArray("help") << "k7gateway.conf:1: unknown key help" << 0600;
}

// What the file cannot mean ends the gateway with 2, naming the file and line.
void TestConnections::configRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, err);
    QFETCH(int, mode);
    GatewayRun run;
    QVERIFY(run.Init());
    QVERIFY(QDir().mkpath(QFileInfo(run.ConfigFile()).path()));
    if (mode == 0) {
        // Opening a FIFO for reading normally blocks until someone writes to it, so a gateway that
        // did not check the file type first could hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(run.ConfigFile()).constData(), 0600), 0);
    } else {
        QFile config(run.ConfigFile());
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(text);
        config.close();
        // The mode is set after writing, because the one a new file gets depends on the umask of
        // whoever runs the tests.
        QCOMPARE(::chmod(QFile::encodeName(run.ConfigFile()).constData(), mode_t(mode)), 0);
    }
    const ToolRun refused = run.Once({"--listen", "127.0.0.1:0"});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.size() < 400, qPrintable(refused.err.left(400)));
    // The row names the file without its directory. Everything from the first colon on is kept and
    // put behind the full path, so for "k7gateway.conf:2: unit needs =N" the part used is ":2:
    // unit needs =N".
    QVERIFY2(refused.err.contains(run.ConfigFile() + err.mid(err.indexOf(':'))),
             qPrintable(refused.err));
    QCOMPARE(run.BusLog("InitializeRLB"), QStringList());
}

void TestConnections::noOneK7_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("logged");
    QTest::newRow("no devices") << "empty"
                                << "no K7 found on the RLB bus";
    QTest::newRow("two K7s") << "two-k7"
                             << "more than one K7 is on the RLB bus";
}

void TestConnections::noOneK7()
{
    QFETCH(QString, scenario);
    QFETCH(QString, logged);
    GatewayRun run;
    QVERIFY(run.Init(scenario));
    const ToolRun r = run.Once({"--listen", "127.0.0.1:0"});
    // Status 3 sets a bus without exactly one K7 apart from the 2 of a bad command line or config
    // file.
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(logged), qPrintable(r.err));
    // The gateway must not announce its port, or touch an output, before it has found its one
    // device; the bus it opened to look is still closed once.
    QVERIFY(!r.err.contains("Modbus TCP on"));
    QCOMPARE(run.BusLog("K7SetOutput"), QStringList());
    QCOMPARE(run.BusLog("CloseRLB").size(), 1);
}

// Every help line fits 100 columns, and no option runs into its help.
void TestConnections::helpFits()
{
    GatewayRun run;
    const ToolRun r = run.Once({"--help"});
    QCOMPARE(r.exitCode, 0);
    for (const QString& line : r.out)
        QVERIFY2(line.size() <= 100, qPrintable(line));
    // After the option name comes at most one placeholder in capitals, then two spaces or the end
    // of the line. An option too long for its column would leave a single space or none, and would
    // not match.
    static const QRegularExpression option(
        QStringLiteral("^  --[a-z-]+( [A-Z:\\[\\],.]+)?( {2,}|$)"));
    for (const QString& line : r.out.filter(QRegularExpression("^  --")))
        QVERIFY2(option.match(line).hasMatch(), qPrintable(line));
}

// [::] is every address, IPv4 as well as IPv6.
void TestConnections::listenOnEveryAddress()
{
    GatewayRun run;
    QVERIFY2(StartOn(run, {"--listen", "[::]:0", "--allow", "127.0.0.1,::1"}),
             qPrintable(run.Log()));
    // Port 0 was asked for, so the log must name the port the system actually gave.
    QVERIFY2(
        run.Log().contains(QStringLiteral("Modbus TCP on [::]:%1 (IPv4 and IPv6)").arg(run.port())),
        qPrintable(run.Log()));
    for (const char* host : {"127.0.0.1", "::1"}) {
        QTcpSocket client;
        client.connectToHost(QString::fromLatin1(host), run.port());
        QVERIFY2(client.waitForConnected(GatewayRun::FinishMs()), host);
        QVERIFY2(Served(client), host);
    }
    QCOMPARE(run.Stop(), 0);
}

void TestConnections::beyondLoopbackWarns()
{
    GatewayRun run;
    QVERIFY2(StartOn(run, {"--listen", "0.0.0.0:0", "--allow", "127.0.0.1"}),
             qPrintable(run.Log()));
    // The warning is expected although the allow list admits loopback alone: the listening address
    // decides. Both fragments are waited for together, as the log may arrive in pieces.
    QTRY_VERIFY_WITH_TIMEOUT(run.Log().contains("warning") &&
                                 run.Log().contains("no authentication"),
                             GatewayRun::FinishMs());
    QCOMPARE(run.Stop(), 0);
}

// The tests need an event loop for their sockets and the child process but no display, which is
// what the variant without a GUI provides.
QTEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
