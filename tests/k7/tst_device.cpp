// k7::Device against a fresh simulated bus: what it writes at start, its poll,
// writes, the pulse, the failed state and restart, closing once, and its event
// stream and descriptor.
#include <QTest>

#include <atomic>
#include <thread>

#include <poll.h>

#include "K7Bus.h"

using rlbsim::Function;
using namespace std::chrono_literals;

class DeviceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void startState_data();
    void startState();
    void period_data();
    void period();
    void discovery_data();
    void discovery();
    void writes();
    void busAndItsCalls();
    void readerSeesControllerWrites();
    void pulse_data();
    void pulse();
    void failure_data();
    void failure();
    void restart();
    void closesOnce();
    void closeWakesWaiter();
    void namedDriver();
    void noLostEdge();
    void overflow();
    void descriptor();
    void announcedPolls();

private:
    std::unique_ptr<K7Bus> k7_;
};

void DeviceTest::init()
{
    k7_ = std::make_unique<K7Bus>();
    QVERIFY(k7_->Make());
}

void DeviceTest::startState_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("outputs"); // on the bus afterwards, -1 for untouched
    QTest::newRow("the panel's") << int(k7::StartState::Kind::Panel) << 0 << 0;
    QTest::newRow("an output byte") << int(k7::StartState::Kind::Outputs) << 0xA5 << 0xA5;
    QTest::newRow("none") << int(k7::StartState::Kind::None) << 0 << -1;
}

void DeviceTest::startState()
{
    QFETCH(int, kind);
    QFETCH(int, given);
    QFETCH(int, outputs);
    const int before = k7_->Output();
    k7::Options options;
    options.start = {static_cast<k7::StartState::Kind>(kind), static_cast<uint8_t>(given)};
    k7::Device device(options);
    const k7::State state = device.state();
    if (outputs < 0) {
        QCOMPARE(k7_->Calls(Function::K7SetOutput) + k7_->Calls(Function::K7SetMotors), 0L);
        QCOMPARE(k7_->Output(), before);
        QVERIFY(!state.outputs && !state.motors);
        return;
    }
    QCOMPARE(k7_->Output(), outputs);
    QCOMPARE(k7_->Motors(), 0);
    QCOMPARE(state.outputs, std::optional<uint8_t>(outputs));
    QCOMPARE(state.motors, std::optional<uint8_t>(0));
    // Motors first, as the panel does, so no motor runs on with outputs changed.
    const auto log = k7_->bus.Log().value;
    auto at = [&](Function f) {
        return std::find_if(log.begin(), log.end(), [f](auto& e) { return e.function == f; });
    };
    QVERIFY(at(Function::K7SetMotors) < at(Function::K7SetOutput));
}

void DeviceTest::period_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("taken");
    QTest::newRow("0 ms") << 0 << false;
    QTest::newRow("1 ms") << 1 << true;
    QTest::newRow("10 s") << 10000 << true;
    QTest::newRow("10 s and 1 ms") << 10001 << false;
}

void DeviceTest::period()
{
    QFETCH(int, ms);
    QFETCH(bool, taken);
    QVERIFY(k7_->bus.SetInputs(Serial, 0x3C).ok());
    k7::Options options;
    options.period = std::chrono::milliseconds(ms);
    try {
        k7::Device device(options);
        QVERIFY(taken);
        // The first poll is made before the device is handed over, even at 10 s.
        QCOMPARE(int(device.inputs()), 0x3C);
        QVERIFY(device.input(3) && !device.input(1));
        // What the first poll found is the state to compare with, not a change.
        QCOMPARE(CountOf(device.ReadEvents(), k7::EventKind::Input), 0);
        // The next change is seen by a later poll; with 10 s it is not waited for.
        if (ms == 1) {
            QVERIFY(k7_->bus.SetInputs(Serial, 0x3D).ok());
            EventsUntil(device, k7::EventKind::Input, 1);
            QCOMPARE(int(device.inputs()), 0x3D);
        }
    } catch (const k7::Error& error) {
        QVERIFY2(!taken, error.what());
        QVERIFY(QByteArray(error.what()).contains("outside 1 ms to 10 s"));
        QCOMPARE(k7_->Calls(Function::InitializeRLB), 0L);
    }
}

void DeviceTest::discovery_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("serial"); // 0: none asked for
    QTest::addColumn<QString>("refusal");
    QTest::newRow("K7 at index 3") << "k7-at-3" << 0 << "";
    QTest::newRow("no K7") << "empty" << 0 << "no K7 found";
    QTest::newRow("two K7s, none chosen") << "two-k7" << 0 << "several K7s";
    QTest::newRow("two K7s, 417 chosen") << "two-k7" << 417 << "";
    QTest::newRow("no K7 with the serial") << "static" << 99 << "no K7 with serial 99";
}

void DeviceTest::discovery()
{
    QFETCH(QString, scenario);
    QFETCH(int, serial);
    QFETCH(QString, refusal);
    QVERIFY(k7_->bus.Init(scenario.toStdString()).ok());
    k7::Options options;
    if (serial != 0)
        options.serial = serial;
    try {
        k7::Device device(options);
        QVERIFY(refusal.isEmpty());
        QCOMPARE(device.serial(), Serial);
        QCOMPARE(device.factory().serial, Serial);
        QCOMPARE(k7::VersionText(device.factory().version), std::string("1.05"));
        QVERIFY(device.devices().size() >= 2);
    } catch (const k7::NoDeviceError& error) {
        QVERIFY2(!refusal.isEmpty() && QString(error.what()).contains(refusal), error.what());
        // The driver was opened, so it is closed before the refusal.
        QCOMPARE(k7_->Calls(Function::CloseRLB), 1L);
        const auto* several = dynamic_cast<const k7::SeveralDevicesError*>(&error);
        QCOMPARE(several != nullptr, refusal == "several K7s");
        if (several != nullptr)
            QVERIFY(several->serials.size() == 2 && several->serials[0] == Serial);
    }
}

void DeviceTest::writes()
{
    k7::Device device;
    device.ReadEvents();
    device.SetOutputs(0xF0);
    QCOMPARE(k7_->Output(), 0xF0); // at once, not at the next poll
    device.SetOutput(1, false);
    QCOMPARE(k7_->Output(), 0xF1);
    device.SetMotors(0x00);
    device.SetMotor(2, k7::Motor::Reverse);
    QCOMPARE(k7::MotorOf(static_cast<uint8_t>(k7_->Motors()), 2), k7::Motor::Reverse);
    QCOMPARE(k7::MotorOf(static_cast<uint8_t>(k7_->Motors()), 1), k7::Motor::Off);
    const std::vector<k7::Event> events = device.ReadEvents();
    QCOMPARE(events.size(), size_t(4));
    QCOMPARE(events[1].kind, k7::EventKind::OutputsWritten);
    QCOMPARE(int(events[1].value), 0xF1);
    QCOMPARE(events[3].kind, k7::EventKind::MotorsWritten);
    QCOMPARE(events[3].sequence, events[0].sequence + 3);
    QVERIFY(events[0].timestampNs <= events[3].timestampNs);
    QVERIFY_THROWS_EXCEPTION(k7::ParseError, device.SetOutput(9, true));
    QVERIFY_THROWS_EXCEPTION(k7::ParseError, device.SetMotor(0, k7::Motor::Off));

    // A reader beside it may look but not write.
    k7::Options reading;
    reading.control = false;
    k7::Device reader(reading);
    QCOMPARE(reader.state().outputs, std::optional<uint8_t>(0xF1));
    const long writes = k7_->Calls(Function::K7SetOutput);
    QVERIFY_THROWS_EXCEPTION(k7::Error, reader.SetOutputs(0));
    QCOMPARE(k7_->Calls(Function::K7SetOutput), writes);
}

// The bus with no K7 chosen, and the calls a controller makes beside the
// poll: a read now, the K7's address, the bus's baud rate.
void DeviceTest::busAndItsCalls()
{
    QVERIFY(k7_->bus.SetErrorText("bus noise").ok());
    {
        k7::Bus bus;
        QCOMPARE(bus.devices().size(), size_t(2));
        QCOMPARE(bus.devices()[0].serial, Serial);
        QCOMPARE(QString::fromStdString(bus.LastErrorText()), QStringLiteral("bus noise"));
    }
    QVERIFY(k7_->bus.Init("empty").ok());
    QVERIFY(k7::Bus().devices().empty()); // no K7 is no error here

    QVERIFY(k7_->bus.Init("static").ok());
    k7::Options options;
    options.period = k7::MaxPeriod; // no poll of its own within the test
    k7::Device device(options);
    device.ReadEvents();
    QVERIFY(k7_->bus.SetInputs(Serial, 0x05).ok());
    QCOMPARE(int(device.ReadInputs()), 0x05); // not the 0 of the last poll
    QCOMPARE(CountOf(device.ReadEvents(), k7::EventKind::Input), 2);

    device.SetAddress(7);
    QCOMPARE(k7_->bus.Address(Serial).value, 7);
    QCOMPARE(device.address(), 7);
    QVERIFY(k7_->bus.SetInputs(Serial, 0x80).ok());
    QCOMPARE(int(device.ReadInputs()), 0x80); // read at the new address
    QVERIFY_THROWS_EXCEPTION(k7::ParseError, device.SetAddress(15));

    device.SetBaudRate(57600);
    QCOMPARE(k7_->bus.BaudRate().value, 57600);
    QVERIFY_THROWS_EXCEPTION(k7::ParseError, device.SetBaudRate(4800));
    // Refused by the driver, the bus's settings fail the call but not the K7.
    QVERIFY(k7_->bus.Fail(Function::SetBaudRate, 6).ok());
    QVERIFY_THROWS_EXCEPTION(k7::DriverError, device.SetBaudRate(9600));
    QVERIFY(!device.failed());
    QVERIFY(k7_->bus.Fail(Function::K7GetInput, 3).ok());
    QVERIFY_THROWS_EXCEPTION(k7::DriverError, device.ReadInputs());
    QVERIFY(device.failed());
}

// A reader hears of the controller's writes through the bytes kept beside
// the lock, at its next poll, and of nothing when a write leaves them as they were.
void DeviceTest::readerSeesControllerWrites()
{
    k7::Device controller;
    k7::Options reading;
    reading.control = false;
    reading.period = 1ms;
    k7::Device reader(reading);
    reader.ReadEvents();

    controller.SetOutputs(0x5A);
    std::vector<k7::Event> seen = EventsUntil(reader, k7::EventKind::OutputsWritten);
    QCOMPARE(int(seen.back().value), 0x5A);
    controller.SetMotor(2, k7::Motor::Reverse);
    seen = EventsUntil(reader, k7::EventKind::MotorsWritten);
    QCOMPARE(k7::MotorOf(seen.back().value, 2), k7::Motor::Reverse);
    controller.Pulse(1);
    seen = EventsUntil(reader, k7::EventKind::OutputsWritten);
    QCOMPARE(int(seen.back().value), 0x5B);
    seen = EventsUntil(reader, k7::EventKind::OutputsWritten);
    QCOMPARE(int(seen.back().value), 0x5A); // the pulse's end

    // The same byte again is written, and recorded, but changes nothing.
    controller.SetOutputs(0x5A);
    QVERIFY(k7_->bus.ClearLog().ok());
    QTRY_VERIFY_WITH_TIMEOUT(k7_->Calls(Function::K7GetInput) >= 6, k7test::Deadline(5000));
    QCOMPARE(reader.ReadEvents().size(), size_t(0));
}

void DeviceTest::pulse_data()
{
    QTest::addColumn<QString>("then"); // what follows the pulse on output 3
    QTest::addColumn<int>("after");    // the bus's output byte once it has
    // The panel's start leaves every output ON (0); the pulse turns 3 OFF.
    QTest::newRow("runs its course") << "" << 0x00;
    QTest::newRow("a write to the output cancels it") << "write" << 0x04;
    QTest::newRow("a write of all outputs cancels it") << "write all" << 0x0C;
    QTest::newRow("a restart cancels it") << "restart" << 0x00;
    QTest::newRow("a close undoes it") << "close" << 0x00;
    QTest::newRow("a pulse on another output leaves it") << "other" << 0x00;
}

void DeviceTest::pulse()
{
    QFETCH(QString, then);
    QFETCH(int, after);
    k7::Device device;
    device.Pulse(3);
    QCOMPARE(k7_->Output(), 0x04);
    device.Pulse(3); // a second pulse while one runs changes nothing
    QCOMPARE(k7_->Output(), 0x04);
    if (then == QLatin1String("close")) {
        device.Close();
        QCOMPARE(k7_->Output(), after);
        return;
    }
    if (then == QLatin1String("write"))
        device.SetOutput(3, false);
    else if (then == QLatin1String("write all"))
        device.SetOutputs(0x0C);
    else if (then == QLatin1String("restart"))
        device.Restart();
    // A pulse started now ends after any end of the first one would have come.
    device.Pulse(5);
    const std::vector<k7::Event> events = EventsUntil(device, k7::EventKind::PulseEnded, 5);
    const int ended = then.isEmpty() || then == QLatin1String("other") ? 1 : 0;
    QCOMPARE(CountOf(events, k7::EventKind::PulseEnded, 3), ended);
    QCOMPARE(k7_->Output(), after);
}

void DeviceTest::failure_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("inputs"); // set on the bus instead, when code is 0
    QTest::addColumn<QString>("text");
    QTest::newRow("the poll fails") << int(Function::K7GetInput) << 7 << 0 << "injected";
    QTest::newRow("an input word over 255")
        << int(Function::K7GetInput) << 0 << 256 << "input word 256 is outside 0 to 255";
    QTest::newRow("a negative input word")
        << int(Function::K7GetInput) << 0 << -1 << "input word -1 is outside 0 to 255";
    QTest::newRow("a write fails") << int(Function::K7SetOutput) << 5 << 0 << "injected";
}

void DeviceTest::failure()
{
    QFETCH(int, function);
    QFETCH(int, code);
    QFETCH(int, inputs);
    QFETCH(QString, text);
    k7::Options options;
    options.period = 1ms;
    k7::Device device(options);
    QVERIFY(k7_->bus.SetErrorText("injected").ok());
    const auto call = static_cast<Function>(function);
    if (code == 0)
        QVERIFY(k7_->bus.SetInputs(Serial, inputs).ok());
    else
        QVERIFY(k7_->bus.Fail(call, code).ok());
    if (call == Function::K7SetOutput) {
        try {
            device.SetOutputs(0x10);
            QFAIL("the refused write was taken");
        } catch (const k7::DriverError& error) {
            QCOMPARE(error.call, std::string("K7SetOutput"));
            QCOMPARE(error.code, code);
            // The driver's text once, not wrapped in its own echo.
            QCOMPARE(QString(error.what()), "K7SetOutput failed with code 5: injected");
        }
    }
    const std::vector<k7::Event> events = EventsUntil(device, k7::EventKind::Failed);
    const k7::Event& failed = events.back();
    QCOMPARE(failed.call, std::string(rlbsim::FunctionName(call)));
    QCOMPARE(failed.code, code);
    QCOMPARE(QString::fromStdString(failed.text), text);
    QVERIFY(device.failed());
    QCOMPARE(device.state().failure->code, code);
    // The failed state calls the driver no more for polls or writes.
    const long polls = k7_->Calls(Function::K7GetInput);
    QVERIFY_THROWS_EXCEPTION(k7::FailedStateError, device.SetOutputs(0));
    QVERIFY_THROWS_EXCEPTION(k7::FailedStateError, device.Pulse(1));
    device.SetQueueSize(1024);
    QVERIFY(k7_->bus.SetInputs(Serial, 0).ok());
    QVERIFY(k7_->bus.Fail(Function::K7GetInput, 0).ok());
    QVERIFY(k7_->bus.Fail(Function::K7SetOutput, 0).ok());
    device.Restart();
    EventsUntil(device, k7::EventKind::Restarted);
    QVERIFY(k7_->Calls(Function::K7GetInput) >= polls);
    QVERIFY(!device.failed() && !device.state().failure);
}

void DeviceTest::restart()
{
    k7::Device device;
    device.SetOutputs(0x55);
    device.ReadEvents();
    // A restart writes the start state again without closing the driver.
    device.Restart();
    QCOMPARE(k7_->Output(), 0);
    QCOMPARE(k7_->Calls(Function::InitializeRLB), 2L);
    QCOMPARE(k7_->Calls(Function::CloseRLB), 0L);
    const std::vector<k7::Event> events = device.ReadEvents();
    QVERIFY(!events.empty());
    QCOMPARE(events.front().kind, k7::EventKind::Restarted);
    // A restart that finds no K7 leaves the device failed.
    QVERIFY(k7_->bus.Unplug(Serial).ok());
    QVERIFY_THROWS_EXCEPTION(k7::NoDeviceError, device.Restart());
    QVERIFY(device.failed());
}

void DeviceTest::closesOnce()
{
    {
        k7::Device device;
        device.Close();
        device.Close();
        QVERIFY_THROWS_EXCEPTION(k7::Error, device.SetOutputs(0));
    }
    QCOMPARE(k7_->Calls(Function::CloseRLB), 1L);
    // Refused at InitializeRLB, there is nothing to close.
    QVERIFY(k7_->bus.ClearLog().ok());
    QVERIFY(k7_->bus.Fail(Function::InitializeRLB, 3).ok());
    QVERIFY_THROWS_EXCEPTION(k7::DriverError, k7::Device());
    QCOMPARE(k7_->Calls(Function::CloseRLB), 0L);
}

void DeviceTest::closeWakesWaiter()
{
    k7::Device device;
    device.ReadEvents();
    std::atomic<int> outcome{0}; // 1 while waiting, 2 on ClosedError
    std::thread waiter([&] {
        outcome = 1;
        try {
            device.WaitEvents(std::nullopt);
        } catch (const k7::ClosedError&) {
            outcome = 2;
        }
    });
    QTRY_COMPARE_WITH_TIMEOUT(outcome.load(), 1, static_cast<int>(Bound(5000).count()));
    device.Close();
    waiter.join();
    QCOMPARE(outcome.load(), 2);
    QVERIFY_THROWS_EXCEPTION(k7::ClosedError, device.WaitEvents(0ns));
    QVERIFY_THROWS_EXCEPTION(k7::ClosedError, device.SetOutputs(0));
}

void DeviceTest::namedDriver()
{
    // The library named in the options wins over RLB_DRIVER.
    qputenv("RLB_DRIVER", k7_->dir.filePath(QStringLiteral("missing.so")).toUtf8());
    QVERIFY_THROWS_EXCEPTION(k7::LoadError, k7::Device());
    k7::Options options;
    options.driver = RLBSIM_LIBRARY;
    try {
        k7::Device device(options);
        QCOMPARE(device.driverPath(), std::string(RLBSIM_LIBRARY));
        QCOMPARE(device.serial(), Serial);
    } catch (const k7::Error& error) {
        QFAIL(error.what());
    }
}

void DeviceTest::noLostEdge()
{
    constexpr int Flips = 10000;
    k7::Options options;
    options.period = 1ms;
    options.queueSize = 16;
    k7::Device device(options);
    device.ReadEvents();
    uint8_t word = 0;
    uint64_t sequence = 0;
    uint64_t perLine[k7::Lines] = {};
    for (int i = 0; i < Flips; ++i) {
        const int line = i % k7::Lines + 1;
        word = static_cast<uint8_t>(word ^ (1u << (line - 1)));
        QVERIFY(k7_->bus.SetInputs(Serial, word).ok());
        const std::vector<k7::Event> events = device.WaitEvents(Bound(5000));
        QCOMPARE(events.size(), size_t(1));
        const k7::Event& edge = events.front();
        QCOMPARE(edge.line, line);
        QCOMPARE(edge.on, k7::InputOn(word, line));
        if (sequence != 0)
            QCOMPARE(edge.sequence, sequence + 1);
        sequence = edge.sequence;
        QCOMPARE(edge.lineSequence, ++perLine[line - 1]);
    }
    QCOMPARE(device.overflows(), uint64_t(0));
}

void DeviceTest::overflow()
{
    k7::Options options;
    options.queueSize = 4;
    k7::Device device(options);
    const uint64_t before = device.overflows(); // the start state's own writes
    device.ReadEvents();
    for (int i = 0; i < 10; ++i)
        device.SetOutputs(static_cast<uint8_t>(i));
    QCOMPARE(device.overflows(), before + 6);
    const std::vector<k7::Event> kept = device.ReadEvents();
    QCOMPARE(kept.size(), size_t(4));
    // The newest are kept, and the gap in their numbers shows what went.
    QCOMPARE(int(kept.back().value), 9);
    QCOMPARE(kept.front().sequence + 3, kept.back().sequence);
    device.SetQueueSize(2);
    for (int i = 0; i < 3; ++i)
        device.SetOutputs(0);
    QCOMPARE(device.overflows(), before + 7);
}

void DeviceTest::descriptor()
{
    k7::Device device;
    pollfd fd{device.descriptor(), POLLIN, 0};
    QCOMPARE(poll(&fd, 1, 0), 1); // the start state's writes are queued
    device.ReadEvents();
    QCOMPARE(poll(&fd, 1, 0), 0);
    QVERIFY_THROWS_EXCEPTION(k7::TimeoutError, device.WaitEvents(0ns));
    device.SetOutput(2, false);
    QCOMPARE(poll(&fd, 1, 0), 1);
    device.ReadEvents(1);
    QCOMPARE(poll(&fd, 1, 0), 0);
    // The descriptor stays readable while any event is left.
    device.SetOutput(2, true);
    device.SetOutput(2, false);
    device.ReadEvents(1);
    QCOMPARE(poll(&fd, 1, 0), 1);
    QCOMPARE(device.WaitEvents(std::nullopt).size(), size_t(1));
    QCOMPARE(poll(&fd, 1, 0), 0);
}

// Asked for, every poll is an event whether or not an input changed, after
// the edges it saw; not asked for, or no longer, polls that change nothing
// stay silent.
void DeviceTest::announcedPolls()
{
    k7::Options options;
    options.period = 5ms;
    k7::Device device(options);
    device.ReadEvents();
    QTest::qWait(30);
    QCOMPARE(device.ReadEvents().size(), size_t(0));

    device.AnnouncePolls(true);
    std::vector<k7::Event> events = EventsUntil(device, k7::EventKind::Polled);
    QCOMPARE(CountOf(events, k7::EventKind::Input), 0);
    QVERIFY(k7_->bus.SetInputs(Serial, 0x81).ok());
    events = EventsUntil(device, k7::EventKind::Input, 8);
    events = EventsUntil(device, k7::EventKind::Polled);
    QCOMPARE(int(events.back().value), 0x81);
    // Quiet inputs: one event a poll, each a poll the bus saw.
    device.ReadEvents();
    QVERIFY(k7_->bus.ClearLog().ok());
    for (int i = 0; i < 3; ++i) {
        events = EventsUntil(device, k7::EventKind::Polled);
        QCOMPARE(events.size(), size_t(1));
        QCOMPARE(int(events.front().value), 0x81);
    }
    QVERIFY(k7_->Calls(Function::K7GetInput) >= 3);

    device.AnnouncePolls(false);
    QTest::qWait(10);
    device.ReadEvents();
    QTest::qWait(30);
    QCOMPARE(device.ReadEvents().size(), size_t(0));
}

QTEST_GUILESS_MAIN(DeviceTest)
#include "tst_device.moc"
