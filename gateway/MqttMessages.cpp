/*
 * Translates in both directions between a K7 snapshot and MQTT: state and discovery become topics
 * with payloads, and a received command topic becomes a checked MqttCommand or a reason for
 * refusing it. Nothing here sends, subscribes or keeps state, so results follow from the arguments
 * alone, and MqttBridge decides when to publish. The topic strings are written out separately for
 * state messages, command parsing and discovery, so a topic or payload word changed in one must be
 * changed in the others. Inputs, outputs and motors are numbered from 1 in topics and from 0 in
 * the snapshot's bits.
 */
#include "MqttMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "FactoryRecord.h"
#include "MotorBits.h"
#include "Shown.h"

namespace gateway {

namespace {

// Bounds the accepted command numbers as well as the loops that publish and announce outputs, so
// what is offered and what is obeyed stay in step.
constexpr int Outputs = 8;
constexpr int Motors = 2;

// Indexed by the motor state index; the last, both lines high, is never
// written by the gateway but can be read back from the byte.
const char* const MotorWords[] = {"off", "forward", "reverse", "both"};

// The same two words are announced in the discovery record, and OutputCommand accepts only these,
// in capitals.
QByteArray OnOff(bool on)
{
    return on ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
}

QByteArray Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A number 1..last written as plain digits, nothing else.
std::optional<int> Index(const QString& text, int last)
{
    // toInt also accepts a sign, leading zeros and surrounding spaces; writing the number back and
    // comparing rejects those. "3" passes, while "03" gives 3, which is written "3" and differs,
    // so it is refused. Each output thus has exactly one command topic.
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || text != QString::number(n) || n < 1 || n > last)
        return std::nullopt;
    return n;
}

// Lets a parser set the reason and return no command in one statement, so an empty result leaves
// here with its reason filled in for the error line.
std::optional<MqttCommand> Refuse(QString& why, const QString& text)
{
    why = text;
    return std::nullopt;
}

std::optional<MqttCommand> OutputCommand(const QString& number, const QString& verb,
                                         const QByteArray& payload, QString& why)
{
    // The number is checked before the verb and payload, so a wrong output is the fault reported
    // even when the payload is wrong too.
    const std::optional<int> n = Index(number, Outputs);
    if (!n)
        return Refuse(
            why, QStringLiteral("there is no output %1 (1 to %2)").arg(Shown(number)).arg(Outputs));
    // A pulse is named by its topic alone: its payload is not looked at, and the value 0 is a
    // filler that MqttBridge does not pass on.
    if (verb == QLatin1String("pulse"))
        return MqttCommand{MqttCommand::PulseOutput, *n, 0};
    if (payload != "ON" && payload != "OFF")
        return Refuse(why, QStringLiteral("an output is set ON or OFF"));
    // The value is the logical state, 1 for ON. It is not the raw output bit, which StateMessages
    // reads the other way round.
    return MqttCommand{MqttCommand::SetOutput, *n, payload == "ON" ? 1 : 0};
}

std::optional<MqttCommand> MotorCommand(const QString& number, const QString& verb,
                                        const QByteArray& payload, QString& why)
{
    const std::optional<int> n = Index(number, Motors);
    if (!n)
        return Refuse(why, QStringLiteral("there is no motor %1 (1 or 2)").arg(Shown(number)));
    // The subscription for pulses matches motor topics too, so "motor/1/pulse" can arrive and is
    // answered with a reason of its own.
    if (verb != QLatin1String("set"))
        return Refuse(why, QStringLiteral("a motor is only set"));
    // The loop index serves both as the state sent to the device and as the position in
    // MotorWords, so the two orders must agree. It stops at reverse, which keeps "both" from being
    // accepted as a command.
    for (int state = k7::rules::MotorOff; state <= k7::rules::MotorReverse; ++state) {
        if (payload == MotorWords[state])
            return MqttCommand{MqttCommand::SetMotor, *n, state};
    }
    return Refuse(why, QStringLiteral("a motor is set off, forward or reverse"));
}

// The kinds of component and their objects, as earlier versions named one
// record each.
struct EntityKind {
    // The kind is the topic level after the discovery prefix; the object is a pattern whose %1
    // takes the numbers 1 to count.
    const char* kind;
    const char* object;
    int count;
};
// Expands to 8 + 8 + 2 = 18 topics in EntityDiscoveryTopics. These names belong to records a
// broker may still hold, so renaming a current component is no reason to change them.
const EntityKind EntityKinds[] = {{"binary_sensor", "input_%1", 8},
                                  {"switch", "output_%1", Outputs},
                                  {"select", "motor_%1", Motors}};

// Takes the fields by value and adds the keys common to all entities, replacing any of the same
// name. The serial goes into unique_id so that two K7s do not collide: serial 1234 with object
// input_3 gives "k7_1234_input_3".
QJsonObject Component(const Snapshot& s, const char* platform, const QString& object,
                      const QString& name, QJsonObject fields)
{
    fields.insert(QStringLiteral("p"), QLatin1String(platform));
    fields.insert(QStringLiteral("name"), name);
    fields.insert(QStringLiteral("unique_id"),
                  QStringLiteral("k7_%1_%2").arg(s.serial).arg(object));
    return fields;
}

// Builds one entry for an availability list: a topic and the two payloads that mean available and
// not available.
QJsonObject Availability(const QString& topic, const char* available, const char* not_)
{
    return {{QStringLiteral("topic"), topic},
            {QStringLiteral("payload_available"), QLatin1String(available)},
            {QStringLiteral("payload_not_available"), QLatin1String(not_)}};
}

// Adds three components for each input, a sensor and two edge triggers, all listening on the one
// topic StateMessages publishes for it.
void AddInputs(QJsonObject& c, const QString& base, const Snapshot& s)
{
    const QJsonObject onOff{{QStringLiteral("payload_on"), QStringLiteral("ON")},
                            {QStringLiteral("payload_off"), QStringLiteral("OFF")}};
    for (int n = 1; n <= 8; ++n) {
        const QString topic = base + QStringLiteral("/input/%1").arg(n);
        QJsonObject fields = onOff;
        fields.insert(QStringLiteral("state_topic"), topic);
        c.insert(QStringLiteral("input_%1").arg(n),
                 Component(s, "binary_sensor", QStringLiteral("input_%1").arg(n),
                           QStringLiteral("Input %1").arg(n), fields));
        // Each edge as a trigger, for automations that act on the change itself.
        for (const char* edge : {"on", "off"}) {
            // The edge goes into the key, as input_1_on and input_1_off, because a repeated key
            // would replace the earlier component. Its capitals form is the payload matched, so it
            // has to equal what OnOff writes.
            const QString object = QStringLiteral("input_%1_%2").arg(n).arg(QLatin1String(edge));
            c.insert(
                object,
                QJsonObject{
                    {QStringLiteral("p"), QStringLiteral("device_automation")},
                    {QStringLiteral("automation_type"), QStringLiteral("trigger")},
                    {QStringLiteral("topic"), topic},
                    {QStringLiteral("payload"), QLatin1String(edge).toString().toUpper()},
                    {QStringLiteral("type"), QStringLiteral("turned_%1").arg(QLatin1String(edge))},
                    {QStringLiteral("subtype"), QStringLiteral("input_%1").arg(n)}});
        }
    }
}

// The command topics built here have to be ones CommandFilters subscribes to and ParseCommand
// understands. Motor options leave out "both", which MotorCommand would refuse.
void AddOutputsAndMotors(QJsonObject& c, const QString& base, const Snapshot& s)
{
    for (int n = 1; n <= Outputs; ++n) {
        const QString topic = base + QStringLiteral("/output/%1").arg(n);
        c.insert(QStringLiteral("output_%1").arg(n),
                 Component(s, "switch", QStringLiteral("output_%1").arg(n),
                           QStringLiteral("Output %1").arg(n),
                           {{QStringLiteral("state_topic"), topic},
                            {QStringLiteral("command_topic"), topic + QStringLiteral("/set")},
                            {QStringLiteral("payload_on"), QStringLiteral("ON")},
                            {QStringLiteral("payload_off"), QStringLiteral("OFF")}}));
        // A pulse has no state topic, since its effect shows on the output's own. The press
        // payload is not empty, though OutputCommand would take any.
        c.insert(QStringLiteral("pulse_%1").arg(n),
                 Component(s, "button", QStringLiteral("pulse_%1").arg(n),
                           QStringLiteral("Pulse output %1").arg(n),
                           {{QStringLiteral("command_topic"), topic + QStringLiteral("/pulse")},
                            {QStringLiteral("payload_press"), QStringLiteral("pulse")}}));
    }
    for (int n = 1; n <= Motors; ++n) {
        const QString topic = base + QStringLiteral("/motor/%1").arg(n);
        c.insert(QStringLiteral("motor_%1").arg(n),
                 Component(s, "select", QStringLiteral("motor_%1").arg(n),
                           QStringLiteral("Motor %1").arg(n),
                           {{QStringLiteral("state_topic"), topic},
                            {QStringLiteral("command_topic"), topic + QStringLiteral("/set")},
                            {QStringLiteral("options"),
                             QJsonArray{QStringLiteral("off"), QStringLiteral("forward"),
                                        QStringLiteral("reverse")}}}));
    }
}

} // namespace

// Root of this device's state and command topics: prefix "k7" and serial 1234 give "k7/1234",
// without a trailing slash, so callers add their own.
QString TopicBase(const QString& prefix, int32_t serial)
{
    return prefix + QLatin1Char('/') + QString::number(serial);
}

QByteArray InputsText(uint8_t inputs)
{
    // Input 1, the lowest bit, comes first, the reverse of how a binary number is written: 0x05
    // has inputs 1 and 3 on and gives "10100000".
    QByteArray text(8, '0');
    for (int n = 0; n < 8; ++n) {
        if ((inputs >> n) & 1)
            text[n] = '1';
    }
    return text;
}

QByteArray InfoJson(const Snapshot& s)
{
    return Compact({{QStringLiteral("serial"), s.serial},
                    {QStringLiteral("version"), s.record.version},
                    {QStringLiteral("address"), s.address},
                    {QStringLiteral("month"), s.record.month},
                    {QStringLiteral("day"), s.record.day},
                    {QStringLiteral("year"), s.record.year},
                    {QStringLiteral("config"), s.record.config},
                    {QStringLiteral("baud"), s.baud}});
}

// Gives the complete state each time, 21 messages or 12 while the inputs are unknown;
// MqttBridge::Show drops those whose payload has not changed. Anything that varied on every call,
// such as a time, would defeat that comparison.
QList<MqttMessage> StateMessages(const QString& base, const Snapshot& s)
{
    QList<MqttMessage> messages{
        {base + QStringLiteral("/info"), InfoJson(s)},
        {base + QStringLiteral("/state"),
         s.failed ? QByteArrayLiteral("failed") : QByteArrayLiteral("working")},
    };
    // Nothing about inputs that no poll has read.
    if (s.inputsKnown) {
        // The same byte goes out twice, whole on one topic and bit by bit on eight, so a
        // subscriber can take all inputs in one message or follow just one.
        messages.append({base + QStringLiteral("/inputs"), InputsText(s.inputs)});
        for (int n = 1; n <= 8; ++n)
            messages.append(
                {base + QStringLiteral("/input/%1").arg(n), OnOff((s.inputs >> (n - 1)) & 1)});
    }
    // Output bit clear is ON, as the panel shows it.
    for (int n = 1; n <= Outputs; ++n)
        messages.append(
            {base + QStringLiteral("/output/%1").arg(n), OnOff(!((s.outputs >> (n - 1)) & 1))});
    // The decoder takes the motor from 0, hence n - 1, and its result indexes MotorWords, so it
    // must stay within 0 to 3.
    for (int n = 1; n <= Motors; ++n)
        messages.append({base + QStringLiteral("/motor/%1").arg(n),
                         MotorWords[k7::rules::DecodeMotorState(s.motors, n - 1)]});
    return messages;
}

// Each + stands for exactly one level, so these filters match "output/3/set" but not the state
// topic "output/3", and the gateway's own state does not come back as commands. They also match
// topics with no meaning, such as "lamp/1/set", which ParseCommand refuses.
QStringList CommandFilters(const QString& base)
{
    return {base + QStringLiteral("/+/+/set"), base + QStringLiteral("/+/+/pulse"),
            base + QStringLiteral("/restart")};
}

std::optional<MqttCommand> ParseCommand(const QString& base, const QString& topic,
                                        const QByteArray& payload, QString& why)
{
    if (!topic.startsWith(base + QLatin1Char('/')))
        return Refuse(why, QStringLiteral("not a topic of this K7"));
    // Skips the base and its slash: with base "k7/1234", the topic "k7/1234/output/3/set" splits
    // into output, 3 and set. Empty levels are kept, so "output//set" still has three parts and
    // fails on its empty number.
    const QStringList parts = topic.mid(base.size() + 1).split(QLatin1Char('/'));
    // Restart must be the whole remaining path, and its payload is not examined; MqttBridge drops
    // empty and retained ones beforehand.
    if (parts == QStringList{QStringLiteral("restart")})
        return MqttCommand{MqttCommand::Restart, 0, 0};
    if (parts.size() == 3 && parts[0] == QLatin1String("output") &&
        (parts[2] == QLatin1String("set") || parts[2] == QLatin1String("pulse")))
        return OutputCommand(parts[1], parts[2], payload, why);
    if (parts.size() == 3 && parts[0] == QLatin1String("motor"))
        return MotorCommand(parts[1], parts[2], payload, why);
    return Refuse(why, QStringLiteral("no such command"));
}

QString RefusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::Failed:
        return QStringLiteral("the K7 is in the failed state (restart it)");
    case Refusal::OutOfRange:
        return QStringLiteral("out of range");
    case Refusal::ReadOnly:
        return QStringLiteral("the gateway is read-only");
    case Refusal::Working:
        return QStringLiteral("the K7 is working; a restart is for after a failure");
    }
    // Reached only by a value outside the cases above, so that a refusal still carries some text.
    return QStringLiteral("refused");
}

QByteArray ErrorLine(const QString& topic, const QByteArray& payload, const QString& why)
{
    // One line whatever the payload holds, and never a long one.
    QByteArray shown = payload.left(40);
    // Replacing bytes one for one keeps the length, which the size comparison below relies on to
    // tell whether the payload was cut. The unsigned cast matters where char is signed: bytes of
    // 0x80 and up would be negative, count as below 0x20 and turn accented letters into question
    // marks.
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    if (payload.size() > shown.size())
        shown += "...";
    return Shown(topic).toUtf8() + " \"" + shown + "\" refused: " + why.toUtf8();
}

// MqttBridge compares incoming topics with this one to spare its own record from clearing, so the
// record must be published under exactly this name, for example
// "homeassistant/device/k7_1234/config".
QString DeviceDiscoveryTopic(const QString& discoveryPrefix, int32_t serial)
{
    return QStringLiteral("%1/device/k7_%2/config").arg(discoveryPrefix).arg(serial);
}

// Describes the whole device in one record, with its entities keyed by object name. The caller has
// to publish it retained for a platform that starts later to find it.
MqttMessage DeviceDiscovery(const QString& discoveryPrefix, const QString& base, const Snapshot& s,
                            const QString& gatewayVersion)
{
    QJsonObject components;
    AddInputs(components, base, s);
    AddOutputsAndMotors(components, base, s);
    // The state stays available while the K7 is failed: it is what says so.
    QJsonObject state =
        Component(s, "binary_sensor", QStringLiteral("state"), QStringLiteral("Failed"),
                  {{QStringLiteral("state_topic"), base + QStringLiteral("/state")},
                   {QStringLiteral("device_class"), QStringLiteral("problem")},
                   {QStringLiteral("payload_on"), QStringLiteral("failed")},
                   {QStringLiteral("payload_off"), QStringLiteral("working")}});
    // Must be set before the object goes into components, because insert stores a copy and later
    // changes would not reach it.
    state.insert(QStringLiteral("availability"),
                 QJsonArray{Availability(base + QStringLiteral("/status"), "online", "offline")});
    components.insert(QStringLiteral("state"), state);
    QJsonObject restart =
        Component(s, "button", QStringLiteral("restart"), QStringLiteral("Restart"),
                  {{QStringLiteral("command_topic"), base + QStringLiteral("/restart")},
                   {QStringLiteral("payload_press"), QStringLiteral("restart")}});
    // The button needs the same exception as the state: a restart is refused while the K7 works,
    // so hiding it on failure would hide it just when it is of use.
    restart.insert(QStringLiteral("availability"), state.value(QStringLiteral("availability")));
    components.insert(QStringLiteral("restart"), restart);
    // Mode "all" requires both availability topics to agree: "online" from the gateway together
    // with "failed" from the K7 makes the ordinary entities unavailable. The device's sw_version
    // is the K7's own, the one under "o" the gateway's.
    const QJsonObject record{
        {QStringLiteral("device"),
         QJsonObject{
             {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("k7_%1").arg(s.serial)}},
             {QStringLiteral("name"), QStringLiteral("K7 %1").arg(s.serial)},
             {QStringLiteral("manufacturer"), QStringLiteral("RLB Devices Example Co.")},
             {QStringLiteral("model"), QStringLiteral("K7")},
             {QStringLiteral("serial_number"), QString::number(s.serial)},
             {QStringLiteral("sw_version"),
              QString::fromStdString(k7::rules::VersionText(s.record.version))}}},
        {QStringLiteral("o"), QJsonObject{{QStringLiteral("name"), QStringLiteral("k7gateway")},
                                          {QStringLiteral("sw_version"), gatewayVersion},
                                          {QStringLiteral("support_url"),
                                           QStringLiteral("https://example.org/k7sample/")}}},
        // Unavailable while the gateway is gone or the K7 is failed.
        {QStringLiteral("availability"),
         QJsonArray{Availability(base + QStringLiteral("/status"), "online", "offline"),
                    Availability(base + QStringLiteral("/state"), "working", "failed")}},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("qos"), 1},
        {QStringLiteral("components"), components}};
    return {DeviceDiscoveryTopic(discoveryPrefix, s.serial), Compact(record)};
}

// Lists the topics of the one-record-per-entity scheme, 20 in all with the state and restart added
// at the end. Pulse buttons and edge triggers have no topic in this list.
QStringList EntityDiscoveryTopics(const QString& discoveryPrefix, int32_t serial)
{
    QStringList topics;
    const auto add = [&](const char* kind, const QString& object) {
        topics << QStringLiteral("%1/%2/k7_%3/%4/config")
                      .arg(discoveryPrefix, QLatin1String(kind))
                      .arg(serial)
                      .arg(object);
    };
    for (const EntityKind& kind : EntityKinds)
        for (int n = 1; n <= kind.count; ++n)
            add(kind.kind, QString::fromLatin1(kind.object).arg(n));
    add("binary_sensor", QStringLiteral("state"));
    add("button", QStringLiteral("restart"));
    return topics;
}

// Two filters are needed because the depths differ: an entity record has a level between the
// serial and "config", which the device record lacks. The serial is spelled out in both, so
// records of other K7s on the same broker are not matched and cannot be cleared through them.
QStringList DiscoveryFilters(const QString& discoveryPrefix, int32_t serial)
{
    return {QStringLiteral("%1/+/k7_%2/+/config").arg(discoveryPrefix).arg(serial),
            DeviceDiscoveryTopic(discoveryPrefix, serial)};
}

} // namespace gateway
