// k7gateway against Modbus clients no one here wrote, mbpoll and pymodbus,
// reading and writing every table on the simulated bus; rlbsim's state and
// call log witness what reached the K7, and what did not.
#include <QtTest>

#include "GatewayRun.h"

namespace {

// Outputs and motors written since the start state.
int WritesAfterStart(GatewayRun& run)
{
    // The start state accounts for one write of the outputs and one of the motors, hence the 2.
    // The result holds only while the log has not been cleared since the start; after a clear it
    // would be 2 too low.
    return static_cast<int>(run.BusLog(QStringLiteral("K7SetOutput")).size() +
                            run.BusLog(QStringLiteral("K7SetMotors")).size()) -
           2;
}

// Started on a bus prepared by `setup`, once the first poll has read the inputs.
bool StartPolled(GatewayRun& run, const QList<QStringList>& setup, const QStringList& args = {})
{
    // The order matters: Init makes the bus, the setup commands change it, and the gateway starts
    // last so that its first poll already reads the prepared inputs.
    if (!run.Init())
        return false;
    for (const QStringList& command : setup)
        if (run.Sim(command).exitCode != 0)
            return false;
    if (!run.Start(args))
        return false;
    QElapsedTimer clock;
    clock.start();
    // A logged K7GetInput is the sign that the gateway polls. The loop is bounded, so a gateway
    // that never polls makes the test fail instead of hang.
    while (run.BusLog(QStringLiteral("K7GetInput")).isEmpty())
        if (clock.elapsed() > GatewayRun::FinishMs())
            return false;
    return true;
}

} // namespace

// Apart from initTestCase, each test runs k7gateway as a process of its own on a simulated bus,
// talks to it through a Modbus client and then asks the bus, not the gateway, what arrived. A test
// ends with Stop, whose exit code 0 shows that the gateway also shut down as it should.
class TestClients : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mbpollTables_data();
    void mbpollTables();
    void pymodbus_data();
    void pymodbus();
    void failedStateAndRestart();
    void failedWrite();
    void pulse();
    void oneControllerPerK7();
};

// Without the clients every row would fail for a reason that is not the gateway's.
void TestClients::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("mbpoll")).isEmpty(),
             "mbpoll is missing; scripts/deps installs it");
    // The import is tried in the interpreter configured for the build, since another Python on the
    // same machine may have different packages.
    QProcess python;
    python.start(QStringLiteral(PYTHON3),
                 {QStringLiteral("-c"), QStringLiteral("import pymodbus.client")});
    QVERIFY(python.waitForFinished(GatewayRun::FinishMs()));
    QVERIFY2(python.exitCode() == 0,
             qPrintable("pymodbus cannot be imported; scripts/deps installs it:\n" +
                        QString::fromUtf8(python.readAllStandardError())));
}

// Each table written (where it can be) and read back with mbpoll, zero-based.
void TestClients::mbpollTables_data()
{
    QTest::addColumn<QList<QStringList>>("setup");
    QTest::addColumn<QStringList>("write"); // mbpoll options, then the values after a "--"
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QStringList>("expect");
    QTest::addColumn<QString>("busWhat");
    QTest::addColumn<int>("busValue");
    // A typed empty list: the cell must have the column's exact type, QList<QStringList>.
    const QList<QStringList> none;
    // The lowest bit comes first: 0xA5 is 1010 0101, read from bit 0 upwards as 1 0 1 0 0 1 0 1.
    QTest::newRow("discrete inputs")
        << QList<QStringList>{{"set-inputs", "417", "0xA5"}} << QStringList{}
        << QStringList{"-t", "1", "-r", "0", "-c", "8"}
        << QStringList{"1", "0", "1", "0", "0", "1", "0", "1"} << "inputs" << 0xA5;
    // A coil reads 1 for ON while the bus byte has a set bit for OFF. Coil 3 is address 2, so
    // writing 0 sets bit 2 and gives 0x04, and the other coils still read 1.
    QTest::newRow("coil 3 OFF") << none << QStringList{"-t", "0", "-r", "2", "--", "0"}
                                << QStringList{"-t", "0", "-r", "0", "-c", "8"}
                                << QStringList{"1", "1", "0", "1", "1", "1", "1", "1"} << "output"
                                << 0x04;
    // The zeros stand at addresses 0, 2, 4 and 6, so those bits are set: 0x55.
    QTest::newRow("coils 1-8") << none << QStringList{"-t", "0", "-r", "0", "--", "0", "1",
                                                      "0",  "1", "0",  "1", "0",  "1"}
                               << QStringList{"-t", "0", "-r", "0", "-c", "8"}
                               << QStringList{"0", "1", "0", "1", "0", "1", "0", "1"} << "output"
                               << 0x55;
    // The read starts one coil below the write, at address 5, to show that its neighbour stayed
    // ON. Addresses 6 and 7 OFF give 0x40 + 0x80 = 0xC0.
    QTest::newRow("coils 7-8") << none << QStringList{"-t", "0", "-r", "6", "--", "0", "0"}
                               << QStringList{"-t", "0", "-r", "5", "-c", "3"}
                               << QStringList{"1", "0", "0"} << "output" << 0xC0;
    // Motor 1 reverse, motor 2 forward: the byte k7ctl motors reverse forward writes.
    QTest::newRow("motors") << none << QStringList{"-t", "4", "-r", "0", "--", "2", "1"}
                            << QStringList{"-t", "4", "-r", "0", "-c", "4"}
                            << QStringList{"2", "1", "0", "0"} << "motors" << 0x6F;
    // Register 1 alone is written, so the low half of the byte holds just motor 2's bits, 0x0C,
    // and motor 1 has none set.
    QTest::newRow("motor 2 alone") << none << QStringList{"-t", "4", "-r", "1", "--", "2"}
                                   << QStringList{"-t", "4", "-r", "0", "-c", "2"}
                                   << QStringList{"0", "2"} << "motors" << 0x8C;
    // State 3 is accepted here and read back as 3, with both direction bits of motor 1 set (0x30).
    QTest::newRow("both lines high") << none << QStringList{"-t", "4", "-r", "0", "--", "3", "0"}
                                     << QStringList{"-t", "4", "-r", "0", "-c", "2"}
                                     << QStringList{"3", "0"} << "motors" << 0x3F;
    // The write turns coil 2 OFF, so that register 1, the output byte, reads 2 instead of its
    // start value. Register 0 is the input byte, 0x81 = 129, and the last five registers are the
    // factory values set beforehand.
    QTest::newRow("input registers")
        << QList<QStringList>{{"set-inputs", "417", "0x81"},
                              {"factory", "417", "version=261", "year=2025", "month=6", "day=7",
                               "config=9"}}
        << QStringList{"-t", "0", "-r", "1", "--", "0"}
        << QStringList{"-t", "3", "-r", "0", "-c", "14"}
        << QStringList{"129",     "2",  "0",   "0",    "0", "0", "417",
                       "ADDRESS", "96", "261", "2025", "6", "7", "9"}
        << "output" << 0x02;
}

void TestClients::mbpollTables()
{
    QFETCH(QList<QStringList>, setup);
    QFETCH(QStringList, write);
    QFETCH(QStringList, read);
    QFETCH(QStringList, expect);
    QFETCH(QString, busWhat);
    QFETCH(int, busValue);

    GatewayRun run;
    QVERIFY2(StartPolled(run, setup), qPrintable(run.Log()));
    if (!write.isEmpty()) {
        // The marker divides the row's list into the options before it and the values after it,
        // which Mbpoll takes as separate arguments.
        const qsizetype split = write.indexOf(QStringLiteral("--"));
        const ToolRun written = run.Mbpoll(write.mid(0, split), write.mid(split + 1));
        QVERIFY2(written.exitCode == 0, qPrintable(written.out.join('\n') + written.err));
    }
    const ToolRun got = run.Mbpoll(read);
    QVERIFY2(got.exitCode == 0, qPrintable(got.out.join('\n') + got.err));
    // The address is known only once the bus exists, so the placeholder is filled in from the bus
    // itself before the comparison.
    expect.replaceInStrings(QStringLiteral("ADDRESS"), QString::number(run.BusValue("address")));
    QCOMPARE(GatewayRun::MbpollValues(got), expect);
    // Reading back through the gateway would also succeed if it answered from memory, so the byte
    // on the bus is checked too.
    QCOMPARE(run.BusValue(busWhat), busValue);
    QCOMPARE(run.Stop(), 0);
}

// pymodbus requests in order, each answer, the bus afterwards, and how many
// outputs and motors were written: a refused request writes nothing.
void TestClients::pymodbus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("busWhat");
    QTest::addColumn<int>("busValue");
    QTest::addColumn<int>("writes");
    const QStringList none;
    // Coil 7 OFF sets 0x80, then coils 0 and 1 OFF and coil 2 ON add 0x03, giving 0x83. The three
    // coils reach the K7 as one write, which makes 2 in total.
    QTest::newRow("coil and coils")
        << none << QStringList{"write coil 7 0", "write coils 0 0,0,1", "read coils 0 8"}
        << QStringList{"ok", "ok", "ok 0 0 1 1 1 1 1 0"} << "output" << 0x83 << 2;
    // Stopping motor 1 clears its direction bit but not its low bits: the byte ends as 0x80 + 0x0F
    // = 0x8F, where motor 2 set alone gives 0x8C.
    QTest::newRow("motors, then one")
        << none << QStringList{"write registers 0 1,2", "write register 0 0", "read holding 0 4"}
        << QStringList{"ok", "ok", "ok 0 2 0 0"} << "motors" << 0x8F << 2;
    QTest::newRow("state registers")
        << none << QStringList{"read input 1 4"} << QStringList{"ok 0 0 0 0"} << "output" << 0 << 0;
    QTest::newRow("unit 0 and 255 mean this device")
        << none << QStringList{"read input 6 1 0", "read input 6 1 255", "read input 6 1 1"}
        << QStringList{"ok 417", "ok 417", "ok 417"} << "output" << 0 << 0;
    // The write to unit 7 is here to show that a foreign unit is turned away before anything
    // reaches the bus.
    QTest::newRow("another unit: 10")
        << none << QStringList{"read input 6 1 2", "write coil 0 0 7"}
        << QStringList{"exception 10", "exception 10"} << "output" << 0 << 0;
    // A configured unit replaces the default instead of adding to it, so unit 1 is no longer
    // served.
    QTest::newRow("--unit 5") << QStringList{"--unit", "5"}
                              << QStringList{"read input 6 1 5", "read input 6 1 1"}
                              << QStringList{"ok 417", "exception 10"} << "output" << 0 << 0;
    QTest::newRow("--unit 5,9") << QStringList{"--unit", "5,9"}
                                << QStringList{"read input 6 1 5", "read input 6 1 9",
                                               "read input 6 1 1", "write coil 0 0 7"}
                                << QStringList{"ok 417", "ok 417", "exception 10", "exception 10"}
                                << "output" << 0 << 0;
    // Coils and discrete inputs end at address 7, holding registers at 3 and input registers at
    // 13. A range that merely runs past the end is refused whole: reading 5 coils from 4 would
    // touch 8, and writing 3 registers from 2 would touch 4.
    QTest::newRow("outside the map: 2")
        << none
        << QStringList{"read discrete 8 1",  "read coils 4 5",         "read holding 3 2",
                       "read input 13 2",    "write coil 8 1",         "write coils 6 1,1,1",
                       "write register 4 1", "write registers 2 1,1,1"}
        << QStringList(8, "exception 2") << "output" << 0 << 0;
    // Registers 0 and 1 take motor states up to 3, register 2 an output from 1 to 8 to pulse, and
    // register 3 takes 1 to restart. One bad value, as in 1,4, refuses the good one next to it as
    // well.
    QTest::newRow("value out of range: 3")
        << none << QStringList{"write register 0 4", "write register 1 9", "write register 2 9",
                               "write register 2 0", "write register 3 2", "write registers 0 1,4"}
        << QStringList(6, "exception 3") << "motors" << 0 << 0;
    // Each value lies within its register's range, yet the request as a whole is refused. The
    // motors still read 0 0 and no write is logged, so the parts before the refused one were not
    // carried out first.
    QTest::newRow("a part refused leaves the rest undone")
        << none << QStringList{"write registers 0 1,2,3,1", "read holding 0 2"}
        << QStringList{"exception 3", "ok 0 0"} << "motors" << 0 << 0;
    // Reading still works in this mode; just the writes get exception 1, the restart register
    // included.
    QTest::newRow("read-only: 1") << QStringList{"--read-only"}
                                  << QStringList{"write coil 0 0",     "write coils 0 0,0",
                                                 "write register 0 1", "write registers 0 1,1",
                                                 "write register 3 1", "read discrete 0 2"}
                                  << QStringList{"exception 1", "exception 1", "exception 1",
                                                 "exception 1", "exception 1", "ok 0 0"}
                                  << "output" << 0 << 0;
}

void TestClients::pymodbus()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, answers);
    QFETCH(QString, busWhat);
    QFETCH(int, busValue);
    QFETCH(int, writes);

    GatewayRun run;
    QVERIFY2(StartPolled(run, {}, args), qPrintable(run.Log()));
    QCOMPARE(run.Client(requests), answers);
    QCOMPARE(run.BusValue(busWhat), busValue);
    // Compared as a number of calls, because a refused write that sent the present value again
    // would leave the bus byte unchanged.
    QCOMPARE(WritesAfterStart(run), writes);
    QCOMPARE(run.Stop(), 0);
}

// A failed poll: data refused with 4 and nothing written, the state registers
// still read, and a restart through register 3 serving again.
void TestClients::failedStateAndRestart()
{
    GatewayRun run;
    // Start outputs other than 0 make it visible later that the restart writes this state again
    // and not a default.
    QVERIFY2(StartPolled(run, {}, {"--start-outputs", "0xF0"}), qPrintable(run.Log()));
    QCOMPARE(run.Sim({"fail", "K7GetInput", "-5", "1"}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(run.Log().contains("K7 failed: K7GetInput failed with code -5"),
                             GatewayRun::FinishMs());
    // Cleared once the gateway has logged the failure, so whatever appears afterwards was called
    // in the failed state.
    QCOMPARE(run.Sim({"log", "--clear"}).exitCode, 0);
    // Registers 3 and 4 hold the failed flag and the last code, a negative one in 16-bit two's
    // complement: 65536 - 5 = 65531. Reading 4 registers from 0 is refused because that range
    // includes the inputs, which are not known now.
    QCOMPARE(
        run.Client({"read discrete 0 8", "read coils 0 1", "read holding 0 1", "read input 0 4",
                    "read input 3 2", "write coil 0 0", "write register 2 1"}),
        (QStringList{"exception 4", "exception 4", "exception 4", "exception 4", "ok 1 65531",
                     "exception 4", "exception 4"}));
    // Failed, the gateway called the driver not once: no poll, no write.
    QCOMPARE(run.BusLog(), QStringList());

    // 240 is 0xF0: outputs 5 to 8 are OFF, so the first four coils read 1 and the last four 0. The
    // reads follow directly, so the restart must be finished when its answer arrives.
    QCOMPARE(run.Client({"write register 3 1", "read input 1 4", "read coils 0 8"}),
             (QStringList{"ok", "ok 240 0 0 0", "ok 1 1 1 1 0 0 0 0"}));
    QCOMPARE(run.BusLog("InitializeRLB").size(), 1);
    QCOMPARE(run.BusValue("output"), 0xF0);
    // The log comes from another process and may arrive after the Modbus answer, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(run.Log().contains("restart"), GatewayRun::FinishMs());
    QCOMPARE(run.Stop(), 0);
}

void TestClients::failedWrite()
{
    GatewayRun run;
    QVERIFY2(StartPolled(run, {}), qPrintable(run.Log()));
    // Armed after the start, because writing the start state calls K7SetMotors too and would use
    // up the single failure.
    QCOMPARE(run.Sim({"fail", "K7SetMotors", "-9", "1"}).exitCode, 0);
    // The refused write itself is answered with 4. The code then reads as 65536 - 9 = 65527, and
    // the holding registers are refused like other data.
    QCOMPARE(run.Client({"write register 0 1", "read input 3 2", "read holding 0 1"}),
             (QStringList{"exception 4", "ok 1 65527", "exception 4"}));
    QCOMPARE(run.BusValue("motors"), 0);
    QCOMPARE(run.Stop(), 0);
}

// Register 2 pulses an output: inverted, and back about 300 ms later.
void TestClients::pulse()
{
    GatewayRun run;
    QVERIFY2(StartPolled(run, {}), qPrintable(run.Log()));
    QCOMPARE(run.Sim({"log", "--clear"}).exitCode, 0);
    // Registers 2 and 3 are commands and not stored values, so they read 0 even while the pulse
    // runs.
    QCOMPARE(run.Client({"write register 2 5", "read holding 2 2"}), (QStringList{"ok", "ok 0 0"}));
    QTRY_COMPARE_WITH_TIMEOUT(run.Sim({"log", "K7SetOutput", "--times"}).out.size(), 2,
                              GatewayRun::FinishMs());
    const QStringList writes = run.Sim({"log", "K7SetOutput", "--times"}).out;
    // Output 5 is bit 4: from all ON (0) the pulse writes 16 and the restore writes 0. The
    // trailing 0 of each line is the driver's result.
    QVERIFY2(writes[0].endsWith(", 16) = 0") && writes[1].endsWith(", 0) = 0"),
             qPrintable(writes.join('\n')));
    // With --times a log line begins with its time in milliseconds, so the first field of each
    // line gives the gap.
    const qint64 apart =
        writes[1].section(' ', 0, 0).toLongLong() - writes[0].section(' ', 0, 0).toLongLong();
    QVERIFY2(apart >= 290, qPrintable(writes.join('\n')));
    QCOMPARE(run.Stop(), 0);
}

// A second gateway on the same K7 is refused before it writes a thing, naming
// the first; once the first has ended, the K7 is free again.
void TestClients::oneControllerPerK7()
{
    GatewayRun first;
    QVERIFY2(StartPolled(first, {}), qPrintable(first.Log()));
    QCOMPARE(first.Client({"write coil 2 0"}), QStringList{"ok"});
    const int writes = WritesAfterStart(first);

    GatewayRun second;
    // Taking over the first gateway's environment instead of calling Init puts the second one on
    // the same bus; with a bus of its own the two would never meet.
    second.env() = first.env();
    QVERIFY(!second.Start());
    QCOMPARE(second.process().exitCode(), 5);
    // The PID must be that of the running holder, so that an operator can find the process to
    // stop.
    const QString holder =
        QStringLiteral("controlled by k7gateway (PID %1)").arg(first.process().processId());
    QVERIFY2(second.Log().contains(holder), qPrintable(second.Log()));
    QCOMPARE(WritesAfterStart(first), writes);
    QCOMPARE(first.BusValue("output"), 4);
    // The first gateway still answers after the refused start, and coil 3 is still OFF as it was
    // written.
    QCOMPARE(first.Client({"read coils 2 1"}), QStringList{"ok 0"});

    QCOMPARE(first.Stop(), 0);
    // Uses the same environment once more, so what allows this start is that the first gateway has
    // ended.
    GatewayRun third;
    third.env() = first.env();
    QVERIFY2(third.Start(), qPrintable(third.Log()));
    QCOMPARE(third.Stop(), 0);
}

QTEST_GUILESS_MAIN(TestClients)
#include "tst_clients.moc"
