// What the gateway says on the broker and what it accepts, without a broker:
// state payloads, commands and their refusals, discovery records, options.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "MqttMessages.h"
#include "MqttOptions.h"
#include "Options.h"

using namespace gateway;

namespace {

Snapshot K7()
{
    Snapshot s;
    s.found = true;
    s.inputsKnown = true;
    s.serial = 417;
    s.address = 2;
    s.baud = 9600;
    s.record = {7, 417, 261, 2, 3, 14, 24, 5};
    return s;
}

QByteArray Payload(const QList<MqttMessage>& messages, const QString& topic)
{
    for (const MqttMessage& m : messages) {
        if (m.topic == topic)
            return m.payload;
    }
    return "(missing)";
}

} // namespace

class MqttMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void statePayloads_data()
    {
        QTest::addColumn<uint8_t>("inputs");
        QTest::addColumn<uint8_t>("outputs");
        QTest::addColumn<uint8_t>("motors");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QStringList>("expected"); // topic=payload

        QTest::newRow("start state: all outputs ON, motors off")
            << uint8_t(0) << uint8_t(0) << uint8_t(0) << false
            << QStringList{"inputs=00000000", "input/1=OFF", "output/1=ON",  "output/8=ON",
                           "motor/1=off",     "motor/2=off", "state=working"};
        QTest::newRow("inputs 1 and 3 on, input 1 first")
            << uint8_t(0b101) << uint8_t(0) << uint8_t(0) << false
            << QStringList{"inputs=10100000", "input/1=ON", "input/2=OFF", "input/3=ON",
                           "input/8=OFF"};
        QTest::newRow("output 2 and 8 OFF: their bits set")
            << uint8_t(0) << uint8_t(0x82) << uint8_t(0) << false
            << QStringList{"output/1=ON", "output/2=OFF", "output/7=ON", "output/8=OFF"};
        QTest::newRow("motor 1 forward, motor 2 reverse")
            << uint8_t(0) << uint8_t(0) << uint8_t(0x10 | 0x80 | 0x0f) << false
            << QStringList{"motor/1=forward", "motor/2=reverse"};
        QTest::newRow("failed") << uint8_t(0) << uint8_t(0) << uint8_t(0) << true
                                << QStringList{"state=failed"};
    }

    void statePayloads()
    {
        QFETCH(uint8_t, inputs);
        QFETCH(uint8_t, outputs);
        QFETCH(uint8_t, motors);
        QFETCH(bool, failed);
        QFETCH(QStringList, expected);
        Snapshot s = K7();
        s.inputs = inputs;
        s.outputs = outputs;
        s.motors = motors;
        s.failed = failed;
        const QList<MqttMessage> messages = StateMessages(QStringLiteral("k7/417"), s);
        QCOMPARE(messages.size(), 3 + 8 + 8 + 2);
        for (const QString& pair : expected) {
            const QString topic = QStringLiteral("k7/417/") + pair.section('=', 0, 0);
            QCOMPARE(Payload(messages, topic), pair.section('=', 1).toUtf8());
        }
    }

    void infoHasTheKeysOfK7ctl()
    {
        const QJsonObject info = QJsonDocument::fromJson(InfoJson(K7())).object();
        const QJsonObject expected{{"serial", 417}, {"version", 261}, {"address", 2},
                                   {"month", 3},    {"day", 14},      {"year", 24},
                                   {"config", 5},   {"baud", 9600}};
        QCOMPARE(info, expected);
    }

    void commands_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("kind"); // -1: refused
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("why");

        QTest::newRow("output on") << "k7/417/output/3/set" << QByteArray("ON")
                                   << int(MqttCommand::SetOutput) << 3 << 1 << "";
        QTest::newRow("output off") << "k7/417/output/8/set" << QByteArray("OFF")
                                    << int(MqttCommand::SetOutput) << 8 << 0 << "";
        QTest::newRow("pulse, payload ignored") << "k7/417/output/1/pulse" << QByteArray()
                                                << int(MqttCommand::PulseOutput) << 1 << 0 << "";
        QTest::newRow("motor forward") << "k7/417/motor/1/set" << QByteArray("forward")
                                       << int(MqttCommand::SetMotor) << 1 << 1 << "";
        QTest::newRow("motor reverse") << "k7/417/motor/2/set" << QByteArray("reverse")
                                       << int(MqttCommand::SetMotor) << 2 << 2 << "";
        QTest::newRow("motor off") << "k7/417/motor/2/set" << QByteArray("off")
                                   << int(MqttCommand::SetMotor) << 2 << 0 << "";
        QTest::newRow("restart") << "k7/417/restart" << QByteArray() << int(MqttCommand::Restart)
                                 << 0 << 0 << "";

        QTest::newRow("output 9") << "k7/417/output/9/set" << QByteArray("ON") << -1 << 0 << 0
                                  << "no output 9";
        QTest::newRow("output 0") << "k7/417/output/0/pulse" << QByteArray() << -1 << 0 << 0
                                  << "no output 0";
        QTest::newRow("output 03")
            << "k7/417/output/03/set" << QByteArray("ON") << -1 << 0 << 0 << "no output 03";
        QTest::newRow("lower-case on")
            << "k7/417/output/3/set" << QByteArray("on") << -1 << 0 << 0 << "ON or OFF";
        QTest::newRow("ON with a newline")
            << "k7/417/output/3/set" << QByteArray("ON\n") << -1 << 0 << 0 << "ON or OFF";
        QTest::newRow("motor 3") << "k7/417/motor/3/set" << QByteArray("off") << -1 << 0 << 0
                                 << "no motor 3";
        QTest::newRow("motor both") << "k7/417/motor/1/set" << QByteArray("both") << -1 << 0 << 0
                                    << "off, forward or reverse";
        QTest::newRow("motor FORWARD") << "k7/417/motor/1/set" << QByteArray("FORWARD") << -1 << 0
                                       << 0 << "off, forward or reverse";
        QTest::newRow("motor pulse")
            << "k7/417/motor/1/pulse" << QByteArray() << -1 << 0 << 0 << "only set";
        QTest::newRow("an input set")
            << "k7/417/input/1/set" << QByteArray("ON") << -1 << 0 << 0 << "no such command";
        QTest::newRow("another K7")
            << "k7/418/restart" << QByteArray() << -1 << 0 << 0 << "not a topic of this K7";
    }

    void commands()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(int, kind);
        QFETCH(int, n);
        QFETCH(int, value);
        QFETCH(QString, why);
        QString refused;
        const std::optional<MqttCommand> command =
            ParseCommand(QStringLiteral("k7/417"), topic, payload, refused);
        QCOMPARE(command.has_value(), kind >= 0);
        if (!command) {
            QVERIFY2(refused.contains(why), qPrintable(refused));
            return;
        }
        QCOMPARE(int(command->kind), kind);
        QCOMPARE(command->n, n);
        QCOMPARE(command->value, value);
    }

    // Every command topic is caught by a subscription, and no state topic is.
    void filtersCatchCommandsOnly()
    {
        const QStringList filters = CommandFilters(QStringLiteral("k7/417"));
        auto caught = [&](const QString& topic) {
            const QStringList levels = topic.split('/');
            for (const QString& filter : filters) {
                const QStringList want = filter.split('/');
                if (want.size() != levels.size())
                    continue;
                bool match = true;
                for (int i = 0; i < want.size(); ++i)
                    match = match && (want[i] == "+" || want[i] == levels[i]);
                if (match)
                    return true;
            }
            return false;
        };
        for (const char* topic : {"k7/417/output/1/set", "k7/417/output/8/pulse",
                                  "k7/417/motor/2/set", "k7/417/restart"})
            QVERIFY2(caught(QString::fromLatin1(topic)), topic);
        for (const MqttMessage& m : StateMessages(QStringLiteral("k7/417"), K7()))
            QVERIFY2(!caught(m.topic), qPrintable(m.topic));
        for (const char* topic : {"k7/417/status", "k7/417/error"})
            QVERIFY2(!caught(QString::fromLatin1(topic)), topic);
    }

    void errorLineIsOneShortLine_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("start");
        QTest::newRow("a long payload") << "k7/417/output/3/set" << QByteArray(500, 'x') + "\nmore"
                                        << "k7/417/output/3/set \"xxx";
        QTest::newRow("a 60 KB output number") << "k7/417/output/" + QString(60000, '9') + "/set"
                                               << QByteArray("ON") << "k7/417/output/999";
        QTest::newRow("a 60 KB motor number") << "k7/417/motor/" + QString(60000, '9') + "/set"
                                              << QByteArray("off") << "k7/417/motor/999";
    }

    void errorLineIsOneShortLine()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(QString, start);
        QString why;
        if (ParseCommand(QStringLiteral("k7/417"), topic, payload, why))
            why = QStringLiteral("why");
        const QByteArray line = ErrorLine(topic, payload, why);
        QVERIFY(!line.contains('\n'));
        QVERIFY2(line.size() < 300, line.left(300).constData());
        QVERIFY2(line.startsWith(start.toUtf8()), line.left(300).constData());
        QVERIFY(line.contains("refused: "));
    }

    // One device record whose components cover the K7, unavailable unless
    // both the gateway and the K7 are up.
    void deviceDiscoveryRecord()
    {
        const MqttMessage m = DeviceDiscovery(QStringLiteral("homeassistant"),
                                              QStringLiteral("k7/417"), K7(), "1.1.0");
        QCOMPARE(m.topic, QStringLiteral("homeassistant/device/k7_417/config"));
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        QCOMPARE(o["device"].toObject(), (QJsonObject{{"identifiers", QJsonArray{"k7_417"}},
                                                      {"name", "K7 417"},
                                                      {"manufacturer", "RLB Devices Example Co."},
                                                      {"model", "K7"},
                                                      {"serial_number", "417"},
                                                      {"sw_version", "1.05"}}));
        QCOMPARE(o["o"].toObject(),
                 (QJsonObject{{"name", "k7gateway"},
                              {"sw_version", "1.1.0"},
                              {"support_url", "https://example.org/k7sample/"}}));
        QCOMPARE(o["availability_mode"].toString(), QStringLiteral("all"));
        QCOMPARE(o["availability"].toArray(),
                 (QJsonArray{QJsonObject{{"topic", "k7/417/status"},
                                         {"payload_available", "online"},
                                         {"payload_not_available", "offline"}},
                             QJsonObject{{"topic", "k7/417/state"},
                                         {"payload_available", "working"},
                                         {"payload_not_available", "failed"}}}));
        const QJsonObject c = o["components"].toObject();
        QCOMPARE(c.size(), 8 + 16 + 8 + 8 + 2 + 1 + 1);
        QSet<QString> ids;
        for (const QJsonValue& v : c) {
            const QJsonObject component = v.toObject();
            QVERIFY(component.contains("p"));
            if (component["p"] != "device_automation")
                ids.insert(component["unique_id"].toString());
        }
        QCOMPARE(ids.size(), c.size() - 16);
        QCOMPARE(c["pulse_3"].toObject(), (QJsonObject{{"p", "button"},
                                                       {"name", "Pulse output 3"},
                                                       {"unique_id", "k7_417_pulse_3"},
                                                       {"command_topic", "k7/417/output/3/pulse"},
                                                       {"payload_press", "pulse"}}));
        QCOMPARE(c["input_5_on"].toObject(), (QJsonObject{{"p", "device_automation"},
                                                          {"automation_type", "trigger"},
                                                          {"topic", "k7/417/input/5"},
                                                          {"payload", "ON"},
                                                          {"type", "turned_on"},
                                                          {"subtype", "input_5"}}));
        QCOMPARE(c["motor_2"].toObject()["command_topic"].toString(),
                 QStringLiteral("k7/417/motor/2/set"));
        // What says the K7 failed, and what restarts it, stay available then.
        for (const char* shown : {"state", "restart"})
            QCOMPARE(c[shown].toObject()["availability"].toArray().size(), 1);
        QCOMPARE(EntityDiscoveryTopics("homeassistant", 417).size(), 20);
        QVERIFY(EntityDiscoveryTopics("homeassistant", 417)
                    .contains("homeassistant/select/k7_417/motor_2/config"));
    }

    void urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");

        QTest::newRow("plain, default port")
            << "mqtt://broker.plant" << true << "broker.plant" << 1883 << false;
        QTest::newRow("tls, default port")
            << "mqtts://broker.plant" << true << "broker.plant" << 8883 << true;
        QTest::newRow("port given")
            << "mqtt://127.0.0.1:18830" << true << "127.0.0.1" << 18830 << false;
        QTest::newRow("ipv6") << "mqtts://[::1]:8884/" << true << "::1" << 8884 << true;
        QTest::newRow("other scheme") << "http://broker" << false << "" << 0 << false;
        QTest::newRow("no host") << "mqtt://" << false << "" << 0 << false;
        QTest::newRow("a path") << "mqtt://broker/k7" << false << "" << 0 << false;
        QTest::newRow("password in the url")
            << "mqtt://u:secret@broker" << false << "" << 0 << false;
        QTest::newRow("bare host") << "broker" << false << "" << 0 << false;
    }

    void urls()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        MqttLinkSettings link;
        QString error;
        QCOMPARE(ParseMqttUrl(url, link, error), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            QVERIFY2(!error.contains("secret"), qPrintable(error));
            return;
        }
        QTEST(link.host, "host");
        QTEST(link.port, "port");
        QTEST(link.tls, "tls");
    }

    void plainToAnotherHostWarns_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("warned");
        QTest::newRow("localhost") << "mqtt://localhost" << false;
        QTest::newRow("127.0.0.1") << "mqtt://127.0.0.1:1884" << false;
        QTest::newRow("::1") << "mqtt://[::1]" << false;
        QTest::newRow("another address") << "mqtt://192.168.1.20" << true;
        QTest::newRow("a name") << "mqtt://broker.plant" << true;
        QTest::newRow("tls to a name") << "mqtts://broker.plant" << false;
    }

    void plainToAnotherHostWarns()
    {
        QFETCH(QString, url);
        MqttOptions options;
        options.url = url;
        MqttLinkSettings link;
        QString error, warning;
        QVERIFY2(LinkSettings(options, 417, link, error, warning), qPrintable(error));
        QTEST(!warning.isEmpty(), "warned");
        QCOMPARE(link.clientId, QStringLiteral("k7gateway-417"));
        QCOMPARE(link.willTopic, QStringLiteral("k7/417/status"));
        QCOMPARE(link.willPayload, QByteArray("offline"));
    }

    void passwordFile_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ok");
        QTest::newRow("owner only") << 0600 << true;
        QTest::newRow("group may read") << 0640 << true;
        QTest::newRow("others may read") << 0604 << false;
        QTest::newRow("others may write") << 0602 << false;
    }

    void passwordFile()
    {
        QFETCH(int, mode);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString path = dir.filePath("password");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("s3cret word\n");
        file.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) == 0);
        QByteArray secret;
        QString error;
        QCOMPARE(ReadSecretFile(path, secret, error), ok);
        if (ok)
            QCOMPARE(secret, QByteArray("s3cret word"));
        QVERIFY2(!error.contains("s3cret"), qPrintable(error));
    }

    void commandLineWinsOverTheConfigFile()
    {
        const ConfigText config{"k7gateway.conf",
                                "mqtt=mqtt://127.0.0.1:1999\nmqtt-prefix=plant\nhomeassistant\n"
                                "no-modbus=true\nmqtt-user=k7\n"
                                "mqtt-password-file=/etc/k7/password\n"};
        Options options;
        QCOMPARE(
            ReadOptions(&config, {"--mqtt-prefix", "hall", "--homeassistant-prefix=ha"}, options),
            QString());
        QCOMPARE(CheckMqttOptions(options.mqtt, options.web.enabled), QString());
        QCOMPARE(options.mqtt.url, QStringLiteral("mqtt://127.0.0.1:1999"));
        QCOMPARE(options.mqtt.bridge.prefix, QStringLiteral("hall"));
        QCOMPARE(options.mqtt.bridge.discoveryPrefix, QStringLiteral("ha"));
        QVERIFY(options.mqtt.bridge.discovery);
        QVERIFY(!options.mqtt.modbus);
        QCOMPARE(options.mqtt.user, QStringLiteral("k7"));
        QCOMPARE(options.mqtt.passwordFile, QStringLiteral("/etc/k7/password"));
    }

    void defaults()
    {
        Options options;
        QCOMPARE(ReadOptions(nullptr, {}, options), QString());
        QCOMPARE(CheckMqttOptions(options.mqtt, options.web.enabled), QString());
        QVERIFY(options.mqtt.url.isEmpty());
        QVERIFY(options.mqtt.modbus);
        QCOMPARE(options.mqtt.bridge.prefix, QStringLiteral("k7"));
        QVERIFY(!options.mqtt.bridge.discovery);
        QCOMPARE(options.mqtt.bridge.discoveryPrefix, QStringLiteral("homeassistant"));
    }

    // The web panel alone is something to serve.
    void webPanelAlone()
    {
        Options options;
        QCOMPARE(ReadOptions(nullptr, {"--no-modbus", "--http", ":8080"}, options), QString());
        QCOMPARE(CheckMqttOptions(options.mqtt, options.web.enabled), QString());
    }

    void badOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("why");
        QTest::newRow("no-modbus alone") << QStringList{"--no-modbus"} << "nothing to serve";
        QTest::newRow("wildcard prefix")
            << QStringList{"--mqtt", "mqtt://localhost", "--mqtt-prefix", "k7/+"}
            << "cannot start a topic";
        QTest::newRow("empty level")
            << QStringList{"--homeassistant-prefix", "ha//x"} << "cannot start a topic";
        QTest::newRow("cert without key")
            << QStringList{"--mqtt", "mqtts://localhost", "--mqtt-cert", "c.pem"} << "go together";
        QTest::newRow("user without password")
            << QStringList{"--mqtt", "mqtt://localhost", "--mqtt-user", "k7"} << "go together";
        QTest::newRow("a CA for a plain link")
            << QStringList{"--mqtt", "mqtt://localhost", "--mqtt-ca", "ca.pem"}
            << "need an mqtts://";
        QTest::newRow("bad url") << QStringList{"--mqtt", "tcp://localhost"} << "not mqtt://";
        QTest::newRow("a password on the command line")
            << QStringList{"--mqtt", "mqtt://k7:secret@localhost"} << "no user or password";
        QTest::newRow("a switch that is neither")
            << QStringList{"--homeassistant=maybe"} << "not true or false";
    }

    void badOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, why);
        Options options;
        QString error = ReadOptions(nullptr, args, options);
        if (error.isEmpty())
            error = CheckMqttOptions(options.mqtt, options.web.enabled);
        QVERIFY2(error.contains(why), qPrintable(error));
        QVERIFY2(!error.contains("secret"), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(MqttMessagesTest)
#include "tst_mqttmessages.moc"
