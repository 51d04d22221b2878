/*
 * Turns the K7's state and its line changes into the JSON the pages read, and the pages' JSON into
 * commands. EdgesBetween compares two snapshots, and LineHistory keeps such edges together with
 * the line states they start from, so a page can replay the lines from that start. Old edges are
 * not just dropped: each is first applied to the start state, which keeps state and edges in step.
 * In the other direction ParseCommand finds the kind of a command, and TakeFields checks the
 * fields that kind needs before anything is carried out.
 */
#include "WebProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "MotorBits.h"

namespace gateway {

namespace {

// The index of a word is the motor state: Motors uses it to write the word and TakeFields to read
// it, so the order matters to both.
const char* const MotorWords[] = {"off", "forward", "reverse", "both"};

QJsonValue Text(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Line 1 first, '1' for on.
QString InputBits(uint8_t inputs)
{
    QString bits;
    for (int n = 1; n <= 8; ++n)
        bits += InputOn(inputs, n) ? QLatin1Char('1') : QLatin1Char('0');
    return bits;
}

QString OutputBits(uint8_t outputs)
{
    QString bits;
    for (int n = 1; n <= 8; ++n)
        bits += OutputOn(outputs, n) ? QLatin1Char('1') : QLatin1Char('0');
    return bits;
}

QJsonArray Motors(uint8_t motors)
{
    QJsonArray words;
    // Motors count from 0 here, while a command names them from 1.
    for (int motor = 0; motor < 2; ++motor)
        words.append(QLatin1String(MotorWords[k7::rules::DecodeMotorState(motors, motor)]));
    return words;
}

// The fields the snapshot and the state share.
void StateFields(QJsonObject& o, const WebState& state)
{
    const Snapshot& s = state.snapshot;
    o.insert(QStringLiteral("found"), s.found);
    o.insert(QStringLiteral("failed"), s.failed);
    // The panel fills in a general text even when nothing is wrong, so the text goes out only
    // while the K7 is failed.
    o.insert(QStringLiteral("failure"), s.failed ? Text(state.failure) : QJsonValue());
    o.insert(QStringLiteral("restartAllowed"), state.restartAllowed);
    o.insert(QStringLiteral("inputs"),
             s.inputsKnown ? QJsonValue(InputBits(s.inputs)) : QJsonValue());
    o.insert(QStringLiteral("outputs"), OutputBits(s.outputs));
    o.insert(QStringLiteral("motors"), Motors(s.motors));
}

QByteArray Compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Moves a start state past one edge. Outputs are raw, a set bit meaning off: "out3" going on gives
// n = 3 and bit 4, and turns 0xFF into 0xFB. Inputs are the other way round, a set bit meaning on.
void Apply(const Edge& edge, std::optional<std::uint8_t>& inputs, std::uint8_t& outputs)
{
    const bool input = edge.line.startsWith(QLatin1String("in"));
    // The number follows "in" or "out", hence 2 or 3 characters to skip.
    const int n = edge.line.mid(input ? 2 : 3).toInt();
    const auto bit = static_cast<std::uint8_t>(1u << (n - 1));
    if (input) {
        // Unknown inputs begin as all off. EdgesBetween gives an edge for all eight lines when
        // inputs become known, so the edges after this one fill in the rest.
        const std::uint8_t was = inputs.value_or(0);
        inputs = static_cast<std::uint8_t>(edge.on ? was | bit : was & ~bit);
    } else {
        outputs = static_cast<std::uint8_t>(edge.on ? outputs & ~bit : outputs | bit);
    }
}

// An integer from a JSON number, or nothing for anything else.
std::optional<int> Whole(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range is checked before the cast, since casting a double that does not fit an int is
    // undefined. 3.0 passes as 3, while 3.5 and 2e6 give nothing.
    if (d != std::floor(d) || d < -1e6 || d > 1e6)
        return std::nullopt;
    return static_cast<int>(d);
}

// Leaves `into` alone on a refusal and sets the error; a missing key, a string or a fraction is
// refused like a number out of range.
bool TakeNumber(const QJsonObject& o, const char* key, int low, int high, int& into, QString& error)
{
    const std::optional<int> n = Whole(o.value(QLatin1String(key)));
    if (!n || *n < low || *n > high) {
        error = QStringLiteral("\"%1\" must be a whole number from %2 to %3.")
                    .arg(QLatin1String(key))
                    .arg(low)
                    .arg(high);
        return false;
    }
    into = *n;
    return true;
}

bool TakeFields(const QJsonObject& o, WebCommand& c, QString& error)
{
    switch (c.kind) {
    case WebCommand::Output:
        // Only a JSON true or false will do: toBool() alone would take a missing or misspelt "on"
        // for false and switch the output off.
        if (!o.value(QLatin1String("on")).isBool()) {
            error = QStringLiteral("\"on\" must be true or false.");
            return false;
        }
        c.on = o.value(QLatin1String("on")).toBool();
        return TakeNumber(o, "line", 1, 8, c.line, error);
    case WebCommand::Pulse:
        return TakeNumber(o, "line", 1, 8, c.line, error);
    case WebCommand::Motor: {
        if (!TakeNumber(o, "motor", 1, 2, c.motor, error))
            return false;
        // A missing state, or one that is not a string, becomes an empty text here and matches no
        // word.
        const QString word = o.value(QLatin1String("state")).toString();
        for (int state = 0; state < 4; ++state)
            if (word == QLatin1String(MotorWords[state])) {
                c.state = state;
                return true;
            }
        error = QStringLiteral("\"state\" must be off, forward or reverse.");
        return false;
    }
    case WebCommand::Snapshot:
    case WebCommand::Restart:
        return true;
    }
    return true;
}

} // namespace

// Inputs unknown in `now` give no edges, even if they were known before. All edges of one call
// carry the same time, and callers must pass the snapshots in order, since each edge holds the
// state in `now`.
std::vector<Edge> EdgesBetween(const Snapshot& before, const Snapshot& now, std::int64_t ms)
{
    std::vector<Edge> edges;
    if (now.inputsKnown)
        for (int n = 1; n <= 8; ++n)
            if (!before.inputsKnown || InputOn(before.inputs, n) != InputOn(now.inputs, n))
                edges.push_back({ms, QStringLiteral("in%1").arg(n), InputOn(now.inputs, n)});
    for (int n = 1; n <= 8; ++n)
        if (OutputOn(before.outputs, n) != OutputOn(now.outputs, n))
            edges.push_back({ms, QStringLiteral("out%1").arg(n), OutputOn(now.outputs, n)});
    return edges;
}

// Begins the history anew: the lines as they are now, no edges, and nothing known before `ms`.
void LineHistory::Start(const Snapshot& now, std::int64_t ms)
{
    fromMs_ = ms;
    inputs_ = now.inputsKnown ? std::optional<std::uint8_t>(now.inputs) : std::nullopt;
    outputs_ = now.outputs;
    edges_.clear();
}

void LineHistory::Add(const std::vector<Edge>& edges)
{
    edges_.insert(edges_.end(), edges.begin(), edges.end());
    // With 9602 edges the two oldest go into the start state, and the window then begins at the
    // time of the second. Removing them without Apply would make a replay end in the wrong state.
    while (edges_.size() > MaxEdges) {
        Apply(edges_.front(), inputs_, outputs_);
        fromMs_ = std::max(fromMs_, edges_.front().ms);
        edges_.pop_front();
    }
}

void LineHistory::Forget(std::int64_t beforeMs)
{
    // Needs the edges in order of time, as it stops at the first one that is young enough. An edge
    // exactly at beforeMs stays in the window.
    while (!edges_.empty() && edges_.front().ms < beforeMs) {
        Apply(edges_.front(), inputs_, outputs_);
        edges_.pop_front();
    }
    // Never moves back: for a history started at 5000, Since(40000) asks for -20000 and the window
    // still starts at 5000. Since(75000) moves it to 15000.
    fromMs_ = std::max(fromMs_, beforeMs);
}

LineHistory::Window LineHistory::Since(std::int64_t ms)
{
    Forget(ms - KeptMs);
    return {fromMs_, inputs_, outputs_, {edges_.begin(), edges_.end()}};
}

QByteArray SnapshotFields(const WebState& state, const LineHistory::Window& history)
{
    QJsonObject o{{QStringLiteral("serial"), static_cast<qint64>(state.snapshot.serial)}};
    StateFields(o, state);
    QJsonArray edges;
    // Each edge has its own time here, as the window spans many changes; 1 is on, 0 is off.
    for (const Edge& e : history.edges)
        edges.append(QJsonArray{static_cast<qint64>(e.ms), e.line, e.on ? 1 : 0});
    o.insert(QStringLiteral("history"),
             QJsonObject{{QStringLiteral("from_ms"), static_cast<qint64>(history.fromMs)},
                         {QStringLiteral("inputs"),
                          history.inputs ? QJsonValue(InputBits(*history.inputs)) : QJsonValue()},
                         {QStringLiteral("outputs"), OutputBits(history.outputs)},
                         {QStringLiteral("edges"), edges}});
    return Compact(o);
}

// Puts what differs from page to page in front of the shared fields without parsing them again.
// {"a":1} and {"b":2} become {"a":1,"b":2}; this needs `fields` to be a compact object with at
// least one member, as SnapshotFields makes it.
QByteArray SnapshotMessage(std::uint64_t seq, const WebClient& who, std::int64_t nowMs,
                           const QByteArray& fields)
{
    QByteArray head = Compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("snapshot")},
                                          {QStringLiteral("seq"), static_cast<qint64>(seq)},
                                          {QStringLiteral("role"), QLatin1String(who.role)},
                                          {QStringLiteral("name"), Text(who.name)},
                                          {QStringLiteral("now_ms"), static_cast<qint64>(nowMs)}});
    // Two objects' members in one: the first without its '}', the second without its '{'.
    head.chop(1);
    return head + ',' + fields.mid(1);
}

QByteArray StateMessage(std::uint64_t seq, std::int64_t ms, const WebState& state,
                        const std::vector<Edge>& edges)
{
    QJsonObject o{{QStringLiteral("type"), QStringLiteral("state")},
                  {QStringLiteral("seq"), static_cast<qint64>(seq)},
                  {QStringLiteral("t_ms"), static_cast<qint64>(ms)}};
    StateFields(o, state);
    QJsonArray list;
    // No time per edge: they all happened at the message's t_ms.
    for (const Edge& e : edges)
        list.append(QJsonArray{e.line, e.on ? 1 : 0});
    o.insert(QStringLiteral("edges"), list);
    return Compact(o);
}

QByteArray ResultMessage(const QJsonValue& id, const QString& error)
{
    // The id goes back as the page sent it, whatever its JSON type, so that the page can match the
    // answer to its command. An absent id becomes null, so the member is there in any case.
    QJsonObject o{{QStringLiteral("type"), QStringLiteral("result")},
                  {QStringLiteral("id"), id.isUndefined() ? QJsonValue() : id},
                  {QStringLiteral("ok"), error.isEmpty()}};
    if (!error.isEmpty())
        o.insert(QStringLiteral("error"), error);
    return Compact(o);
}

// On NotJson the command is left untouched; on the other results it has been reset first, so no
// field of an earlier command remains. The error is set whenever the result is not Command.
Parsed ParseCommand(const std::string& text, WebCommand& command, QString& error)
{
    QJsonParseError problem{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &problem);
    if (problem.error != QJsonParseError::NoError) {
        error = QStringLiteral("Not JSON.");
        return Parsed::NotJson;
    }
    command = {};
    if (!doc.isObject()) {
        error = QStringLiteral("A command is a JSON object.");
        return Parsed::Refused;
    }
    const QJsonObject o = doc.object();
    // Taken before the type is judged, so that a refusal can carry the id too.
    command.id = o.value(QLatin1String("id"));
    // A type that is missing or not a string becomes empty and ends as unknown.
    const QString type = o.value(QLatin1String("type")).toString();
    static const std::pair<const char*, WebCommand::Kind> kinds[] = {
        {"snapshot", WebCommand::Snapshot}, {"output", WebCommand::Output},
        {"motor", WebCommand::Motor},       {"pulse", WebCommand::Pulse},
        {"restart", WebCommand::Restart},
    };
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&type](const auto& k) {
        return type == QLatin1String(k.first);
    });
    if (kind == std::end(kinds)) {
        error = QStringLiteral("Unknown type.");
        return Parsed::Refused;
    }
    command.kind = kind->second;
    return TakeFields(o, command, error) ? Parsed::Command : Parsed::Refused;
}

// An empty text means the command was accepted, and ResultMessage turns that into ok. The kind
// matters only for Failed, where a restart that did not help needs other words than a command that
// must wait for one.
QString WebRefusalText(Refusal refusal, WebCommand::Kind kind)
{
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::Failed:
        return kind == WebCommand::Restart
                   ? QStringLiteral("The restart failed; the K7 is still in the failed state.")
                   : QStringLiteral("The K7 is in the failed state; restart it.");
    case Refusal::OutOfRange:
        return QStringLiteral("No such output, motor or state.");
    case Refusal::ReadOnly:
        return QStringLiteral("The gateway is read-only.");
    case Refusal::Working:
        return QStringLiteral("The K7 is working; a restart is for after a failure.");
    }
    return QStringLiteral("Refused.");
}

} // namespace gateway
