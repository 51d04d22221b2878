// Each k7ctl command: what it prints (text and JSON), the driver calls it
// makes, how it finds its K7, and its exit status on every way out.
#include <QtTest>

#include "CtlBus.h"
#include "K7Version.h"

namespace {

// The last call expected of a run that opened the bus, whether the command then succeeded or
// failed.
const QString Close = QStringLiteral("CloseRLB() = 0");

// The calls of opening a bus of `devices` devices.
QStringList Opening(int devices)
{
    // Reading the table takes one GetDeviceInfo per device, so Opening(2) is four lines and
    // Opening(0), the empty bus, just the first two.
    QStringList calls{QStringLiteral("InitializeRLB(0, 1) = 0"),
                      QStringLiteral("GetNumberOfDevices() = %1").arg(devices)};
    for (int i = 0; i < devices; ++i)
        calls << QStringLiteral("GetDeviceInfo(%1) = 0").arg(i);
    return calls;
}

// The calls of finding the K7 at `index`, `address` once the table is read:
// its factory record and the first read of its inputs.
QStringList Found(int index = 0, int address = 2)
{
    // The factory record is asked for by position in the table, the inputs by bus address:
    // Found(3, 4) expects GetAllDeviceInfo(3) and then K7GetInput(4).
    return {QStringLiteral("GetAllDeviceInfo(%1) = 0").arg(index),
            QStringLiteral("K7GetInput(%1) = 0").arg(address)};
}

} // namespace

// Qt Test runs a slot once per row of its _data partner. A row here stands for whole k7ctl
// processes: the test builds a CtlBus of its own, prepares the simulated devices with rlbsim, runs
// k7ctl and compares output, exit status and driver log with what the row expects. No bus outlives
// the call that made it, so rows do not depend on each other or on their order.
class TestK7ctlCommands : public QObject {
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void discovery_data();
    void discovery();
    void failures_data();
    void failures();
    void refusedBeforeTheBus_data();
    void refusedBeforeTheBus();
    void missingDriver();
    void injectedFailureNamedOnce();
    void jsonErrors_data();
    void jsonErrors();
    void oneOutputOneMotor_data();
    void oneOutputOneMotor();
    void secondControllerRefused();
};

// Every row runs on the static bus (K7 417 at address 2, then a P3; inputs
// change only when set) after the rlbsim command in `setup`.
void TestK7ctlCommands::commands_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("out");
    // Holds just what lies between opening and closing the bus; commands() puts Opening(2) in
    // front and Close behind.
    QTest::addColumn<QStringList>("calls");

    const QStringList none;
    // The command prints the table that opening has already read and picks no K7, so it adds no
    // calls of its own. The columns are index, model, serial and address.
    QTest::newRow("list") << none << QStringList{"list"} << QStringList{"0 K7 417 2", "1 P3 1001 5"}
                          << none;
    // One object per device, each on its own line. The comparison is by text, so the alphabetical
    // order of the keys matters.
    QTest::newRow("list json")
        << none << QStringList{"--json", "list"}
        << QStringList{R"({"address":2,"command":"list","index":0,"model":"K7","serial":417,"type":1})",
                       R"({"address":5,"command":"list","index":1,"model":"P3","serial":1001,"type":2})"}
        << none;
    // Input 1 is bit 0 and is printed first: 5 is bits 0 and 2, so characters 1 and 3 are 1.
    // Inputs are not inverted, unlike the outputs below.
    QTest::newRow("inputs 5") << QStringList{"set-inputs", "417", "5"} << QStringList{"inputs"}
                              << QStringList{"10100000"} << Found();
    // 128 is bit 7 alone and so the last character. The row also shows that --json is accepted
    // after the command as well as before it.
    QTest::newRow("inputs json")
        << QStringList{"set-inputs", "417", "128"} << QStringList{"inputs", "--json"}
        << QStringList{R"({"command":"inputs","inputs":"00000001","inputs_raw":128})"} << Found();
    // The driver's output byte has a 1 for OFF, the reverse of the printed text. The third
    // character is 0, so bit 2 is set and 4 is written.
    QTest::newRow("outputs: output 3 off")
        << none << QStringList{"outputs", "11011111"} << QStringList{"11011111"}
        << Found() + QStringList{"K7SetOutput(2, 4) = 0"};
    QTest::newRow("outputs on") << none << QStringList{"outputs", "on"} << QStringList{"11111111"}
                                << Found() + QStringList{"K7SetOutput(2, 0) = 0"};
    // outputs_raw is the byte sent to the driver, which is why all OFF shows 255 beside the text
    // 00000000.
    QTest::newRow("outputs off json")
        << none << QStringList{"--json", "outputs", "off"}
        << QStringList{R"({"command":"outputs","outputs":"00000000","outputs_raw":255})"}
        << Found() + QStringList{"K7SetOutput(2, 255) = 0"};
    // A number counts as the characters do: bit 0 is output 1, a 1 bit ON.
    QTest::newRow("outputs 0xFF: all ON")
        << none << QStringList{"outputs", "0xFF"} << QStringList{"11111111"}
        << Found() + QStringList{"K7SetOutput(2, 0) = 0"};
    // 251 is 1111 1011 with bit 2 clear, so output 3 is OFF; the byte written is the complement,
    // 255 - 251 = 4.
    QTest::newRow("outputs 251 as 11011111")
        << none << QStringList{"outputs", "251"} << QStringList{"11011111"}
        << Found() + QStringList{"K7SetOutput(2, 4) = 0"};
    // The hex prefix is taken with a capital X too. Bit 0 alone is ON, so the driver gets 255 - 1
    // = 254.
    QTest::newRow("outputs 0x01: output 1 alone ON")
        << none << QStringList{"outputs", "0X01"} << QStringList{"10000000"}
        << Found() + QStringList{"K7SetOutput(2, 254) = 0"};
    // A lone 0 is read as a number, since it takes eight characters to make a pattern.
    QTest::newRow("outputs 0: all OFF")
        << none << QStringList{"outputs", "0"} << QStringList{"00000000"}
        << Found() + QStringList{"K7SetOutput(2, 255) = 0"};
    // Without --state the pulse starts from all ON, so output 3 goes OFF (4) and back ON (0). Both
    // states are printed on one line in the order written.
    QTest::newRow("pulse 3") << none << QStringList{"pulse", "3", "--ms", "1"}
                             << QStringList{"11011111 11111111"}
                             << Found() +
                                    QStringList{"K7SetOutput(2, 4) = 0", "K7SetOutput(2, 0) = 0"};
    // A pulse inverts the output rather than forcing it OFF: from all OFF, 255, output 8 turns ON
    // by clearing bit 7, giving 127, then returns to 255. The two raw strings join into a single
    // line of output.
    QTest::newRow("pulse 8 from all off, json")
        << none << QStringList{"--json", "pulse", "8", "--state", "off", "--ms", "0x1"}
        << QStringList{R"({"command":"pulse","outputs":["00000001","00000000"],)"
                       R"("outputs_raw":[127,255]})"}
        << Found() + QStringList{"K7SetOutput(2, 127) = 0", "K7SetOutput(2, 255) = 0"};
    // 0x0F turns outputs 1 to 4 ON, which is 240 for the driver. The pulse sets bit 0, giving 241,
    // and then restores 240.
    QTest::newRow("pulse 1 from a number state")
        << none << QStringList{"pulse", "1", "--state", "0x0F", "--ms", "1"}
        << QStringList{"01110000 11110000"}
        << Found() + QStringList{"K7SetOutput(2, 241) = 0", "K7SetOutput(2, 240) = 0"};
    // The motor byte has its low four bits set, motor 1 in bits 4-5 and motor 2 in bits 6-7, with
    // off as 0, forward 1, reverse 2 and both 3. Reverse and off thus give 15 + 2 * 16 + 0 * 64 =
    // 47.
    QTest::newRow("motors reverse off")
        << none << QStringList{"motors", "reverse", "off"} << QStringList{"reverse off"}
        << Found() + QStringList{"K7SetMotors(2, 47) = 0"};
    // Words in any case, and the numbers 0-3 for the same states.
    QTest::newRow("motors REVERSE as 2, Off as 0")
        << none << QStringList{"motors", "REVERSE", "0"} << QStringList{"reverse off"}
        << Found() + QStringList{"K7SetMotors(2, 47) = 0"};
    // Both is 3 and forward is 1, so the byte is 15 + 3 * 16 + 1 * 64 = 127. The states are
    // printed in lower case however they were typed.
    QTest::newRow("motors both, Forward")
        << none << QStringList{"motors", "both", "Forward"} << QStringList{"both forward"}
        << Found() + QStringList{"K7SetMotors(2, 127) = 0"};
    QTest::newRow("outputs ON") << none << QStringList{"outputs", "ON"} << QStringList{"11111111"}
                                << Found() + QStringList{"K7SetOutput(2, 0) = 0"};
    // The byte is 15 + 1 * 16 + 2 * 64 = 159. The array gives motor 1 first, and motors_raw is the
    // byte as sent.
    QTest::newRow("motors forward reverse json")
        << none << QStringList{"--json", "motors", "forward", "reverse"}
        << QStringList{R"({"command":"motors","motors":["forward","reverse"],"motors_raw":159})"}
        << Found() + QStringList{"K7SetMotors(2, 159) = 0"};
    // The call names the K7 by its serial number, 417, and not by the address it is leaving.
    QTest::newRow("address 7") << none << QStringList{"address", "7"} << QStringList{"7"}
                               << Found() + QStringList{"SetDeviceAddress(417, 7) = 0"};
    // Hex is accepted as input but the result is printed in decimal; 14 is the highest address
    // allowed.
    QTest::newRow("address 0xE json") << none << QStringList{"--json", "address", "0xE"}
                                      << QStringList{R"({"address":14,"command":"address"})"}
                                      << Found() + QStringList{"SetDeviceAddress(417, 14) = 0"};
    // SetBaudRate names no device, yet the K7 is looked up and read first, so the Found() calls
    // are expected here too. The same goes for ResetRLB below.
    QTest::newRow("baud 115200") << none << QStringList{"baud", "115200"} << QStringList{"115200"}
                                 << Found() + QStringList{"SetBaudRate(115200) = 0"};
    QTest::newRow("baud json") << none << QStringList{"--json", "baud", "9600"}
                               << QStringList{R"({"baud":9600,"command":"baud"})"}
                               << Found() + QStringList{"SetBaudRate(9600) = 0"};
    QTest::newRow("reset prints nothing")
        << none << QStringList{"reset"} << QStringList{} << Found() + QStringList{"ResetRLB() = 0"};
    QTest::newRow("reset json") << none << QStringList{"--json", "reset"}
                                << QStringList{R"({"command":"reset"})"}
                                << Found() + QStringList{"ResetRLB() = 0"};
    // 456 is 0x1C8, high byte 1 and low byte 200, hence 1.200. Configuration 5 has high byte 0 and
    // a low byte padded to two digits, hence 0.05. Month 13 of 2023 rolls over to January 2024.
    QTest::newRow("info") << QStringList{"factory", "417",       "version=456", "month=13",
                                         "day=1",   "year=2023", "config=5"}
                          << QStringList{"info"}
                          << QStringList{"K7",
                                         "",
                                         "SN: 417",
                                         "Address: 2",
                                         "",
                                         "Manufactured on",
                                         "Monday, Jan 1 2024",
                                         "",
                                         "Version: 1.200",
                                         "Configuration: 0.05"}
                          << Found();
    // 261 is 0x105 and prints as 1.05, and 256 is 0x100 and prints as 1.00. The year 24 is shown
    // as 2024 in the lines, while year, versionRaw and configRaw keep the stored numbers.
    QTest::newRow("info json")
        << QStringList{"factory", "417",     "version=261", "month=3",
                       "day=14",  "year=24", "config=256"}
        << QStringList{"--json", "info"}
        << QStringList{R"({"address":2,"command":"info","config":"1.00","configRaw":256,"day":14,)"
                       R"("lines":["K7","","SN: 417",)"
                       R"("Address: 2","","Manufactured on","Thursday, Mar 14 2024","","Version: 1.05",)"
                       R"("Configuration: 1.00"],"month":3,"serial":417,"version":"1.05",)"
                       R"("versionRaw":261,"year":24})"}
        << Found();
    // The text is asked for right after opening and no K7 is looked up, so Found() is absent.
    QTest::newRow("last-error") << QStringList{"error-text", "bus on fire"}
                                << QStringList{"last-error"} << QStringList{"bus on fire"}
                                << QStringList{"GetLastErrorText() = 0"};
    // The quotes in the driver's text have to come out escaped, or the line would not be valid
    // JSON.
    QTest::newRow("last-error json")
        << QStringList{"error-text", "a \"quoted\" text"} << QStringList{"--json", "last-error"}
        << QStringList{R"({"command":"last-error","text":"a \"quoted\" text"})"}
        << QStringList{"GetLastErrorText() = 0"};
}

void TestK7ctlCommands::commands()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, args);
    QFETCH(QStringList, out);
    QFETCH(QStringList, calls);

    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    if (!setup.isEmpty()) {
        QCOMPARE(bus.Sim(setup).exitCode, 0);
        // Whatever the setup may have logged is dropped, so the log compared below holds k7ctl's
        // calls alone.
        QCOMPARE(bus.Sim({"log", "--clear"}).exitCode, 0);
    }
    const CtlRun run = bus.Ctl(args);
    QVERIFY2(run.finished, qPrintable(run.err));
    // Standard error is compared before the exit status, so a failing row reports k7ctl's message
    // and not just a number.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, out);
    // Comparing the complete log catches an extra, missing or reordered call as well as a wrong
    // argument.
    QCOMPARE(bus.Log(), Opening(2) + calls + QStringList{Close});
}

void TestK7ctlCommands::discovery_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QStringList>("calls");

    const QString ok;
    QTest::newRow("one K7") << "default" << QStringList{"inputs"} << 0 << ok
                            << Opening(2) + Found() + QStringList{Close};
    // All four devices are read before a K7 is chosen. It sits at index 3 with address 4, so a
    // mix-up of the two numbers would show in the log.
    QTest::newRow("K7 after three other devices") << "k7-at-3" << QStringList{"inputs"} << 0 << ok
                                                  << Opening(4) + Found(3, 4) + QStringList{Close};
    // The choice is refused once the table is read: neither K7 gets a GetAllDeviceInfo or
    // K7GetInput call, and the message offers both serials.
    QTest::newRow("two K7s, no serial")
        << "two-k7" << QStringList{"inputs"} << 3
        << "k7ctl: several K7s on the bus; choose one with --serial: 417 418\n"
        << Opening(2) + QStringList{Close};
    QTest::newRow("two K7s, --serial 418")
        << "two-k7" << QStringList{"--serial", "418", "inputs"} << 0 << ok
        << Opening(2) + Found(1, 3) + QStringList{Close};
    QTest::newRow("two K7s, list needs no choice")
        << "two-k7" << QStringList{"list"} << 0 << ok << Opening(2) + QStringList{Close};
    QTest::newRow("no K7 with that serial") << "default" << QStringList{"inputs", "--serial", "999"}
                                            << 3 << "k7ctl: no K7 with serial 999\n"
                                            << Opening(2) + QStringList{Close};
    // Opening an empty bus succeeds, so it still has to be closed before k7ctl ends with status 3.
    QTest::newRow("empty bus") << "empty" << QStringList{"outputs", "on"} << 3
                               << "k7ctl: no K7 found on the bus\n"
                               << Opening(0) + QStringList{Close};
}

void TestK7ctlCommands::discovery()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(QStringList, calls);

    CtlBus bus;
    QVERIFY(bus.Init(scenario));
    const CtlRun run = bus.Ctl(args);
    QVERIFY(run.finished);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(bus.Log(), calls);
}

// A driver call that fails ends k7ctl with status 1 and one line naming the
// call, its code and the driver's text; the bus is closed whenever it was
// opened, and never closed when opening it failed.
void TestK7ctlCommands::failures_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    // This is the complete log, opening and closing included, because some rows stop part-way
    // through the opening.
    QTest::addColumn<QStringList>("calls");

    // The error text is fetched straight after the failing call and before the bus is closed.
    QTest::newRow("K7SetOutput fails")
        << QStringList{"fail", "K7SetOutput", "7"} << QStringList{"outputs", "on"} << 1
        << "k7ctl: K7SetOutput failed with code 7: short circuit\n"
        << Opening(2) + Found() +
               QStringList{"K7SetOutput(2, 0) = 7", "GetLastErrorText() = 0", Close};
    QTest::newRow("InitializeRLB fails: nothing to close")
        << QStringList{"fail", "InitializeRLB", "5"} << QStringList{"inputs"} << 1
        << "k7ctl: InitializeRLB failed with code 5: short circuit\n"
        << QStringList{"InitializeRLB(0, 1) = 5", "GetLastErrorText() = 0"};
    // Reading the table stops at the first device that fails, so GetDeviceInfo(1) is not expected.
    QTest::newRow("GetDeviceInfo fails")
        << QStringList{"fail", "GetDeviceInfo", "9"} << QStringList{"list"} << 1
        << "k7ctl: GetDeviceInfo failed with code 9: short circuit\n"
        << QStringList{"InitializeRLB(0, 1) = 0", "GetNumberOfDevices() = 2",
                       "GetDeviceInfo(0) = 9", "GetLastErrorText() = 0", Close};
    // From all ON, output 1 goes OFF with byte 1. Once that write fails the pulse ends, and the
    // write of 0 that would bring the output back does not follow.
    QTest::newRow("pulse: no second write after a failed first")
        << QStringList{"fail", "K7SetOutput", "4"} << QStringList{"pulse", "1", "--ms", "1"} << 1
        << "k7ctl: K7SetOutput failed with code 4: short circuit\n"
        << Opening(2) + Found() +
               QStringList{"K7SetOutput(2, 1) = 4", "GetLastErrorText() = 0", Close};
    // The call itself returned 0, so there is no driver text to ask for and no code in the
    // message. k7ctl refuses the value because 256 does not fit eight inputs.
    QTest::newRow("input word beyond a byte")
        << QStringList{"set-inputs", "417", "256"} << QStringList{"inputs"} << 1
        << "k7ctl: K7GetInput: input word 256 is outside 0 to 255\n"
        << Opening(2) + Found() + QStringList{Close};
    // The first read of the inputs fails a command that only writes too: the
    // K7 does not answer.
    QTest::newRow("K7GetInput fails before a write")
        << QStringList{"fail", "K7GetInput", "3"} << QStringList{"outputs", "on"} << 1
        << "k7ctl: K7GetInput failed with code 3: short circuit\n"
        << Opening(2) + QStringList{"GetAllDeviceInfo(0) = 0", "K7GetInput(2) = 3",
                                    "GetLastErrorText() = 0", Close};
    QTest::newRow("SetDeviceAddress fails")
        << QStringList{"fail", "SetDeviceAddress", "2"} << QStringList{"address", "9"} << 1
        << "k7ctl: SetDeviceAddress failed with code 2: short circuit\n"
        << Opening(2) + Found() +
               QStringList{"SetDeviceAddress(417, 9) = 2", "GetLastErrorText() = 0", Close};
    // The status is 2 as for a usage error, but the clash with the P3 at address 5 shows only once
    // the table is read. The bus is therefore opened and closed, with no SetDeviceAddress in
    // between.
    QTest::newRow("address held by another device")
        << QStringList{} << QStringList{"address", "5"} << 2
        << "k7ctl: NEW: address 5 is already in use by a device on the bus (see k7ctl address --help)\n"
        << Opening(2) + Found() + QStringList{Close};
    QTest::newRow("address the K7 holds itself")
        << QStringList{} << QStringList{"address", "2"} << 2
        << "k7ctl: NEW: address 2 is already in use by a device on the bus (see k7ctl address --help)\n"
        << Opening(2) + Found() + QStringList{Close};
}

void TestK7ctlCommands::failures()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(QStringList, calls);

    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    // Sets what GetLastErrorText hands back. Without it an injected failure carries rlbsim's own
    // wording, as injectedFailureNamedOnce shows.
    QCOMPARE(bus.Sim({"error-text", "short circuit"}).exitCode, 0);
    // The log is not cleared after this, so a setup command used in these rows must leave no line
    // of its own there, or the comparison of calls fails.
    if (!setup.isEmpty())
        QCOMPARE(bus.Sim(setup).exitCode, 0);
    const CtlRun run = bus.Ctl(args);
    QVERIFY(run.finished);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(bus.Log(), calls);
}

// Usage errors and help never open the bus: no driver call at all.
void TestK7ctlCommands::refusedBeforeTheBus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // stderr for status 2, a piece of stdout for 0

    // The expected message is the whole of standard error, prefix and newline included, so a
    // change of wording in k7ctl has to be made here too.
    auto usage = [](const char* name, QStringList args, const char* reason) {
        QTest::newRow(name) << args << 2
                            << QStringLiteral("k7ctl: %1\n").arg(QLatin1String(reason));
    };
    usage("no command", {}, "no command given (see k7ctl --help)");
    usage("unknown command", {"frob"}, R"(unknown command "frob" (see k7ctl --help))");
    usage("unknown option", {"inputs", "--fast"}, "Unknown option 'fast'. (see k7ctl --help)");
    // k7ctl knows --ms, but as an option of pulse; the hint points to the help of the command that
    // was given.
    usage("option of another command", {"inputs", "--ms", "5"},
          "inputs takes no such option (see k7ctl inputs --help)");
    usage("missing argument", {"outputs"}, "outputs: missing argument (see k7ctl outputs --help)");
    usage("extra argument", {"reset", "now"},
          R"(reset: unexpected argument "now" (see k7ctl reset --help))");
    // Seven characters are no pattern, and read as a number 1101111 is far above 255. The next row
    // has the right length but fails in the same way because of its 2.
    usage(
        "STATE of seven", {"outputs", "1101111"},
        R"(STATE: "1101111" is not eight 0/1 characters, on, off or a number 0-255 (see k7ctl outputs --help))");
    usage(
        "STATE with a 2", {"outputs", "11011112"},
        R"(STATE: "11011112" is not eight 0/1 characters, on, off or a number 0-255 (see k7ctl outputs --help))");
    // M2 is the second argument, the one at fault here; the first, off, is valid.
    usage("motor word", {"motors", "off", "backward"},
          R"(M2: "backward" is not off, forward, reverse, both or 0-3 (see k7ctl motors --help))");
    usage("motor 4", {"motors", "off", "4"},
          R"(M2: "4" is not off, forward, reverse, both or 0-3 (see k7ctl motors --help))");
    usage(
        "outputs yes", {"outputs", "yes"},
        R"(STATE: "yes" is not eight 0/1 characters, on, off or a number 0-255 (see k7ctl outputs --help))");
    usage("3x", {"pulse", "3x"}, R"(N: "3x" is not a number (see k7ctl pulse --help))");
    usage("1e2", {"pulse", "1", "--ms", "1e2"},
          R"(--ms: "1e2" is not a number (see k7ctl pulse --help))");
    usage("empty word", {"address", ""}, R"(NEW: "" is not a number (see k7ctl address --help))");
    usage("output 9", {"pulse", "9"}, "N: 9 is out of range (1 to 8) (see k7ctl pulse --help)");
    // The message quotes the parsed value and not the word typed, so 0x0 is reported as 0.
    usage("output 0", {"pulse", "0x0"}, "N: 0 is out of range (1 to 8) (see k7ctl pulse --help)");
    usage("pulse of 0 ms", {"pulse", "1", "--ms", "0"},
          "--ms: 0 is out of range (1 to 60000) (see k7ctl pulse --help)");
    usage("interval 0", {"watch", "--interval", "0"},
          "--interval: 0 is out of range (1 to 10000) (see k7ctl watch --help)");
    usage("interval 10001", {"watch", "--interval", "10001"},
          "--interval: 10001 is out of range (1 to 10000) (see k7ctl watch --help)");
    usage(
        "outputs 256", {"outputs", "256"},
        R"(STATE: "256" is not eight 0/1 characters, on, off or a number 0-255 (see k7ctl outputs --help))");
    usage(
        "outputs 0x", {"outputs", "0x"},
        R"(STATE: "0x" is not eight 0/1 characters, on, off or a number 0-255 (see k7ctl outputs --help))");
    usage("count 0", {"watch", "--count", "0"},
          "--count: 0 is out of range (1 to 2147483647) (see k7ctl watch --help)");
    usage("address 15", {"address", "15"},
          "NEW: 15 is not a bus address (0 to 14) (see k7ctl address --help)");
    // 4294967298 is 2^32 + 2, which cut to 32 bits would become address 2. The range has to be
    // checked before the number is narrowed.
    usage("address beyond 32 bits", {"address", "4294967298"},
          "NEW: 4294967298 is out of range (-2147483648 to 2147483647) (see k7ctl address --help)");
    usage("baud 4800", {"baud", "4800"},
          "RATE: 4800 is not one of 9600, 19200, 38400, 57600, 115200 (see k7ctl baud --help)");
    usage("baud with a fraction", {"baud", "9600.0"},
          R"(RATE: "9600.0" is not a number (see k7ctl baud --help))");
    usage("serial 4x", {"--serial", "4x", "inputs"},
          R"(--serial: "4x" is not a number (see k7ctl --help))");
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "k7ctl pulse N [--ms MS] [--state STATE]";
    QTest::newRow("pulse --help") << QStringList{"pulse", "--help"} << 0
                                  << "Example:\n  k7ctl pulse 3\n  11011111 11111111";
    QTest::newRow("shell --help") << QStringList{"shell", "--help"} << 0 << "output N on|off";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "k7ctl " K7_VERSION;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "k7ctl pulse N [--ms MS] [--state STATE]";
    QTest::newRow("-V") << QStringList{"-V"} << 0 << "k7ctl " K7_VERSION;
    QTest::newRow("help") << QStringList{"help"} << 0 << "  k7ctl help [COMMAND]";
    QTest::newRow("help pulse") << QStringList{"help", "pulse"} << 0
                                << "Example:\n  k7ctl pulse 3\n  11011111 11111111";
    QTest::newRow("help wine-port, wrapped")
        << QStringList{"help", "wine-port"} << 0 << "Usage: k7ctl wine-port COMn DEVICE";
    usage("help for no command", {"help", "frob"},
          R"(help: unknown command "frob" (see k7ctl --help))");
    // --version ends the run even though a valid command that writes follows it; the empty log
    // shows that the outputs were not touched.
    QTest::newRow("version before a command")
        << QStringList{"--version", "outputs", "00000000"} << 0 << "k7ctl " K7_VERSION;
}

void TestK7ctlCommands::refusedBeforeTheBus()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    const CtlRun run = bus.Ctl(args);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(run.err, QString());
        QVERIFY2(run.out.join(QLatin1Char('\n')).contains(message), qPrintable(run.out.join('\n')));
        // Help and version text has to fit a terminal of 80 columns, so each printed line is
        // measured.
        for (const QString& line : run.out)
            QVERIFY2(line.size() <= 80, qPrintable(line));
    } else {
        QCOMPARE(run.err, message);
        QCOMPARE(run.out, QStringList());
    }
    QCOMPARE(bus.Log(), QStringList());
}

void TestK7ctlCommands::missingDriver()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    // The CtlBus constructor removes this variable, so it is set afterwards. Each run takes the
    // environment as it is at that moment, so the change counts for the next one.
    bus.env().insert(QStringLiteral("RLB_DRIVER"), QStringLiteral("/nonexistent/librlb.so"));
    const CtlRun run = bus.Ctl({"inputs"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    // Only the start and the path are compared, since the rest of a library loader's message
    // differs between systems.
    QVERIFY2(run.err.startsWith("k7ctl: ") && run.err.contains("/nonexistent/librlb.so"),
             qPrintable(run.err));
    QCOMPARE(bus.Log(), QStringList());
}

// The simulated bus's own text for a failure it was told to inject: the call
// and the code are said once, by k7ctl, and the driver's words follow.
void TestK7ctlCommands::injectedFailureNamedOnce()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    // No error-text is set in this test, so the driver's default wording for an injected failure
    // comes through.
    QCOMPARE(bus.Sim({"fail", "K7GetInput", "7"}).exitCode, 0);
    const CtlRun text = bus.Ctl({"inputs"});
    QCOMPARE(text.exitCode, 1);
    QCOMPARE(text.err, "k7ctl: K7GetInput failed with code 7: failure injected by rlbsim\n");
    // The injected failure still holds for a second process, and state stops at the same call
    // because it reads the inputs.
    const CtlRun json = bus.Ctl({"--json", "state"});
    QCOMPARE(json.exitCode, 1);
    QCOMPARE(json.out, QStringList{R"({"call":"K7GetInput","code":7,"error":"K7GetInput failed )"
                                   R"(with code 7: failure injected by rlbsim","ok":false,)"
                                   R"("status":1,"text":"failure injected by rlbsim"})"});
}

// With --json a failure is a JSON object on standard output, with the exit
// status it ends with, and for a driver call its call, code and text apart.
void TestK7ctlCommands::jsonErrors_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::newRow("a driver call fails")
        << "static" << QStringList{"fail", "K7SetOutput", "7"}
        << QStringList{"--json", "outputs", "on"} << 1
        << R"({"call":"K7SetOutput","code":7,"error":"K7SetOutput failed with code 7: )"
           R"(short circuit","ok":false,"status":1,"text":"short circuit"})";
    // No driver call failed here, so the object has no call, code or text.
    QTest::newRow("no K7") << "empty" << QStringList{} << QStringList{"--json", "inputs"} << 3
                           << R"({"error":"no K7 found on the bus","ok":false,"status":3})";
    // The text has )" after --help, which would end a plain raw string too early; the j delimiter
    // keeps it whole.
    QTest::newRow("a usage error")
        << "static" << QStringList{} << QStringList{"--json", "pulse", "9"} << 2
        << R"j({"error":"N: 9 is out of range (1 to 8) (see k7ctl pulse --help)","ok":false,)j"
           R"j("status":2})j";
}

void TestK7ctlCommands::jsonErrors()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, setup);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    CtlBus bus;
    QVERIFY(bus.Init(scenario));
    QCOMPARE(bus.Sim({"error-text", "short circuit"}).exitCode, 0);
    if (!setup.isEmpty())
        QCOMPARE(bus.Sim(setup).exitCode, 0);
    const CtlRun run = bus.Ctl(args);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QStringList{out});
    // Standard error stays empty with --json, so a program that reads standard output gets the
    // failure once and in one place.
    QCOMPARE(run.err, QString());
}

// output and motor change one line from the bytes the last controller left
// beside the K7's lock, and refuse while those are unknown; state shows them.
void TestK7ctlCommands::oneOutputOneMotor_data()
{
    QTest::addColumn<QList<QStringList>>("before"); // k7ctl runs first
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    using Runs = QList<QStringList>;
    // The first run leaves the driver byte at 0; turning output 3 off sets bit 2 alone, so the
    // other seven stay ON.
    QTest::newRow("output 3 off after outputs on")
        << Runs{{"outputs", "on"}} << QStringList{"output", "3", "off"} << 0
        << QStringList{"11011111"};
    QTest::newRow("output 1 ON after outputs off")
        << Runs{{"outputs", "off"}} << QStringList{"output", "1", "ON"} << 0
        << QStringList{"10000000"};
    // 0x0F leaves the byte at 240, 1111 0000. Output 8 ON clears bit 7, which leaves 112.
    QTest::newRow("output json")
        << Runs{{"outputs", "0x0F"}} << QStringList{"--json", "output", "8", "on"} << 0
        << QStringList{R"({"command":"output","outputs":"11110001","outputs_raw":112})"};
    // The first run leaves the byte at 47. Forward in bits 6-7 adds 64 and does not disturb the
    // bits of motor 1.
    QTest::newRow("motor 2 forward keeps motor 1")
        << Runs{{"motors", "reverse", "off"}} << QStringList{"motor", "2", "forward"} << 0
        << QStringList{"reverse forward"};
    // No controller has written on this new bus, so the other seven outputs are unknown. One
    // output cannot be written alone, since the driver call takes the whole byte.
    QTest::newRow("output before any write")
        << Runs{} << QStringList{"output", "3", "off"} << 2 << QStringList{};
    // A reset makes the motor states unknown again although they were written just before it.
    QTest::newRow("motor after a reset") << Runs{{"motors", "off", "off"}, {"reset"}}
                                         << QStringList{"motor", "1", "off"} << 2 << QStringList{};
    // Outputs and motors are remembered apart from each other, and the last run replaces motor 2's
    // off with reverse while motor 1 stays at both.
    QTest::newRow("state after writes")
        << Runs{{"outputs", "11011111"}, {"motors", "both", "off"}, {"motor", "2", "reverse"}}
        << QStringList{"state"} << 0
        << QStringList{"inputs 00000000", "outputs 11011111", "motor 1 both", "motor 2 reverse"};
    // The inputs are read from the K7 itself and so are known even here. Unknown outputs and
    // motors are null, which cannot be mistaken for OFF.
    QTest::newRow("state, nothing known")
        << Runs{} << QStringList{"--json", "state"} << 0
        << QStringList{R"({"command":"state","inputs":"00000000","inputs_raw":0})",
                       R"({"command":"state","outputs":null,"outputs_raw":null})",
                       R"({"command":"state","motor":1,"state":null})",
                       R"({"command":"state","motor":2,"state":null})"};
}

void TestK7ctlCommands::oneOutputOneMotor()
{
    QFETCH(QList<QStringList>, before);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    // Each run is a process of its own, so what one wrote can reach the next only through what is
    // stored outside k7ctl.
    for (const QStringList& run : before)
        QCOMPARE(bus.Ctl(run).exitCode, 0);
    // The runs above write to the K7 themselves; without this the check for no writes below would
    // find theirs.
    QCOMPARE(bus.Sim({"log", "--clear"}).exitCode, 0);
    const CtlRun run = bus.Ctl(args);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, out);
    // Apart from the word unknown the wording is left open. What counts is that neither kind of
    // write reached the driver.
    if (exitCode != 0) {
        QVERIFY2(run.err.contains(QLatin1String("unknown")), qPrintable(run.err));
        QCOMPARE(bus.Log({"K7SetOutput"}) + bus.Log({"K7SetMotors"}), QStringList());
    }
}

// A command that writes is refused while another controller holds the K7,
// naming it, before any write; reading beside it needs no lock.
void TestK7ctlCommands::secondControllerRefused()
{
    CtlBus bus;
    QVERIFY(bus.Init(QStringLiteral("static")));
    // Declared after the bus, so that on an early return the process is ended before the bus
    // directory is removed.
    QProcess holder;
    bus.Start(holder, {"shell"});
    QVERIFY(holder.waitForStarted(CtlBus::FinishMs));
    // Being started is not enough: without this wait the commands below could run before the shell
    // has taken the lock, and would then not be refused.
    QVERIFY(holder.waitForReadyRead(CtlBus::FinishMs)); // its opening line: it holds the K7
    const QString held =
        QStringLiteral("k7ctl: the K7 is controlled by k7ctl (PID %1)\n").arg(holder.processId());
    // Drops the calls the shell made while starting, so the check for writes further down sees
    // only those made after this point.
    QCOMPARE(bus.Sim({"log", "--clear"}).exitCode, 0);
    for (const QStringList& args : {QStringList{"outputs", "on"}, QStringList{"output", "1", "on"},
                                    QStringList{"pulse", "1"}, QStringList{"reset"}}) {
        const CtlRun run = bus.Ctl(args);
        // Status 5 sets this refusal apart from a driver failure (1), a usage error (2) and a K7
        // that could not be chosen (3).
        QCOMPARE(run.exitCode, 5);
        QCOMPARE(run.err, held);
    }
    QCOMPARE(bus.Log({"K7SetOutput"}) + bus.Log({"ResetRLB"}), QStringList());
    QCOMPARE(bus.Ctl({"inputs"}).exitCode, 0);
    // On a new bus the outputs are unknown until a controller makes them known, and only the shell
    // has held this K7, so the value comes from it. value(1) gives an empty string if the line is
    // missing, so the test fails rather than crashes.
    QCOMPARE(bus.Ctl({"state"}).out.value(1), QStringLiteral("outputs 11111111"));
    holder.closeWriteChannel(); // the shell ends with its input, and the lock with it
    QVERIFY(holder.waitForFinished(CtlBus::FinishMs));
    // The first command refused above now succeeds, which shows that the lock was given up when
    // the shell ended.
    QCOMPARE(bus.Ctl({"outputs", "on"}).exitCode, 0);
}

QTEST_GUILESS_MAIN(TestK7ctlCommands)
#include "tst_commands.moc"
