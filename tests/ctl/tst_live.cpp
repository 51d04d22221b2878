// k7ctl over time: watch seeing edges and stopping on a signal, the pulse's
// two writes, and a shell session.
#include <QtTest>

#include <csignal>

#include "CtlBus.h"

namespace {

// The lines a running k7ctl has printed so far.
QStringList Lines(QProcess& p, QByteArray& seen)
{
    // Reading drains the process's buffer, so the bytes are gathered in seen. Pass the same seen
    // for one process on each call, or the lines read earlier are lost from the count.
    seen += p.readAllStandardOutput();
    QStringList lines = QString::fromUtf8(seen).split(QLatin1Char('\n'));
    // The text "a\nb" splits into "a" and "b", and "b" may still grow, so it is dropped. "a\n"
    // splits into "a" and an empty string, and only the empty one goes. With nothing read yet,
    // split still gives one empty string, so there is an element to remove and the result is an
    // empty list.
    lines.removeLast(); // the unfinished rest
    return lines;
}

// waitForFinished returns false for a process that has already ended, which an earlier wait may
// have noticed. Checking the state first makes that case count as success.
bool EndsWithin(QProcess& p, int ms)
{
    return p.state() == QProcess::NotRunning || p.waitForFinished(ms);
}

} // namespace

// Qt Test runs a slot named with _data first and then its partner once for each row. Each test
// builds its own CtlBus, so rows share no bus state and can run alone or in any order.
class TestK7ctlLive : public QObject {
    Q_OBJECT
private slots:
    void watchEdges_data();
    void watchEdges();
    void watchEnds_data();
    void watchEnds();
    void stopSignal_data();
    void stopSignal();
    void pulseWidth();
    void shell_data();
    void shell();
};

// Three edges made while watch runs, one line each, at rising times.
void TestK7ctlLive::watchEdges_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void TestK7ctlLive::watchEdges()
{
    QFETCH(bool, json);

    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QProcess watch;
    bus.Start(watch, json ? QStringList{"--json", "watch", "--interval", "20"}
                          : QStringList{"watch", "--interval", "20"});
    QByteArray seen;
    // The first line gives the starting state. Waiting for it makes sure watch has its baseline
    // before the inputs change; a change made sooner could be taken into that baseline and give no
    // edge line.
    QTRY_COMPARE_WITH_TIMEOUT(Lines(watch, seen).size(), 1, CtlBus::FinishMs);
    QCOMPARE(Lines(watch, seen).first(),
             json ? R"({"command":"watch","inputs":"00000000","inputs_raw":0,"time":0})"
                  : "0.000 inputs 00000000");

    // Each word is the whole input state, with input n at bit n-1, and each differs from the one
    // before in one bit. From 0 to 1 turns input 1 on, 1 to 5 adds bit 2 and so input 3, and 5 to
    // 4 clears bit 0, so input 1 goes off. A word that changed two bits would break the count of
    // one line per step.
    const struct {
        const char* word;
        const char* text;
        const char* json;
    } edges[] = {{"1", "input 1 on", R"("input":1,"state":"on")"},
                 {"5", "input 3 on", R"("input":3,"state":"on")"},
                 {"4", "input 1 off", R"("input":1,"state":"off")"}};
    double last = 0;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(bus.Sim({"set-inputs", "417", edges[i].word}).exitCode, 0);
        // The count is the starting line plus i + 1 edges, so 2 when i is 0. Waiting here before
        // the next word is set keeps two changes from merging into one poll.
        QTRY_COMPARE_WITH_TIMEOUT(Lines(watch, seen).size(), i + 2, CtlBus::FinishMs);
        const QString line = Lines(watch, seen).at(i + 1);
        double time = 0;
        if (json) {
            QVERIFY2(line.contains(QLatin1String(edges[i].json)), qPrintable(line));
            // A missing or non-numeric time reads as 0, which the check against last below then
            // rejects.
            time = QJsonDocument::fromJson(line.toUtf8()).object().value("time").toDouble();
        } else {
            QVERIFY2(line.endsWith(QLatin1String(edges[i].text)), qPrintable(line));
            QVERIFY2(QRegularExpression(R"(^\d+\.\d{3} input)").match(line).hasMatch(),
                     qPrintable(line));
            time = line.section(QLatin1Char(' '), 0, 0).toDouble();
        }
        // The comparison is strict and last starts at 0, so the first edge must be later than the
        // starting line and no two edges may carry the same time.
        QVERIFY2(time > last, qPrintable(line));
        last = time;
    }
    ::kill(static_cast<pid_t>(watch.processId()), SIGTERM);
    QVERIFY(EndsWithin(watch, CtlBus::FinishMs));
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.exitCode(), 0);
    QCOMPARE(Lines(watch, seen).size(), 4); // nothing while unchanged
    QCOMPARE(bus.Log().last(), QStringLiteral("CloseRLB() = 0"));
}

// watch ends by itself after --count change lines (even within one poll) or
// after --duration seconds, with status 0 and the bus closed.
void TestK7ctlLive::watchEnds_data()
{
    QTest::addColumn<QStringList>("args");
    // Counts edge lines only; the starting line comes on top of it.
    QTest::addColumn<int>("changeLines");

    // Setting the inputs to 255 raises eight edges together, and --count 3 must cut the list off
    // inside that one batch. The last line is then expected to be "input 3 on", which also fixes
    // the order as rising input number.
    QTest::newRow("--count 3 of eight edges at once")
        << QStringList{"watch", "--interval", "10", "--count", "3"} << 3;
    QTest::newRow("--duration 1 with nothing changing")
        << QStringList{"watch", "--duration", "1"} << 0;
}

void TestK7ctlLive::watchEnds()
{
    QFETCH(QStringList, args);
    QFETCH(int, changeLines);

    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    QProcess watch;
    bus.Start(watch, args);
    QByteArray seen;
    QTRY_COMPARE_WITH_TIMEOUT(Lines(watch, seen).size(), 1, CtlBus::FinishMs);
    if (changeLines > 0)
        QCOMPARE(bus.Sim({"set-inputs", "417", "255"}).exitCode, 0);
    QVERIFY(EndsWithin(watch, CtlBus::FinishMs));
    QCOMPARE(watch.exitCode(), 0);
    // Read after the process has ended, so that lines printed just before its exit are counted
    // too.
    const QStringList lines = Lines(watch, seen);
    QCOMPARE(lines.size(), 1 + changeLines);
    if (changeLines > 0)
        QVERIFY2(lines.last().endsWith(QStringLiteral("input %1 on").arg(changeLines)),
                 qPrintable(lines.last()));
    QCOMPARE(bus.Log().last(), QStringLiteral("CloseRLB() = 0"));
}

// SIGINT, SIGTERM and SIGHUP end watch and the shell with status 0, the bus
// closed; a pulse cut short fails with the signal's status.
void TestK7ctlLive::stopSignal_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<int>("status");

    QTest::newRow("watch, SIGINT") << QStringList{"watch"} << SIGINT << false << 0;
    QTest::newRow("shell waiting for input, SIGTERM")
        << QStringList{"shell"} << SIGTERM << false << 0;
    QTest::newRow("shell waiting for input, SIGHUP")
        << QStringList{"shell"} << SIGHUP << false << 0;
    // The expected status follows the shell convention of 128 plus the signal number: SIGTERM is
    // 15, so 143.
    QTest::newRow("pulse of a minute, SIGTERM")
        << QStringList{"pulse", "2", "--ms", "60000"} << SIGTERM << false << 128 + SIGTERM;
    QTest::newRow("watch with the driver in its host, SIGTERM")
        << QStringList{"watch"} << SIGTERM << true << 0;
    QTest::newRow("watch with the driver in its host, SIGHUP")
        << QStringList{"watch"} << SIGHUP << true << 0;
}

void TestK7ctlLive::stopSignal()
{
    QFETCH(QStringList, args);
    QFETCH(int, signal);
    QFETCH(bool, hosted);
    QFETCH(int, status);

    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    // A process takes its environment when it starts, so this has to come before bus.Start.
    if (hosted)
        bus.env().insert(QStringLiteral("RLB_DRIVER_HOST"), QStringLiteral(RLBHOST_PROGRAM));
    QProcess ctl;
    bus.Start(ctl, args);
    // Once the first write or read is logged, k7ctl is waiting.
    QTRY_VERIFY_WITH_TIMEOUT(bus.Log().size() > 4, CtlBus::FinishMs);
    ::kill(static_cast<pid_t>(ctl.processId()), signal);
    QVERIFY(EndsWithin(ctl, CtlBus::FinishMs));
    // A process killed by the signal itself would show as CrashExit, so this tells a handled stop
    // from a plain death, even where the status is 128 plus the signal.
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ctl.exitCode(), status);
    const QStringList log = bus.Log();
    QCOMPARE(log.last(), QStringLiteral("CloseRLB() = 0"));
    // The log ends with the pulse's write, the write that restores the output, and the close.
    // Output 2 is bit 1, so the pulse writes 2 and the restore writes 0; mid picks the two entries
    // before the close.
    if (args.first() == "pulse") // stopped early, the output is put back before closing
        QCOMPARE(log.mid(log.size() - 3, 2),
                 (QStringList{"K7SetOutput(2, 2) = 0", "K7SetOutput(2, 0) = 0"}));
}

// The two writes of a pulse, as the bus log timed them.
void TestK7ctlLive::pulseWidth()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    const CtlRun run = bus.Ctl({"pulse", "3"});
    QCOMPARE(run.exitCode, 0);
    // With --times each entry begins with its time and a space, which is why the checks below use
    // endsWith and the subtraction takes the first field.
    const QStringList writes = bus.Log({"K7SetOutput", "--times"});
    QCOMPARE(writes.size(), 2);
    QVERIFY(writes[0].endsWith(" K7SetOutput(2, 4) = 0"));
    QVERIFY(writes[1].endsWith(" K7SetOutput(2, 0) = 0"));
    const qint64 apart =
        writes[1].section(' ', 0, 0).toLongLong() - writes[0].section(' ', 0, 0).toLongLong();
    // No --ms was given, so this bounds the command's default width. The upper limit is looser
    // because a busy machine can delay the second write.
    QVERIFY2(apart >= 250 && apart <= 600, qPrintable(QString::number(apart)));
}

void TestK7ctlLive::shell_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("writes");

    // A set bit in the written value means off, and the printed digits start with output 1. Output
    // 3 off writes 4 and shows 11011111; output 5 off then writes 4 + 16 = 20 and shows 11010111,
    // so output 3 is kept. The pulse of output 1 flips it and back, writing 17 and then 16. The
    // blank line and the comment get no answer, refused commands add no write, and the last
    // command is served although no newline follows it.
    QTest::newRow("outputs and motors keep the others")
        << QStringList{"shell"}
        << QByteArray("output 3 off\nmotor 1 reverse\n\n# a comment\noutput 5 off\n"
                      "motor 2 forward\noutput 3 on\nmotor 1 off\nbogus\nwatch\n"
                      "address 5\nbaud 9600\npulse 1 --ms 1\noutputs 11111110\nmotors off off")
        << QStringList{"ok outputs 11111111 motors off off",
                       "ok 11011111",
                       "ok reverse off",
                       "ok 11010111",
                       "ok reverse forward",
                       "ok 11110111",
                       "ok off forward",
                       R"(error: unknown command "bogus" (see k7ctl --help))",
                       R"(error: unknown command "watch" in the shell (see k7ctl --help))",
                       "error: NEW: address 5 is already in use by a device on the bus "
                       "(see k7ctl address --help)",
                       "error: SetBaudRate failed with code 6: line noise",
                       "ok 01110111 11110111",
                       "ok 11111110",
                       "ok off off"}
        << QStringList{
               "K7SetMotors(2, 0) = 0",  "K7SetOutput(2, 0) = 0",   "K7SetOutput(2, 4) = 0",
               "K7SetMotors(2, 35) = 0", "K7SetOutput(2, 20) = 0",  "K7SetMotors(2, 111) = 0",
               "K7SetOutput(2, 16) = 0", "K7SetMotors(2, 79) = 0",  "K7SetOutput(2, 17) = 0",
               "K7SetOutput(2, 16) = 0", "K7SetOutput(2, 128) = 0", "K7SetMotors(2, 15) = 0"};
    // Refused lines are answered as JSON objects and the shell goes on. The expected strings use
    // the delimiter j because their text contains a closing parenthesis followed by a quote, which
    // would end a plain raw string early.
    QTest::newRow("json")
        << QStringList{"--json", "shell"}
        << QByteArray("output 8 off\nfrob\n--version\noutput 9 on\n")
        << QStringList{R"({"command":"shell","motors":["off","off"],"motors_raw":0,"ok":true,)"
                       R"("outputs":"11111111","outputs_raw":0})",
                       R"({"command":"output","ok":true,"outputs":"11111110","outputs_raw":128})",
                       R"j({"error":"unknown command \"frob\" (see k7ctl --help)","ok":false,"status":2})j",
                       R"j({"error":"Unknown option 'version'. (see k7ctl --help)","ok":false,"status":2})j",
                       R"j({"error":"N: 9 is out of range (1 to 8) (see k7ctl output --help)","ok":false,"status":2})j"}
        << QStringList{"K7SetMotors(2, 0) = 0", "K7SetOutput(2, 0) = 0", "K7SetOutput(2, 128) = 0"};
}

void TestK7ctlLive::shell()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, out);
    QFETCH(QStringList, writes);

    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    // The failure and its text are set before the shell starts, so that "baud 9600" in the first
    // row meets code 6. The json row sends no baud command and is not affected.
    QCOMPARE(bus.Sim({"fail", "SetBaudRate", "6"}).exitCode, 0);
    QCOMPARE(bus.Sim({"error-text", "line noise"}).exitCode, 0);
    const CtlRun run = bus.Ctl(args, input);
    QVERIFY2(run.finished, qPrintable(run.err));
    // Refusals inside the shell belong to its answers on standard output, so standard error stays
    // empty and the exit status is 0 even when commands failed.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, out);
    QStringList written;
    for (const QString& call : bus.Log())
        if (call.startsWith("K7Set"))
            written << call;
    // Comparing the whole ordered list also shows that nothing beyond the expected writes reached
    // the bus, including from the refused commands.
    QCOMPARE(written, writes);
    QCOMPARE(bus.Log().last(), QStringLiteral("CloseRLB() = 0"));
}

QTEST_GUILESS_MAIN(TestK7ctlLive)
#include "tst_live.moc"
