// The MQTT link and bridge against a real broker, with a K7 owner that a
// test can steer: retained state, changes published once, commands and
// refusals, a broker restarted underneath, TLS, passwords and discovery.
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "MqttBridge.h"
#include "MqttBroker.h"
#include "MqttLink.h"

using namespace gateway;
using namespace mqtttest;

namespace {

// A K7 owner that records what it is asked and answers with a set refusal.
class FakeK7 : public Commands {
public:
    FakeK7()
    {
        s.found = true;
        s.serial = 417;
        s.address = 2;
        s.baud = 9600;
        s.record = {7, 417, 261, 2, 3, 14, 24, 5};
    }
    const Snapshot& snapshot() const override { return s; }
    Refusal SetOutput(int n, bool on) override
    {
        return Call(QStringLiteral("SetOutput %1 %2").arg(n).arg(on));
    }
    Refusal SetOutputs(uint8_t byte) override
    {
        return Call(QStringLiteral("SetOutputs %1").arg(byte));
    }
    Refusal SetMotor(int n, int state) override
    {
        return Call(QStringLiteral("SetMotor %1 %2").arg(n).arg(state));
    }
    Refusal SetMotors(uint8_t byte) override
    {
        return Call(QStringLiteral("SetMotors %1").arg(byte));
    }
    Refusal Pulse(int n) override { return Call(QStringLiteral("Pulse %1").arg(n)); }
    Refusal Restart() override { return Call(QStringLiteral("Restart")); }

    Snapshot s{.inputsKnown = true};
    Refusal answer = Refusal::None;
    QStringList calls;

private:
    Refusal Call(const QString& what)
    {
        calls << what;
        return answer;
    }
};

// The gateway's MQTT side in this process: a link and a bridge on a fake K7.
struct Gateway {
    explicit Gateway(FakeK7& k7, const MqttBridgeSettings& bridgeSettings = {})
        : bridge(link, k7, bridgeSettings), connects(&link, &MqttLink::connected),
          events(&link, &MqttLink::event)
    {
        QObject::connect(&k7Signals, &QObject::objectNameChanged, [this] { bridge.Show(); });
    }

    bool Start(MqttLinkSettings settings)
    {
        settings.clientId = QStringLiteral("k7gateway-417");
        settings.willTopic = QStringLiteral("k7/417/status");
        settings.willPayload = "offline";
        QString error;
        if (!link.Start(settings, error)) {
            qWarning() << error;
            return false;
        }
        return true;
    }

    // The lines the link logged, for a failure message.
    QString Log() const
    {
        QStringList lines;
        for (const QList<QVariant>& e : events)
            lines << e[0].toString();
        return lines.join('\n');
    }

    MqttLink link;
    MqttBridge bridge;
    QSignalSpy connects;
    QSignalSpy events;
    QObject k7Signals;
};

// Waits until the broker holds the last state topic a connect publishes, so
// that a subscriber from now on is given all of it as retained messages.
bool Settled(const Broker& broker)
{
    Subscriber last(broker.port(), QStringLiteral("k7/417/motor/2"));
    return last.WaitFor(QStringLiteral("^[01] k7/417/motor/2 "));
}

MqttLinkSettings Plain(const Broker& broker)
{
    MqttLinkSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    return s;
}

} // namespace

class MqttLinkTest : public QObject {
    Q_OBJECT

private slots:
    void stateIsRetainedAtConnect()
    {
        Broker broker;
        QVERIFY(broker.Start());
        FakeK7 k7;
        k7.s.inputs = 0b101;
        k7.s.outputs = 0x02;
        Gateway gateway(k7);
        QVERIFY(gateway.Start(Plain(broker)));
        QVERIFY2(gateway.connects.wait(Deadline(10000)), qPrintable(gateway.Log()));
        QVERIFY(Settled(broker));

        // A subscriber that comes later is given everything, marked retained.
        Subscriber late(broker.port(), QStringLiteral("k7/#"));
        QVERIFY(late.WaitFor(QStringLiteral("^1 k7/417/motor/2 off$")));
        QVERIFY(late.WaitFor(QStringLiteral("^1 k7/417/status online$")));
        for (const char* line :
             {"1 k7/417/inputs 10100000", "1 k7/417/input/1 ON", "1 k7/417/input/2 OFF",
              "1 k7/417/output/1 ON", "1 k7/417/output/2 OFF", "1 k7/417/motor/1 off",
              "1 k7/417/state working"})
            QVERIFY2(late.lines().contains(QString::fromLatin1(line)), line);
        QCOMPARE(late.matching(QStringLiteral("^1 ")).size(), 1 + 3 + 8 + 8 + 2);
        const QString info =
            late.matching(QStringLiteral("^1 k7/417/info ")).value(0).section(' ', 2);
        QCOMPARE(QJsonDocument::fromJson(info.toUtf8()).object().value("serial").toInt(), 417);
    }

    void aChangeIsPublishedOnce()
    {
        Broker broker;
        QVERIFY(broker.Start());
        FakeK7 k7;
        Gateway gateway(k7);
        QVERIFY(gateway.Start(Plain(broker)));
        QVERIFY(gateway.connects.wait(Deadline(10000)));
        QVERIFY(Settled(broker));
        Subscriber watcher(broker.port(), QStringLiteral("k7/417/#"));
        QVERIFY(watcher.WaitFor(QStringLiteral("^1 k7/417/motor/2 ")));

        k7.s.inputs = 0b100;
        for (int poll = 0; poll < 5; ++poll)
            gateway.bridge.Show();
        // Later on the same connection, so everything before it has arrived.
        k7.s.motors = 0x10 | 0x03;
        gateway.bridge.Show();
        QVERIFY(watcher.WaitFor(QStringLiteral("^0 k7/417/motor/1 forward$")));
        const QStringList live = watcher.matching(QStringLiteral("^0 "));
        QCOMPARE(live, (QStringList{"0 k7/417/inputs 00100000", "0 k7/417/input/3 ON",
                                    "0 k7/417/motor/1 forward"}));
    }

    void commands_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("answer");    // the K7 owner's refusal
        QTest::addColumn<QString>("call");  // what the owner was asked, if anything
        QTest::addColumn<QString>("error"); // in the error line, if refused

        const int none = int(Refusal::None);
        QTest::newRow("output on") << "output/3/set"
                                   << "ON" << none << "SetOutput 3 1"
                                   << "";
        QTest::newRow("output off") << "output/8/set"
                                    << "OFF" << none << "SetOutput 8 0"
                                    << "";
        QTest::newRow("pulse") << "output/2/pulse"
                               << "" << none << "Pulse 2"
                               << "";
        QTest::newRow("motor forward") << "motor/1/set"
                                       << "forward" << none << "SetMotor 1 1"
                                       << "";
        QTest::newRow("motor reverse") << "motor/2/set"
                                       << "reverse" << none << "SetMotor 2 2"
                                       << "";
        QTest::newRow("motor off") << "motor/2/set"
                                   << "off" << none << "SetMotor 2 0"
                                   << "";
        QTest::newRow("restart") << "restart"
                                 << "restart" << none << "Restart"
                                 << "";
        QTest::newRow("bad payload") << "output/3/set"
                                     << "maybe" << none << ""
                                     << "ON or OFF";
        QTest::newRow("output 9") << "output/9/set"
                                  << "ON" << none << ""
                                  << "no output 9";
        QTest::newRow("motor 3") << "motor/3/set"
                                 << "off" << none << ""
                                 << "no motor 3";
        QTest::newRow("bad motor state") << "motor/1/set"
                                         << "sideways" << none << ""
                                         << "off, forward or reverse";
        QTest::newRow("an input set") << "input/1/set"
                                      << "ON" << none << ""
                                      << "no such command";
        QTest::newRow("while failed") << "output/1/set"
                                      << "ON" << int(Refusal::Failed) << "SetOutput 1 1"
                                      << "failed state";
        QTest::newRow("read-only") << "motor/1/set"
                                   << "forward" << int(Refusal::ReadOnly) << "SetMotor 1 1"
                                   << "read-only";
        QTest::newRow("restart refused") << "restart"
                                         << "restart" << int(Refusal::Failed) << "Restart"
                                         << "failed state";
        QTest::newRow("restart of a working K7") << "restart"
                                                 << "1" << int(Refusal::Working) << "Restart"
                                                 << "the K7 is working";
    }

    void commands()
    {
        QFETCH(QString, topic);
        QFETCH(QString, payload);
        QFETCH(int, answer);
        QFETCH(QString, call);
        QFETCH(QString, error);
        Broker broker;
        QVERIFY(broker.Start());
        FakeK7 k7;
        k7.answer = Refusal(answer);
        Gateway gateway(k7);
        QVERIFY(gateway.Start(Plain(broker)));
        QVERIFY(gateway.connects.wait(Deadline(10000)));
        Subscriber errors(broker.port(), QStringLiteral("k7/417/error"));
        QTest::qWait(200); // the subscription reaches the broker

        QVERIFY(Publish(broker.port(), "k7/417/" + topic, payload));
        if (error.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(k7.calls, QStringList{call}, Deadline(10000));
        } else {
            QVERIFY(errors.WaitFor(QStringLiteral("^0 k7/417/error ")));
            const QString line = errors.lines().constLast();
            QVERIFY2(line.contains(topic) && line.contains(error), qPrintable(line));
            QCOMPARE(k7.calls, call.isEmpty() ? QStringList{} : QStringList{call});
        }
        // The next command shows that nothing more came of this one.
        k7.calls.clear();
        k7.answer = Refusal::None;
        QVERIFY(Publish(broker.port(), "k7/417/output/5/pulse", ""));
        QTRY_COMPARE_WITH_TIMEOUT(k7.calls, QStringList{"Pulse 5"}, Deadline(10000));
        QCOMPARE(errors.lines().size(), error.isEmpty() ? 0 : 1);
    }

    void aRetainedCommandNeverFires()
    {
        Broker broker;
        QVERIFY(broker.Start());
        QVERIFY(Publish(broker.port(), "k7/417/output/1/set", "OFF", true));
        FakeK7 k7;
        Gateway gateway(k7);
        QSignalSpy bridgeEvents(&gateway.bridge, &MqttBridge::event);
        QVERIFY(gateway.Start(Plain(broker)));
        QVERIFY(gateway.connects.wait(Deadline(10000)));
        QTRY_VERIFY_WITH_TIMEOUT(!bridgeEvents.isEmpty(), Deadline(10000));
        QVERIFY2(bridgeEvents[0][0].toString().contains("retained"),
                 qPrintable(bridgeEvents[0][0].toString()));
        QVERIFY(Publish(broker.port(), "k7/417/output/2/set", "OFF"));
        QTRY_COMPARE_WITH_TIMEOUT(k7.calls, QStringList{"SetOutput 2 0"}, Deadline(10000));
    }

    void aRestartedBrokerIsGivenEverythingAgain()
    {
        Broker broker;
        QVERIFY(broker.Start());
        FakeK7 k7;
        Gateway gateway(k7);
        QVERIFY(gateway.Start(Plain(broker)));
        QVERIFY(gateway.connects.wait(Deadline(10000)));
        QSignalSpy lost(&gateway.link, &MqttLink::disconnected);

        broker.Stop();
        QVERIFY(lost.wait(Deadline(10000)));
        k7.s.inputs = 0x80; // changed while away
        gateway.bridge.Show();
        QVERIFY(broker.Start()); // no persistence: it holds nothing
        QVERIFY2(gateway.connects.wait(Deadline(15000)), qPrintable(gateway.Log()));
        QCOMPARE(gateway.connects.size(), 2);
        QVERIFY(Settled(broker));

        Subscriber late(broker.port(), QStringLiteral("k7/#"));
        QVERIFY2(late.WaitFor(QStringLiteral("^1 k7/417/motor/2 off$")),
                 qPrintable(gateway.Log() + "\n" + late.lines().join("\n")));
        QVERIFY(late.lines().contains("1 k7/417/status online"));
        QVERIFY(late.lines().contains("1 k7/417/inputs 00000001"));
        QCOMPARE(late.matching(QStringLiteral("^1 ")).size(), 1 + 3 + 8 + 8 + 2);
        QVERIFY2(gateway.Log().contains("lost"), qPrintable(gateway.Log()));
    }

    void finishLeavesOfflineRetained()
    {
        Broker broker;
        QVERIFY(broker.Start());
        FakeK7 k7;
        auto gateway = std::make_unique<Gateway>(k7);
        QVERIFY(gateway->Start(Plain(broker)));
        QVERIFY(gateway->connects.wait(Deadline(10000)));
        Subscriber status(broker.port(), QStringLiteral("k7/417/status"));
        // Retained if it was published before this subscription, live if after.
        QVERIFY(status.WaitFor(QStringLiteral("^[01] k7/417/status online$")));

        gateway->link.Finish("offline", Deadline(5000));
        QVERIFY2(gateway->Log().contains("disconnected from") &&
                     !gateway->Log().contains("without"),
                 qPrintable(gateway->Log()));
        gateway.reset();
        QVERIFY(status.WaitFor(QStringLiteral("^0 k7/417/status offline$")));
        Subscriber late(broker.port(), QStringLiteral("k7/417/status"));
        QVERIFY(late.WaitFor(QStringLiteral("^1 k7/417/status offline$")));
    }

    void tls_data()
    {
        QTest::addColumn<QString>("trusted"); // whose authority the gateway trusts, or the system's
        QTest::addColumn<QString>("names");   // the broker certificate's names
        QTest::addColumn<QString>(
            "client"); // the gateway's certificate: none, or whose authority signed it
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QString>("logged");

        const QString here = "IP:127.0.0.1,DNS:localhost";
        QTest::newRow("the broker's authority")
            << "broker" << here << "none" << true << "connected";
        QTest::newRow("another authority")
            << "other" << here << "none" << false << "certificate verify failed";
        QTest::newRow("the system's authorities")
            << "system" << here << "none" << false << "certificate verify failed";
        QTest::newRow("the right authority, another name")
            << "broker"
            << "DNS:elsewhere.example"
            << "none" << false << "certificate verify failed";
        QTest::newRow("a client certificate the broker trusts")
            << "broker" << here << "broker" << true << "connected";
        QTest::newRow("a client certificate it does not")
            << "broker" << here << "other" << false << "no connection";
    }

    void tls()
    {
        QFETCH(QString, trusted);
        QFETCH(QString, names);
        QFETCH(QString, client);
        QFETCH(bool, connects);
        QFETCH(QString, logged);
        Broker broker;
        Certificates brokerCerts, otherCerts, clientCert;
        QVERIFY(Certificates::Make(broker.dir(), "broker", names, brokerCerts));
        QVERIFY(Certificates::Make(broker.dir(), "other", "DNS:localhost", otherCerts));
        QString extra = QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
                            .arg(brokerCerts.ca, brokerCerts.cert, brokerCerts.key);
        if (client != "none") {
            QVERIFY(Certificates::Sign(broker.dir(), "gateway", "DNS:k7gateway",
                                       client == "broker" ? brokerCerts : otherCerts, clientCert));
            extra += "require_certificate true\n";
        }
        broker.setExtra(extra);
        QVERIFY(broker.Start());

        FakeK7 k7;
        Gateway gateway(k7);
        MqttLinkSettings settings = Plain(broker);
        settings.tls = true;
        settings.caFile = trusted == "broker"  ? brokerCerts.ca
                          : trusted == "other" ? otherCerts.ca
                                               : QString();
        settings.certFile = clientCert.cert;
        settings.keyFile = clientCert.key;
        QVERIFY(gateway.Start(settings));
        QTRY_VERIFY_WITH_TIMEOUT(gateway.Log().contains(logged), Deadline(10000));
        if (connects)
            return;
        QCOMPARE(gateway.connects.size(), 0);
        // It keeps trying, and says each reason once.
        QTest::qWait(1500);
        QCOMPARE(gateway.connects.size(), 0);
        const QStringList lines = gateway.Log().split('\n');
        QVERIFY2(QSet<QString>(lines.begin(), lines.end()).size() == lines.size(),
                 qPrintable(gateway.Log()));
    }

    void password_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("connects");
        QTest::newRow("right") << QByteArray("right horse") << true;
        QTest::newRow("wrong") << QByteArray("wrong horse") << false;
    }

    void password()
    {
        QFETCH(QByteArray, password);
        QFETCH(bool, connects);
        Broker broker;
        QVERIFY(broker.AddUser("plant", "right horse"));
        QVERIFY(broker.Start());
        FakeK7 k7;
        Gateway gateway(k7);
        MqttLinkSettings settings = Plain(broker);
        settings.user = QStringLiteral("plant");
        settings.password = password;
        QVERIFY(gateway.Start(settings));
        if (connects) {
            QVERIFY2(gateway.connects.wait(Deadline(10000)), qPrintable(gateway.Log()));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(gateway.Log().contains("not authori"), Deadline(10000));
            QCOMPARE(gateway.connects.size(), 0);
        }
        QVERIFY(!gateway.Log().contains("horse"));
    }

    // Published with the flag, with a record of an earlier version cleared;
    // cleared by the next run without it.
    void discoveryComesAndGoes()
    {
        Broker broker;
        QVERIFY(broker.Start());
        const QString device = QStringLiteral("ha/device/k7_417/config");
        const QString entity = QStringLiteral("ha/switch/k7_417/output_3/config");
        QVERIFY(Publish(broker.port(), entity, QStringLiteral("{}"), true));
        FakeK7 k7;
        {
            Gateway gateway(k7, {QStringLiteral("k7"), true, QStringLiteral("ha")});
            Subscriber configs(broker.port(), QStringLiteral("ha/#"));
            QVERIFY(configs.WaitFor("^1 " + QRegularExpression::escape(entity) + " "));
            QVERIFY(gateway.Start(Plain(broker)));
            QVERIFY(gateway.connects.wait(Deadline(10000)));
            QVERIFY(configs.WaitFor("^0 " + QRegularExpression::escape(entity) + " $"));
            QVERIFY(configs.WaitFor("^0 " + QRegularExpression::escape(device) + " \\{"));
            const QJsonObject o =
                QJsonDocument::fromJson(configs.matching("^0 " + QRegularExpression::escape(device))
                                            .value(0)
                                            .section(' ', 2)
                                            .toUtf8())
                    .object();
            QCOMPARE(o["components"].toObject()["output_3"].toObject()["command_topic"].toString(),
                     QStringLiteral("k7/417/output/3/set"));
            gateway.link.Finish("offline", Deadline(5000));
        }
        Subscriber watcher(broker.port(), QStringLiteral("ha/#"));
        QVERIFY(watcher.WaitFor("^1 " + QRegularExpression::escape(device) + " \\{"));
        Gateway gateway(k7, {QStringLiteral("k7"), false, QStringLiteral("ha")});
        QVERIFY(gateway.Start(Plain(broker)));
        QVERIFY(gateway.connects.wait(Deadline(10000)));
        QVERIFY(watcher.WaitFor("^0 " + QRegularExpression::escape(device) + " $"));
        // Whatever the broker still holds under the prefix, beside a marker of ours.
        QVERIFY(Publish(broker.port(), QStringLiteral("ha/marker"), QStringLiteral("end"), true));
        Subscriber late(broker.port(), QStringLiteral("ha/#"));
        QVERIFY(late.WaitFor(QStringLiteral("^1 ha/marker end$")));
        QCOMPARE(late.lines(), QStringList{"1 ha/marker end"});
    }

    // The platform's birth brings the record, then every state again.
    void birthBringsEverythingAgain()
    {
        Broker broker;
        QVERIFY(broker.Start());
        FakeK7 k7;
        Gateway gateway(k7, {QStringLiteral("k7"), true, QStringLiteral("ha")});
        QVERIFY(gateway.Start(Plain(broker)));
        QVERIFY(gateway.connects.wait(Deadline(10000)));
        QVERIFY(Settled(broker));
        Subscriber watcher(broker.port(), QStringLiteral("#"));
        QVERIFY(watcher.WaitFor(QStringLiteral("^1 k7/417/motor/2 ")));
        QVERIFY(Publish(broker.port(), QStringLiteral("ha/status"), QStringLiteral("online")));
        QVERIFY(watcher.WaitFor(QStringLiteral("^0 k7/417/motor/2 "),
                                MqttBridge::BirthSpreadMs + 10000));
        QCOMPARE(watcher.matching(QStringLiteral("^0 ha/device/k7_417/config \\{")).size(), 1);
        QCOMPARE(watcher.matching(QStringLiteral("^0 k7/417/")).size(), 1 + 1 + 1 + 8 + 8 + 2);
        QVERIFY(watcher.lines().indexOf(QRegularExpression("0 ha/device/.*")) <
                watcher.lines().indexOf(QRegularExpression("0 k7/417/info .*")));
    }
};

QTEST_GUILESS_MAIN(MqttLinkTest)
#include "tst_mqttlink.moc"
