// The built k7gateway on a private simulated bus, publishing to a broker the
// test starts: what mosquitto's clients and paho see, what reaches the bus,
// how the gateway leaves, and two gateways on one broker.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>

#include "GatewayRun.h"
#include "MotorBits.h"
#include "MqttBroker.h"

using namespace mqtttest;

namespace {

QString BrokerUrl(const Broker& broker)
{
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port());
}

// Waits until the gateway has logged a line containing `what`.
bool Logged(GatewayRun& run, const QString& what)
{
    // The whole log is searched, so text logged before the call counts at once. A test that needs
    // a later repeat of the same line has to count occurrences instead, as
    // aBrokerRestartedUnderneath does. A gateway that has ended stops the wait early rather than
    // using up the deadline.
    QElapsedTimer waited;
    waited.start();
    while (!run.Log().contains(what)) {
        if (waited.elapsed() > Deadline(15000) || run.process().state() == QProcess::NotRunning)
            return false;
    }
    return true;
}

// A gateway on a fresh static bus, connected to the broker.
bool StartGateway(GatewayRun& run, const Broker& broker, const QStringList& extra = {})
{
    // The chain stops at the first step that fails, so nothing waits for a log line from a gateway
    // that never started. The extra arguments go after the broker's URL.
    return run.Init() && run.Start(QStringList{"--mqtt", BrokerUrl(broker)} + extra) &&
           Logged(run, "MQTT: connected");
}

// Waits until the broker holds the last state topic a connect publishes.
bool Settled(const Broker& broker, int serial = 417)
{
    // Since motor/2 comes last, seeing it means that the rest of the state has been published too.
    // The leading digit is the retain flag: 1 if the broker already held the message when this
    // subscription was made, 0 if it arrived live. Either will do here, because the gateway may be
    // faster or slower than this subscriber.
    const QString topic = QStringLiteral("k7/%1/motor/2").arg(serial);
    Subscriber last(broker.port(), topic);
    return last.WaitFor("^[01] " + topic + " ");
}

// Probes a topic the watcher sees until its subscription is in place at the broker.
bool Subscribed(Subscriber& watcher, const Broker& broker, const QString& probe)
{
    // The probe is not retained, so one published before the subscription is in place is lost, and
    // a new one is sent on each try. Several may get through, and they stay among the watcher's
    // lines, so later checks need patterns that leave them out.
    for (int tries = 0; tries < 50; ++tries)
        if (Publish(broker.port(), probe, "probe") &&
            watcher.WaitFor("^0 " + QRegularExpression::escape(probe) + " probe$", 200))
            return true;
    return false;
}

// The text is escaped so that it matches literally, and anchored so that it matches only at the
// start of a line. With "0 " it therefore counts live messages, whatever their topic.
int Count(const QStringList& lines, const QString& start)
{
    return static_cast<int>(
        lines.filter(QRegularExpression("^" + QRegularExpression::escape(start))).size());
}

// A failed run is returned as a line of its own rather than as an empty list. That matters to
// callers that expect no output: their comparison fails and shows what the client printed.
QStringList Paho(const Broker& broker, const QStringList& args)
{
    QString out;
    if (Run(QStringLiteral(PYTHON3),
            QStringList{QStringLiteral(MQTT_CLIENT), QString::number(broker.port())} + args,
            &out) != 0)
        return {"(paho failed) " + out};
    return out.split('\n', Qt::SkipEmptyParts);
}

} // namespace

// The tests share no members: each makes its own GatewayRun and, where it needs one, its own
// Broker. The broker is declared first, so it outlives the gateway object when the test returns.
// The lines compared read as retain flag, topic, payload, for example "1 k7/417/status online".
class MqttGatewayTest : public QObject {
    Q_OBJECT

private slots:
    // A client that no one here wrote is given the whole state as retained messages.
    void stateAtConnectToPaho()
    {
        Broker broker;
        QVERIFY(broker.Start());
        GatewayRun run;
        QVERIFY2(StartGateway(run, broker), qPrintable(run.Log()));
        // The log line that StartGateway waits for tells only of the connection. Without this wait
        // the client could look while the state is still being published.
        QVERIFY(Settled(broker));
        const QStringList got = Paho(broker, {"retained", "k7/#", "1.5"});
        // These are status, then state, info and inputs, then eight inputs, eight outputs and two
        // motors: 22 in all. The count is exact, so a topic too many fails as well as one missing.
        QCOMPARE(Count(got, "1 k7/417/"), 1 + 3 + 8 + 8 + 2);
        QCOMPARE(Count(got, "0 "), 0);
        for (const char* line :
             {"1 k7/417/status online", "1 k7/417/state working", "1 k7/417/inputs 00000000",
              "1 k7/417/input/8 OFF", "1 k7/417/output/1 ON", "1 k7/417/motor/2 off"})
            QVERIFY2(got.contains(QString::fromLatin1(line)), line);
        // Skipping two fields drops the flag and the topic and keeps the JSON whole, even if it
        // has spaces in it. If there is no info line, value(0) gives an empty string, the object
        // is empty, and the serial compares as 0 with 417.
        const QString info =
            got.filter(QRegularExpression("^1 k7/417/info ")).value(0).section(' ', 2);
        const QJsonObject o = QJsonDocument::fromJson(info.toUtf8()).object();
        QCOMPARE(o.value("serial").toInt(), 417);
        QCOMPARE(o.value("address").toInt(), 2);
        QCOMPARE(o.value("baud").toInt(), 9600);
        for (const char* key : {"version", "month", "day", "year", "config"})
            QVERIFY2(o.contains(QLatin1String(key)), key);
    }

    // The first inputs on the broker are the K7's, never the zeros of before
    // the first poll.
    void theFirstInputsAreTrue()
    {
        Broker broker;
        QVERIFY(broker.Start());
        // The watcher has to be in place before the gateway starts. A later one would get only the
        // last retained value of each topic and could not tell whether zeros had come first.
        Subscriber watcher(broker.port(), "k7/417/#");
        QVERIFY(Subscribed(watcher, broker, "k7/417/probe"));
        GatewayRun run;
        QVERIFY(run.Init());
        // Bit 0 is input 1, so 5, binary 101, turns on inputs 1 and 3. The published string starts
        // with input 1, which gives 10100000. The value is set before the start, so that the first
        // poll already finds it.
        QCOMPARE(run.Sim({"set-inputs", "417", "5"}).exitCode, 0);
        QVERIFY2(run.Start({"--mqtt", BrokerUrl(broker)}), qPrintable(run.Log()));
        // The motor line comes last, so once it is here the lists below are complete. A line of
        // zeros published before the true one would make the first list two lines long.
        QVERIFY(watcher.WaitFor("^0 k7/417/motor/2 "));
        QCOMPARE(watcher.matching("^0 k7/417/inputs "), QStringList{"0 k7/417/inputs 10100000"});
        QCOMPARE(watcher.matching("^0 k7/417/input/[13] "),
                 (QStringList{"0 k7/417/input/1 ON", "0 k7/417/input/3 ON"}));
    }

    void anInputEdgeIsPublishedOnce()
    {
        Broker broker;
        QVERIFY(broker.Start());
        GatewayRun run;
        QVERIFY2(StartGateway(run, broker), qPrintable(run.Log()));
        QVERIFY(Settled(broker));
        // Subscribing after the state has settled splits old from new: what was there arrives with
        // flag 1, and what the edges below cause arrives with flag 0.
        Subscriber watcher(broker.port(), "k7/417/#");
        QVERIFY(watcher.WaitFor("^1 k7/417/motor/2 "));

        // 4 is bit 2 alone, which is input 3.
        QCOMPARE(run.Sim({"set-inputs", "417", "4"}).exitCode, 0);
        QVERIFY(watcher.WaitFor("^0 k7/417/inputs 00100000$"));
        // Several polls see the same inputs; then a second edge, later on the
        // same connection than anything those polls could have sent.
        const qsizetype polls = run.BusLog("K7GetInput").size();
        QTRY_VERIFY_WITH_TIMEOUT(run.BusLog("K7GetInput").size() >= polls + 5, Deadline(10000));
        // 12 is 4 + 8: input 3 stays on and input 4 joins it. Only input 4 gets a line of its own,
        // while the inputs line gives all eight again.
        QCOMPARE(run.Sim({"set-inputs", "417", "12"}).exitCode, 0);
        QVERIFY(watcher.WaitFor("^0 k7/417/input/4 ON$"));
        // The order counts too: for each edge the inputs line comes first, then the input that
        // changed. Anything repeated by the polls in between would stand between the two pairs.
        QCOMPARE(watcher.matching("^0 "),
                 (QStringList{"0 k7/417/inputs 00100000", "0 k7/417/input/3 ON",
                              "0 k7/417/inputs 00110000", "0 k7/417/input/4 ON"}));
    }

    // Where bus is "output" or "motors", value is the byte that the bus should end up with.
    // Otherwise bus names a driver call, and value is how many of them the log should hold. An
    // empty published skips the wait for a state line.
    void commandsReachTheBus_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("published"); // the state line that follows
        QTest::addColumn<QString>("bus");       // a byte on the bus, or a driver call
        QTest::addColumn<int>("value");         // its value, or how often it was made

        using namespace k7::rules;
        // A set bit means OFF in the output byte, and the gateway starts with the byte at 0, all
        // outputs ON. Turning off output 3 sets bit 2, hence 4.
        QTest::newRow("output 3 OFF") << "output/3/set"
                                      << "OFF"
                                      << "k7/417/output/3 OFF"
                                      << "output" << 4;
        // The output is already ON, so the byte stays 0 and no state line is expected.
        QTest::newRow("output 3 ON") << "output/3/set"
                                     << "ON"
                                     << ""
                                     << "output" << 0;
        QTest::newRow("motor 1 forward") << "motor/1/set"
                                         << "forward"
                                         << "k7/417/motor/1 forward"
                                         << "motors" << int(EncodeMotorState(0, 0, MotorForward));
        // Motors count from 0 in EncodeMotorState, so motor 2 is index 1. The leading 0 is the
        // byte before the change, with both motors off.
        QTest::newRow("motor 2 reverse") << "motor/2/set"
                                         << "reverse"
                                         << "k7/417/motor/2 reverse"
                                         << "motors" << int(EncodeMotorState(0, 1, MotorReverse));
        // A pulse makes two driver calls and leaves the output ON, as it was at the start. The
        // byte would look the same before and after, so the calls are counted instead.
        QTest::newRow("pulse output 2") << "output/2/pulse"
                                        << ""
                                        << "k7/417/output/2 ON"
                                        << "K7SetOutput" << 2;
    }

    void commandsReachTheBus()
    {
        QFETCH(QString, topic);
        QFETCH(QString, payload);
        QFETCH(QString, published);
        QFETCH(QString, bus);
        QFETCH(int, value);
        Broker broker;
        QVERIFY(broker.Start());
        GatewayRun run;
        QVERIFY2(StartGateway(run, broker), qPrintable(run.Log()));
        QVERIFY(Settled(broker));
        Subscriber watcher(broker.port(), "k7/417/#");
        QVERIFY(watcher.WaitFor("^1 k7/417/motor/2 "));
        // Setting the start state makes driver calls of its own. Clearing the log here, once the
        // state has settled, leaves only those of the command to be counted.
        QCOMPARE(run.Sim({"log", "--clear"}).exitCode, 0);

        // The client prints nothing when it publishes, so any line here is a failure.
        QCOMPARE(Paho(broker, {"publish", "k7/417/" + topic, payload}), QStringList{});
        if (!published.isEmpty())
            QVERIFY2(watcher.WaitFor("^0 " + QRegularExpression::escape(published) + "$"),
                     qPrintable(watcher.lines().join('\n')));
        // The state line and the bus are watched through different channels, so the bus is polled
        // until it agrees rather than read once.
        if (bus == "output" || bus == "motors")
            QTRY_COMPARE_WITH_TIMEOUT(run.BusValue(bus), value, Deadline(10000));
        else
            QTRY_COMPARE_WITH_TIMEOUT(run.BusLog(bus).size(), value, Deadline(10000));
        QCOMPARE(watcher.matching("k7/417/error").size(), 0);
    }

    // The text in why has to turn up both in the message on the error topic and in the gateway's
    // log.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("failed"); // the K7 fails before the command
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("why");

        // Payloads are case-sensitive: "on" is refused although "ON" is a command.
        QTest::newRow("a payload of neither ON nor OFF") << QStringList{} << false << "output/1/set"
                                                         << "on"
                                                         << "ON or OFF";
        QTest::newRow("output 9") << QStringList{} << false << "output/9/set"
                                  << "ON"
                                  << "no output 9";
        QTest::newRow("motor 3") << QStringList{} << false << "motor/3/set"
                                 << "off"
                                 << "no motor 3";
        QTest::newRow("a motor state of none") << QStringList{} << false << "motor/1/set"
                                               << "up"
                                               << "off, forward or reverse";
        QTest::newRow("while failed") << QStringList{} << true << "output/1/set"
                                      << "OFF"
                                      << "failed state";
        QTest::newRow("read-only") << QStringList{"--read-only"} << false << "output/1/set"
                                   << "OFF"
                                   << "read-only";
        // The K7 is working here, which would be reason enough to refuse a restart, but the reason
        // expected is read-only.
        QTest::newRow("read-only restart") << QStringList{"--read-only"} << false << "restart"
                                           << "restart"
                                           << "read-only";
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, failed);
        QFETCH(QString, topic);
        QFETCH(QString, payload);
        QFETCH(QString, why);
        Broker broker;
        QVERIFY(broker.Start());
        GatewayRun run;
        QVERIFY2(StartGateway(run, broker, args), qPrintable(run.Log()));
        QVERIFY(Settled(broker));
        Subscriber watcher(broker.port(), "k7/417/#");
        QVERIFY(watcher.WaitFor("^1 k7/417/motor/2 "));
        // The command must not go out until the failed state has been published, or it could be
        // carried out while the K7 still works.
        if (failed) {
            QCOMPARE(run.Sim({"fail", "K7GetInput", "5"}).exitCode, 0);
            QVERIFY(watcher.WaitFor("^0 k7/417/state failed$"));
        }
        QCOMPARE(run.Sim({"log", "--clear"}).exitCode, 0);

        QVERIFY(Publish(broker.port(), "k7/417/" + topic, payload));
        QVERIFY(watcher.WaitFor("^0 k7/417/error "));
        const QStringList errors = watcher.matching("^0 k7/417/error ");
        // One command gives one error, not one for each check that it fails.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(topic) && errors[0].contains(why), qPrintable(errors[0]));
        QVERIFY2(Logged(run, why), qPrintable(run.Log()));
        // The error has already arrived, so the gateway has dealt with the command by now, and a
        // call on its behalf would be in the log. Only calls that change the K7 are looked for,
        // since polling goes on.
        for (const char* call : {"K7SetOutput", "K7SetMotors", "InitializeRLB"})
            QCOMPARE(run.BusLog(call), QStringList{});
    }

    // A restart is for a failed K7, through either door; an empty message
    // (a retained one cleared) is not a command at all.
    void restartIsForAFailedK7()
    {
        Broker broker;
        QVERIFY(broker.Start());
        GatewayRun run;
        QVERIFY2(StartGateway(run, broker), qPrintable(run.Log()));
        QVERIFY(Settled(broker));
        Subscriber errors(broker.port(), "k7/417/error");
        // The probe has to use the error topic itself, the only one this subscriber sees. Its
        // payload is "probe", so the count of refusals below leaves it out.
        QVERIFY(Subscribed(errors, broker, "k7/417/error"));
        QVERIFY(Publish(broker.port(), "k7/417/restart", ""));
        QVERIFY(Publish(broker.port(), "k7/417/restart", "restart"));
        QVERIFY(errors.WaitFor("k7/417/restart \"restart\" refused: the K7 is working"));
        // The second door is Modbus: writing 1 to register 3 asks for a restart. Exception 3 is
        // the protocol's illegal data value.
        QCOMPARE(run.Client({"write register 3 1"}), QStringList{"exception 3"});
        // Two messages went to the restart topic, but only the one with a payload was refused. The
        // Modbus refusal adds nothing to the error topic.
        QCOMPARE(errors.matching("refused").size(), 1);
        // This one call is from the gateway's start. Each restart that is accepted below adds one
        // more.
        QCOMPARE(run.BusLog("InitializeRLB").size(), 1);

        QCOMPARE(run.Sim({"fail", "K7GetInput", "-5", "1"}).exitCode, 0);
        QVERIFY(Logged(run, "K7 failed"));
        QVERIFY(Publish(broker.port(), "k7/417/restart", "restart"));
        QTRY_COMPARE_WITH_TIMEOUT(run.BusLog("InitializeRLB").size(), 2, Deadline(10000));
        QCOMPARE(run.Sim({"fail", "K7GetInput", "-5", "1"}).exitCode, 0);
        // The log already holds "K7 failed" from the first time, so waiting for that line would
        // return at once. Input register 3 is read until it gives 1 instead.
        QTRY_COMPARE_WITH_TIMEOUT(run.Client({"read input 3 1"}), QStringList{"ok 1"},
                                  Deadline(10000));
        QCOMPARE(run.Client({"write register 3 1"}), QStringList{"ok"});
        QCOMPARE(run.BusLog("InitializeRLB").size(), 3);
    }

    // A broker at an IPv6 address is named as its URL names it, in brackets.
    void anIPv6BrokerInBrackets()
    {
        GatewayRun run;
        QVERIFY(run.Init());
        const int port = FreePort();
        QVERIFY2(run.Start({"--mqtt", QStringLiteral("mqtt://[::1]:%1").arg(port)}),
                 qPrintable(run.Log()));
        // Nothing was started on this port, so the attempt fails and the log has to name the
        // broker.
        QVERIFY2(Logged(run, QStringLiteral("MQTT: no connection to mqtt://[::1]:%1: ").arg(port)),
                 qPrintable(run.Log()));
        // A broker that cannot be reached does not end the gateway: it is still there to be
        // stopped, and leaves with 0.
        QCOMPARE(run.Stop(), 0);
    }

    // --homeassistant-cleanup removes this K7's records, of this version and
    // earlier ones, without writing to the K7, and ends.
    void discoveryCleanup()
    {
        Broker broker;
        QVERIFY(broker.Start());
        const QString device = QStringLiteral("homeassistant/device/k7_417/config");
        {
            // The inner scope ends this gateway before the cleanup runs, while its device record
            // stays retained at the broker.
            GatewayRun run;
            QVERIFY2(StartGateway(run, broker, {"--homeassistant"}), qPrintable(run.Log()));
            Subscriber held(broker.port(), device);
            QVERIFY(held.WaitFor("^[01] " + QRegularExpression::escape(device) + " \\{"));
            QCOMPARE(run.Stop(), 0);
        }
        // These stand in for records of the earlier form, one topic for each entity. The one for
        // K7 418 belongs to another device and has to survive.
        QVERIFY(Publish(broker.port(), "homeassistant/switch/k7_417/output_3/config", "{}", true));
        QVERIFY(Publish(broker.port(), "homeassistant/switch/k7_418/output_3/config", "{}", true));
        GatewayRun run;
        QVERIFY(run.Init());
        const ToolRun cleanup = run.Once({"--mqtt", BrokerUrl(broker), "--homeassistant-cleanup"});
        QCOMPARE(cleanup.exitCode, 0);
        QVERIFY2(cleanup.err.contains("removed the 21 discovery records of K7 417"),
                 qPrintable(cleanup.err));
        QCOMPARE(run.BusLog("K7SetOutput"), QStringList());
        QCOMPARE(run.BusLog("K7SetMotors"), QStringList());
        // That a record is gone cannot be waited for. The marker, published once the cleanup has
        // ended, gives the late subscriber a line to wait for before its list is compared.
        QVERIFY(Publish(broker.port(), "homeassistant/marker", "end", true));
        Subscriber late(broker.port(), "homeassistant/#");
        QVERIFY(late.WaitFor("^1 homeassistant/marker end$"));
        QCOMPARE(late.lines(), (QStringList{"1 homeassistant/switch/k7_418/output_3/config {}",
                                            "1 homeassistant/marker end"}));
    }

    void aRetainedCommandNeverFires()
    {
        Broker broker;
        QVERIFY(broker.Start());
        // Published before the gateway exists, this command reaches it with the retain flag set as
        // soon as it subscribes. Acting on it would repeat an old command at every connect.
        QVERIFY(Publish(broker.port(), "k7/417/output/1/set", "OFF", true));
        GatewayRun run;
        QVERIFY2(StartGateway(run, broker), qPrintable(run.Log()));
        QVERIFY(Logged(run, "ignored the retained command on k7/417/output/1/set"));
        // Nor one retained while the gateway is connected.
        QVERIFY(Publish(broker.port(), "k7/417/output/2/set", "OFF", true));
        // This is a different path from the one above. To a subscription already in place, a
        // broker passes on a retained message with the flag cleared, unless the subscription asks
        // to keep it, as MQTT 5 allows.
        QVERIFY(Logged(run, "ignored the retained command on k7/417/output/2/set"));
        QCOMPARE(run.BusLog("K7SetOutput"),
                 QStringList{"K7SetOutput(2, 0) = 0"}); // the start state alone
        // Had either command been carried out, bit 0 or bit 1 would be set.
        QCOMPARE(run.BusValue("output"), 0);
    }

    void offlineWhenTheGatewayEnds_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("SIGTERM: said by the gateway") << false;
        QTest::newRow("SIGKILL: the last will") << true;
    }

    void offlineWhenTheGatewayEnds()
    {
        QFETCH(bool, killed);
        Broker broker;
        QVERIFY(broker.Start());
        GatewayRun run;
        QVERIFY2(StartGateway(run, broker), qPrintable(run.Log()));
        Subscriber status(broker.port(), "k7/417/status");
        QVERIFY(status.WaitFor("^[01] k7/417/status online$"));

        if (killed) {
            // SIGKILL leaves the process no chance to say anything, so the offline message has to
            // come from the broker, which publishes the will when the connection drops without a
            // DISCONNECT.
            run.process().kill();
            QVERIFY(run.process().waitForFinished(Deadline(10000)));
        } else {
            // After an orderly disconnect the broker discards the will, so here the gateway has to
            // publish offline itself before it leaves.
            QCOMPARE(run.Stop(), 0);
            QVERIFY2(run.Log().contains("MQTT: disconnected from") &&
                         !run.Log().contains("without an answer"),
                     qPrintable(run.Log()));
        }
        QVERIFY(status.WaitFor("^0 k7/417/status offline$"));
        // The live line alone would not show that the status was retained. A subscriber that comes
        // later must find offline, not the online from before.
        Subscriber late(broker.port(), "k7/417/status");
        QVERIFY(late.WaitFor("^1 k7/417/status offline$"));
    }

    void aBrokerRestartedUnderneath()
    {
        Broker broker;
        QVERIFY(broker.Start());
        GatewayRun run;
        QVERIFY2(StartGateway(run, broker), qPrintable(run.Log()));
        QVERIFY(Settled(broker));
        broker.Stop();
        QVERIFY(Logged(run, "MQTT: connection to"));
        QCOMPARE(run.Sim({"set-inputs", "417", "1"}).exitCode, 0); // while the broker is away
        QVERIFY(broker.Start()); // without persistence: it holds nothing
        // Logged would be satisfied by the line from the first connect, so the lines are counted.
        QTRY_COMPARE_WITH_TIMEOUT(run.Log().count("MQTT: connected"), 2, Deadline(15000));
        QVERIFY(Settled(broker));
        Subscriber late(broker.port(), "k7/#");
        QVERIFY(late.WaitFor("^1 k7/417/motor/2 "));
        QVERIFY(late.lines().contains("1 k7/417/status online"));
        QVERIFY(late.lines().contains("1 k7/417/inputs 10000000"));
        // The new broker holds nothing, so the gateway has to publish all 22 topics again, not
        // just the input that changed while it was away.
        QCOMPARE(Count(late.lines(), "1 k7/417/"), 1 + 3 + 8 + 8 + 2);
    }

    void twoGatewaysOnOneBroker()
    {
        Broker broker;
        QVERIFY(broker.Start());
        GatewayRun first, second;
        QVERIFY2(StartGateway(first, broker), qPrintable(first.Log()));
        // StartGateway would set up the default bus with K7 417 on it. This gateway needs another
        // serial, so its bus starts empty and the steps are done one by one.
        QVERIFY(second.Init("empty"));
        QCOMPARE(second.Sim({"plug", "K7", "5309", "4"}).exitCode, 0);
        QCOMPARE(second.Sim({"set-inputs", "5309", "0"}).exitCode,
                 0); // inputs that change only when set
        QVERIFY(second.Start({"--mqtt", BrokerUrl(broker)}));
        // The client id carries the serial. A broker drops the older of two connections with the
        // same id, so with a shared one the gateways would keep pushing each other off.
        QVERIFY2(Logged(second, "as k7gateway-5309"), qPrintable(second.Log()));
        QVERIFY(Settled(broker, 417));
        QVERIFY(Settled(broker, 5309));

        Subscriber inputs(broker.port(), "k7/+/inputs");
        QVERIFY(inputs.WaitFor("^1 k7/417/inputs 00000000$"));
        QVERIFY2(inputs.WaitFor("^1 k7/5309/inputs 00000000$"),
                 qPrintable(inputs.lines().join('\n')));
        // 128 is bit 7, input 8, the last place in the string.
        QCOMPARE(second.Sim({"set-inputs", "5309", "128"}).exitCode, 0);
        QVERIFY(inputs.WaitFor("^0 k7/5309/inputs 00000001$"));
        QCOMPARE(inputs.matching("^0 "), QStringList{"0 k7/5309/inputs 00000001"});
        // Both still connected: one client id each, neither pushed the other off.
        Subscriber status(broker.port(), "k7/+/status");
        QVERIFY(status.WaitFor("^1 k7/5309/status online$"));
        QVERIFY(status.WaitFor("^1 k7/417/status online$"));
        // A gateway that had been pushed off and come back would have logged a second connect,
        // even if its status reads online again by now.
        QCOMPARE(first.Log().count("MQTT: connected"), 1);
        QCOMPARE(second.Log().count("MQTT: connected"), 1);
    }

    void mqttWithoutModbus()
    {
        Broker broker;
        QVERIFY(broker.Start());
        GatewayRun run;
        QVERIFY(run.Init());
        // The program is started directly here, not through run.Start. The environment has to be
        // set before start(), since QProcess hands it over when it launches the program.
        run.process().setProcessEnvironment(run.env());
        run.process().setReadChannel(QProcess::StandardError);
        run.process().start(QStringLiteral(K7GATEWAY_PROGRAM),
                            {"--no-modbus", "--mqtt", BrokerUrl(broker)});
        QVERIFY(run.process().waitForStarted(Deadline(10000)));
        QVERIFY2(Logged(run, "MQTT: connected"), qPrintable(run.Log()));
        QVERIFY(!run.Log().contains("Modbus TCP on"));
        QVERIFY(Settled(broker));
        QCOMPARE(run.Stop(), 0);
    }

    // The word PASSWORD stands for the path of the file that the test creates. The second row does
    // not pass the file at all, so its mode has no bearing there.
    void refusedAtStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("mode"); // of the password file
        QTest::addColumn<QString>("logged");
        QTest::newRow("a password file others can read")
            << QStringList{"--mqtt-user", "k7", "--mqtt-password-file", "PASSWORD"} << 0644
            << "others can read";
        QTest::newRow("a CA file that is not there")
            << QStringList{"--mqtt-ca", "/nonexistent/ca.pem"} << 0600 << "TLS cannot be set up";
    }

    void refusedAtStart()
    {
        QFETCH(QStringList, args);
        QFETCH(int, mode);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString password = dir.filePath("password");
        QFile file(password);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hunter2\n");
        file.close();
        // The mode is set explicitly because the one given at creation depends on the umask.
        QVERIFY(::chmod(QFile::encodeName(password).constData(), static_cast<mode_t>(mode)) == 0);
        // The match is case-sensitive, so the option --mqtt-password-file keeps its name and only
        // the placeholder is replaced.
        args.replaceInStrings("PASSWORD", password);

        GatewayRun run;
        QVERIFY(run.Init());
        // Port 0 lets the system pick a free port for Modbus, so a busy one cannot be what ends
        // the gateway.
        const ToolRun ended = run.Once(
            QStringList{"--listen", "127.0.0.1:0", "--mqtt", "mqtts://127.0.0.1:1"} + args);
        QCOMPARE(ended.exitCode, 1);
        QVERIFY2(ended.err.contains(logged), qPrintable(ended.err));
        // The message may name the file but must not show what is in it.
        QVERIFY(!ended.err.contains("hunter2"));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(MqttGatewayTest)
#include "tst_mqttgateway.moc"
