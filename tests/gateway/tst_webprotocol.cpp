// The web panel's messages on their own: which edges a change makes, and the
// minute of history as it slides, where a fault would only show after a
// minute of a running gateway.
#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>

#include "WebProtocol.h"

using namespace gateway;

// Lets QTest carry a Snapshot in a data column. The macro specialises a Qt template, so it stands
// outside any namespace and ahead of the first addColumn<Snapshot>.
Q_DECLARE_METATYPE(gateway::Snapshot)

namespace {

// The two bytes read in opposite senses: a set bit in inputs is a line that is on, a set bit in
// outputs is one that is off. So 0xFF for outputs means all eight are off.
Snapshot State(bool inputsKnown, uint8_t inputs, uint8_t outputs)
{
    Snapshot s;
    s.found = true;
    s.inputsKnown = inputsKnown;
    s.inputs = inputs;
    s.outputs = outputs;
    return s;
}

// Flattens each edge to line@ms=state, such as in1@9=1, so that one QCOMPARE covers names, times,
// states and order together.
QStringList Named(const std::vector<Edge>& edges)
{
    QStringList names;
    for (const Edge& e : edges)
        names << QStringLiteral("%1@%2=%3").arg(e.line).arg(e.ms).arg(e.on ? 1 : 0);
    return names;
}

} // namespace

// QTest runs each private slot as a case and feeds edges and commandsTaken once per row of their
// _data slots. Each history case builds its own LineHistory, so no case depends on another.
class TestWebProtocol : public QObject {
    Q_OBJECT
private slots:
    void edges_data();
    void edges();
    void historySlides();
    void historyOfUnknownInputs();
    void historyBounded();
    void commandsTaken_data();
    void commandsTaken();
};

void TestWebProtocol::edges_data()
{
    QTest::addColumn<Snapshot>("before");
    QTest::addColumn<Snapshot>("now");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("inputs 1 and 3 on")
        << State(true, 0, 0xFF) << State(true, 5, 0xFF) << QStringList{"in1@9=1", "in3@9=1"};
    // A clear bit drives an output: clearing bit 2 switches output 3 ON.
    QTest::newRow("output 3 ON") << State(true, 0, 0xFF) << State(true, 0, 0xFB)
                                 << QStringList{"out3@9=1"};
    // Both bytes change at once, which also fixes the order: input edges come ahead of output
    // edges.
    QTest::newRow("output 8 OFF, input 8 off")
        << State(true, 0x80, 0x00) << State(true, 0x00, 0x80) << QStringList{"in8@9=0", "out8@9=0"};
    // With no earlier inputs to compare, each line gets an edge, even those that are off; 2 sets
    // bit 1 alone, so only in2 is on.
    QTest::newRow("inputs known at last: every line")
        << State(false, 0, 0xFF) << State(true, 2, 0xFF)
        << QStringList{"in1@9=0", "in2@9=1", "in3@9=0", "in4@9=0",
                       "in5@9=0", "in6@9=0", "in7@9=0", "in8@9=0"};
    QTest::newRow("inputs unknown again: no edge")
        << State(true, 3, 0xFF) << State(false, 0, 0xFF) << QStringList{};
    QTest::newRow("nothing of the lines changed")
        << State(true, 3, 0x0F) << State(true, 3, 0x0F) << QStringList{};
}

void TestWebProtocol::edges()
{
    QFETCH(Snapshot, before);
    QFETCH(Snapshot, now);
    QFETCH(QStringList, expected);
    QCOMPARE(Named(EdgesBetween(before, now, 9)), expected);
}

// What drops out of the minute is folded into the state at its start.
void TestWebProtocol::historySlides()
{
    LineHistory history;
    history.Start(State(true, 0x00, 0xFF), 1000);
    history.Add(EdgesBetween(State(true, 0, 0xFF), State(true, 1, 0xFF), 2000));
    // 0xFF to 0xFD clears bit 1, so output 2 goes on.
    history.Add(EdgesBetween(State(true, 1, 0xFF), State(true, 1, 0xFD), 30000));
    history.Add(EdgesBetween(State(true, 1, 0xFD), State(true, 0, 0xFD), 70000));

    LineHistory::Window w = history.Since(50000);
    QCOMPARE(w.fromMs, 1000); // less than a minute since the start
    QCOMPARE(w.inputs, std::optional<uint8_t>(0));
    QCOMPARE(w.outputs, uint8_t(0xFF));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(Named(w.edges), (QStringList{"in1@2000=1", "out2@30000=1", "in1@70000=0"}));

    // The window now starts at 75000 - 60000 = 15000. The edge at 2000 lies before that, so in1 is
    // already on in the starting inputs.
    w = history.Since(75000);
    QCOMPARE(w.fromMs, 15000);
    QCOMPARE(w.inputs, std::optional<uint8_t>(1));
    QCOMPARE(w.outputs, uint8_t(0xFF));
    QCOMPARE(Named(w.edges), (QStringList{"out2@30000=1", "in1@70000=0"}));

    // From 40000 on, the output edge of 30000 is folded in too, giving 0xFD.
    w = history.Since(100000);
    QCOMPARE(w.fromMs, 40000);
    QCOMPARE(w.outputs, uint8_t(0xFD));
    QCOMPARE(Named(w.edges), QStringList{"in1@70000=0"});

    w = history.Since(200000);
    QCOMPARE(w.fromMs, 140000);
    QCOMPARE(w.inputs, std::optional<uint8_t>(0));
    QVERIFY(w.edges.empty());
}

void TestWebProtocol::historyOfUnknownInputs()
{
    LineHistory history;
    history.Start(State(false, 0, 0xFF), 0);
    history.Add(EdgesBetween(State(false, 0, 0xFF), State(true, 0x81, 0xFF), 100));
    LineHistory::Window w = history.Since(1000);
    // The window still reaches back to 0, when the inputs were unknown; the eight edges at 100 are
    // what make them known.
    QCOMPARE(w.inputs, std::nullopt);
    QCOMPARE(w.edges.size(), size_t(8));
    // The window starts at 1000, past those edges, and folding all eight yields a complete byte.
    w = history.Since(61000);
    QCOMPARE(w.inputs, std::optional<uint8_t>(0x81));
}

// A line flipping on every poll for a minute keeps the history bounded, and
// what it drops is still folded into the start.
void TestWebProtocol::historyBounded()
{
    LineHistory history;
    history.Start(State(true, 0, 0xFF), 0);
    uint8_t inputs = 0;
    // Each step flips eight lines, 160000 edges within 20 seconds, so age alone would drop none of
    // them.
    for (int i = 1; i <= 20000; ++i) {
        const uint8_t next = inputs ^ 0xFF;
        history.Add(EdgesBetween(State(true, inputs, 0xFF), State(true, next, 0xFF), i));
        inputs = next;
    }
    const LineHistory::Window w = history.Since(20000);
    QVERIFY(w.edges.size() <= 16 * 600);
    std::optional<uint8_t> replayed = w.inputs;
    for (const Edge& e : w.edges) {
        // Skips the "in" prefix: in3 gives 3, hence bit 2, value 4.
        const uint8_t bit = uint8_t(1u << (e.line.mid(2).toInt() - 1));
        replayed = uint8_t(e.on ? *replayed | bit : *replayed & ~bit);
    }
    // Replaying the kept edges over the starting inputs must end at the last state set, whatever
    // was dropped.
    QCOMPARE(replayed, std::optional<uint8_t>(inputs));
    QVERIFY(w.fromMs <= w.edges.front().ms);
}

void TestWebProtocol::commandsTaken_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number"); // the line, or the motor
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("on");
    QTest::newRow("output") << QByteArray(R"({"type":"output","id":1,"line":3,"on":true})")
                            << int(WebCommand::Output) << 3 << 0 << true;
    QTest::newRow("output off, line as 8.0")
        << QByteArray(R"({"type":"output","id":"a","line":8.0,"on":false})")
        << int(WebCommand::Output) << 8 << 0 << false;
    QTest::newRow("motor reverse")
        << QByteArray(R"({"type":"motor","id":2,"motor":2,"state":"reverse"})")
        << int(WebCommand::Motor) << 2 << 2 << false;
    QTest::newRow("pulse") << QByteArray(R"({"type":"pulse","id":3,"line":5})")
                           << int(WebCommand::Pulse) << 5 << 0 << false;
    QTest::newRow("restart, no id")
        << QByteArray(R"({"type":"restart"})") << int(WebCommand::Restart) << 0 << 0 << false;
}

void TestWebProtocol::commandsTaken()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    QFETCH(int, number);
    QFETCH(int, state);
    QFETCH(bool, on);
    WebCommand c;
    QString error;
    QCOMPARE(ParseCommand(text.toStdString(), c, error), Parsed::Command);
    QCOMPARE(int(c.kind), kind);
    // Motor rows hold their number in c.motor, the others in c.line; restart names neither and
    // expects 0.
    QCOMPARE(kind == WebCommand::Motor ? c.motor : c.line, number);
    QCOMPARE(c.state, state);
    QCOMPARE(c.on, on);
    // The id comes back as it was sent, null when there was none.
    const QJsonObject result = QJsonDocument::fromJson(ResultMessage(c.id)).object();
    // A missing key reads as undefined, which differs from null in Qt, so the restart row is
    // compared with a null QJsonValue.
    QCOMPARE(result.value(QLatin1String("id")),
             QJsonDocument::fromJson(text).object().value(QLatin1String("id")).isUndefined()
                 ? QJsonValue()
                 : QJsonDocument::fromJson(text).object().value(QLatin1String("id")));
}

QTEST_GUILESS_MAIN(TestWebProtocol)
#include "tst_webprotocol.moc"
