// The gateway's owner of the K7, on libk7, against the simulated bus library:
// the start state, the poll, writes, the pulse, the failed state and the
// restart, as the snapshot and the signals show them. The bus's back door
// sets inputs and failures and is the witness of every call.
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "Deadline.h"
#include "FreshBus.h"
#include "ServedK7.h"

using gateway::Refusal;
using gateway::ServedK7;
using gateway::Snapshot;

namespace {

// Serial number of the K7 that the static and default scenarios put on the bus; the back-door
// calls name the device by it.
constexpr int32_t Serial = 417;

} // namespace

// The writes table has a Refusal column, and QTest keeps its cells by meta type, so the enum must
// be known to Qt's meta-type system before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(Refusal)

class TestServedK7 : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshBus> fresh_;

    // Valid once Fresh has run in the current test. Fresh replaces the bus, so a reference kept
    // from before it would dangle.
    rlbsim::Bus& bus() { return fresh_->bus; }

    // Folds a failed read into -1, a value no output or motor byte can have, so a comparison with
    // an expected byte fails instead of matching a leftover value.
    int32_t BusValue(rlbsim::Result<int32_t> read) { return read.ok() ? read.value : -1; }

    // Calls of one function in the bus log since the last clear.
    int Calls(rlbsim::Function function)
    {
        // A log that could not be read gives -1, so it is not mistaken for an empty one.
        const auto log = bus().Log(function);
        return log.ok() ? static_cast<int>(log.value.size()) : -1;
    }

    // A fresh bus of this scenario, its owner locks in a folder of its own.
    bool Fresh(const std::string& scenario)
    {
        // The new bus is constructed before the assignment destroys the old one. Devices are
        // locals of the test functions, so those of the previous test are gone by the time their
        // bus is.
        fresh_ = std::make_unique<FreshBus>();
        if (!fresh_->Make(scenario).ok())
            return false;
        // The variable holds for the whole process, so it must be set before a device starts.
        // Devices made after the same Fresh share the folder, which is what lets startRefused meet
        // a lock that is already held.
        qputenv("XDG_RUNTIME_DIR", fresh_->dir.path().toUtf8());
        return true;
    }

    // A device with its driver chosen but not yet started. Tests that need the error text, another
    // driver or a failure set up before the start use this and call Start themselves. A set bit in
    // startOutputs means OFF, so the default 0 is all outputs ON.
    std::unique_ptr<ServedK7> Device(uint8_t startOutputs = 0)
    {
        auto device = std::make_unique<ServedK7>(startOutputs);
        device->SetDriver(RLBSIM_LIBRARY);
        return device;
    }

    // A device started on a fresh bus of this scenario.
    std::unique_ptr<ServedK7> Started(uint8_t startOutputs = 0, const char* scenario = "static")
    {
        if (!Fresh(scenario))
            return nullptr;
        auto device = Device(startOutputs);
        // The text is dropped here: callers get a null pointer for a bus or a start that failed
        // and must check it before use.
        QString error;
        if (!device->Start(error))
            return nullptr;
        return device;
    }

private slots:

    // Bit n-1 stands for output n and a set bit is OFF, so 0xA5 (1010 0101) starts with outputs 1,
    // 3, 6 and 8 OFF and the others ON.
    void startStateIsWritten_data()
    {
        QTest::addColumn<int>("startOutputs");
        QTest::newRow("the panel's: all outputs ON") << 0x00;
        QTest::newRow("a plant's safe state: all OFF") << 0xFF;
        QTest::newRow("mixed") << 0xA5;
    }
    void startStateIsWritten()
    {
        QFETCH(int, startOutputs);
        auto device = Started(static_cast<uint8_t>(startOutputs), "default");
        QVERIFY(device);
        const Snapshot& s = device->snapshot();
        QVERIFY(s.found);
        QVERIFY(!s.failed);
        QCOMPARE(s.serial, Serial);
        // The address is compared with the bus's own answer instead of a constant, so the test
        // does not depend on where the scenario places the K7.
        QCOMPARE(s.address, BusValue(bus().Address(Serial)));
        QCOMPARE(s.baud, 9600);
        QCOMPARE(s.record.serial, Serial);
        QCOMPARE(int(s.outputs), startOutputs);
        // The snapshot alone would also match if the byte were remembered but never sent, so the
        // bus is asked as well.
        QCOMPARE(BusValue(bus().Output(Serial)), startOutputs);
        QCOMPARE(BusValue(bus().Motors(Serial)), 0);
        QCOMPARE(int(s.motors), 0);
    }

    // Serving needs exactly one K7: none and several are both refused, and the rows differ in the
    // text that tells them apart.
    void noOneK7_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no devices") << "empty"
                                    << "no K7";
        QTest::newRow("two K7s") << "two-k7"
                                 << "more than one K7";
    }
    void noOneK7()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, reason);
        QVERIFY(Fresh(scenario.toStdString()));
        auto device = Device();
        QString error;
        QVERIFY(!device->Start(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Both rows end in the same Refused value; the reason checked above is what separates
        // them.
        QCOMPARE(device->refused(), ServedK7::Refused::NoK7);
        QVERIFY(!device->snapshot().found);
        // Nothing was written to a bus that has no one K7 to serve.
        QCOMPARE(Calls(rlbsim::Function::K7SetOutput), 0);
        QCOMPARE(Calls(rlbsim::Function::K7SetMotors), 0);
    }

    void pollFollowsInputs()
    {
        auto device = Started();
        QVERIFY(device);
        QSignalSpy polled(device.get(), &ServedK7::polled);
        QSignalSpy changed(device.get(), &ServedK7::changed);
        // The inputs change after both spies are connected, so the signals of the poll that sees
        // the new byte cannot be missed.
        SIM_VERIFY_OK(bus().SetInputs(Serial, 0x5A));
        QTRY_COMPARE_WITH_TIMEOUT(int(device->snapshot().inputs), 0x5A, k7test::Deadline(2000));
        QVERIFY(!changed.isEmpty());
        // The second argument of changed is the state after the change, and the last emission must
        // already carry the byte that the snapshot shows.
        const auto now = changed.last().at(1).value<Snapshot>();
        QCOMPARE(int(now.inputs), 0x5A);
        // Polls go on whether or not anything changed, and report no change then.
        const qsizetype changes = changed.size();
        const qsizetype polls = polled.size();
        // Three more polls give a false change the chance to be reported before the two counts are
        // compared.
        QTRY_VERIFY_WITH_TIMEOUT(polled.size() >= polls + 3, k7test::Deadline(2000));
        QCOMPARE(changed.size(), changes);
    }

    // Outputs and motors count from 1, so output 3 OFF sets bit 2 (0x04) and output 8 OFF sets bit
    // 7 (0x80). Rows that are refused expect both bytes to stay at the start state of 0.
    void writes_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("outputs"); // what the bus holds afterwards
        QTest::addColumn<int>("motors");
        QTest::addColumn<Refusal>("refusal");
        QTest::newRow("output 3 OFF") << "output" << 3 << 0 << 0x04 << 0 << Refusal::None;
        QTest::newRow("output 8 OFF") << "output" << 8 << 0 << 0x80 << 0 << Refusal::None;
        QTest::newRow("output 9") << "output" << 9 << 0 << 0 << 0 << Refusal::OutOfRange;
        QTest::newRow("output 0") << "output" << 0 << 0 << 0 << 0 << Refusal::OutOfRange;
        QTest::newRow("outputs byte") << "outputs" << 0 << 0x3C << 0x3C << 0 << Refusal::None;
        // The byte k7ctl motors writes for these states.
        QTest::newRow("motor 1 forward") << "motor" << 1 << 1 << 0 << 0x13 << Refusal::None;
        // Motor 1 uses 0x10 or 0x20 for its direction together with 0x03, motor 2 uses 0x40 or
        // 0x80 together with 0x0C. Reverse on motor 2 is therefore 0x80 + 0x0C = 0x8C.
        QTest::newRow("motor 2 reverse") << "motor" << 2 << 2 << 0 << 0x8C << Refusal::None;
        QTest::newRow("motor 1 both high") << "motor" << 1 << 3 << 0 << 0 << Refusal::OutOfRange;
        QTest::newRow("motor 3") << "motor" << 3 << 1 << 0 << 0 << Refusal::OutOfRange;
        // SetMotors takes the raw byte and passes it on unaltered, unlike SetMotor, which builds
        // the byte from a motor and its state.
        QTest::newRow("motors byte") << "motors" << 0 << 0x2F << 0 << 0x2F << Refusal::None;
    }
    void writes()
    {
        QFETCH(QString, command);
        QFETCH(int, n);
        QFETCH(int, value);
        QFETCH(int, outputs);
        QFETCH(int, motors);
        QFETCH(Refusal, refusal);
        auto device = Started();
        QVERIFY(device);
        // The start has already written outputs and motors once; without clearing, those calls
        // would count as the command's.
        SIM_VERIFY_OK(bus().ClearLog());
        QSignalSpy changed(device.get(), &ServedK7::changed);
        Refusal got = Refusal::None;
        if (command == "output")
            got = device->SetOutput(n, value != 0);
        else if (command == "outputs")
            got = device->SetOutputs(static_cast<uint8_t>(value));
        else if (command == "motor")
            got = device->SetMotor(n, value);
        else
            got = device->SetMotors(static_cast<uint8_t>(value));
        QCOMPARE(got, refusal);
        QCOMPARE(BusValue(bus().Output(Serial)), outputs);
        QCOMPARE(BusValue(bus().Motors(Serial)), motors);
        QCOMPARE(int(device->snapshot().outputs), outputs);
        QCOMPARE(int(device->snapshot().motors), motors);
        // Both functions are counted together, so a command that wrote through the wrong one, or
        // through both, shows up as well.
        const int written =
            Calls(rlbsim::Function::K7SetOutput) + Calls(rlbsim::Function::K7SetMotors);
        QCOMPARE(written, refusal == Refusal::None ? 1 : 0);
        // There is no wait before this count, so changed must be emitted inside the setter, and
        // not at the next poll.
        QCOMPARE(changed.size(), refusal == Refusal::None ? 1 : 0);
    }

    void pulseInvertsAndRestores()
    {
        // Starting from all OFF, a pulse turns an output ON: output 2 is bit 1, so 0xFF becomes
        // 0xFD and then 0xFF again.
        auto device = Started(0xFF);
        QVERIFY(device);
        SIM_VERIFY_OK(bus().ClearLog());
        QCOMPARE(device->Pulse(2), Refusal::None);
        QCOMPARE(BusValue(bus().Output(Serial)), 0xFD);
        // A second pulse while the first runs changes nothing.
        QCOMPARE(device->Pulse(2), Refusal::None);
        QCOMPARE(device->Pulse(9), Refusal::OutOfRange);
        QTRY_COMPARE_WITH_TIMEOUT(BusValue(bus().Output(Serial)), 0xFF, k7test::Deadline(3000));
        const auto log = bus().Log(rlbsim::Function::K7SetOutput);
        QVERIFY(log.ok());
        // One write inverts and one restores. A second pulse that was not ignored, or the one out
        // of range, would have added to them.
        QCOMPARE(log.value.size(), size_t{2});
        const int64_t apart = log.value[1].timeMs - log.value[0].timeMs;
        // A lower bound alone: a busy machine may stretch the gap, but the output must not be
        // restored early.
        QVERIFY2(apart >= 290, qPrintable(QString::number(apart)));
    }

    void writeEndsPulse()
    {
        auto device = Started(0xFF);
        QVERIFY(device);
        QCOMPARE(device->Pulse(1), Refusal::None);
        // The pulse has already turned output 1 ON, so this write asks for the state the bus
        // holds, 0xFE. What it changes is that the pending restore to OFF must no longer happen.
        QCOMPARE(device->SetOutput(1, true), Refusal::None);
        // Cleared after both writes, so a restore that still came would be the sole call in the
        // log.
        SIM_VERIFY_OK(bus().ClearLog());
        // Past the pulse's end, output 1 stays as written and nothing more is written.
        QTest::qWait(ServedK7::PulseMs + 200);
        QCOMPARE(BusValue(bus().Output(Serial)), 0xFE);
        QCOMPARE(Calls(rlbsim::Function::K7SetOutput), 0);
    }

    void failedStateAndRestart()
    {
        auto device = Started(0x0F);
        QVERIFY(device);
        QSignalSpy events(device.get(), &ServedK7::event);
        // The text has to be in place before the failure, because the event line is expected to
        // contain it.
        SIM_VERIFY_OK(bus().SetErrorText("line noise"));
        // Just one call fails. Later reads would succeed again, so the device staying failed is
        // its own doing and not the bus's.
        SIM_VERIFY_OK(bus().Fail(rlbsim::Function::K7GetInput, -7, 1));
        QTRY_VERIFY_WITH_TIMEOUT(device->snapshot().failed, k7test::Deadline(2000));
        QCOMPARE(device->snapshot().lastFailure, -7);
        QVERIFY(!events.isEmpty());
        const QString line = events.last().at(0).toString();
        QVERIFY2(line.contains("K7GetInput") && line.contains("-7") && line.contains("line noise"),
                 qPrintable(line));

        // In the failed state nothing reaches the driver: no poll, no write.
        SIM_VERIFY_OK(bus().ClearLog());
        QCOMPARE(device->SetOutput(1, false), Refusal::Failed);
        QCOMPARE(device->SetMotor(1, 1), Refusal::Failed);
        QCOMPARE(device->Pulse(1), Refusal::Failed);
        // Long enough for several polls to have run; without the wait an empty log would prove
        // nothing about polling.
        QTest::qWait(3 * ServedK7::PollMs);
        const auto log = bus().Log();
        QVERIFY(log.ok());
        QCOMPARE(log.value.size(), size_t{0});

        // The restart finds the K7 again and writes the start state once more.
        SIM_VERIFY_OK(bus().SetInputs(Serial, 0x33));
        QCOMPARE(device->Restart(), Refusal::None);
        QVERIFY(!device->snapshot().failed);
        QCOMPARE(device->snapshot().lastFailure, 0);
        // The log has not been cleared since the failure, so the one initialisation in it belongs
        // to the restart.
        QCOMPARE(Calls(rlbsim::Function::InitializeRLB), 1);
        QCOMPARE(BusValue(bus().Output(Serial)), 0x0F);
        QTRY_COMPARE_WITH_TIMEOUT(int(device->snapshot().inputs), 0x33, k7test::Deadline(2000));
    }

    // A write the driver refuses moves the device to the failed state at once, without a poll, and
    // the snapshot keeps the old motor byte because the K7 never took the new one.
    void failedWrite()
    {
        auto device = Started();
        QVERIFY(device);
        SIM_VERIFY_OK(bus().Fail(rlbsim::Function::K7SetMotors, -3, 1));
        QCOMPARE(device->SetMotor(2, 1), Refusal::Failed);
        QVERIFY(device->snapshot().failed);
        QCOMPARE(device->snapshot().lastFailure, -3);
        QCOMPARE(int(device->snapshot().motors), 0);
    }

    void restartWithoutK7StaysFailed()
    {
        auto device = Started();
        QVERIFY(device);
        // A restart is accepted from the failed state alone; a K7 that is being served is left
        // running.
        QCOMPARE(device->Restart(), Refusal::Working);
        SIM_VERIFY_OK(bus().Unplug(Serial));
        // No command is sent here: it is the poll that runs into the missing device, so the wait
        // must let the event loop run.
        QTRY_VERIFY(device->snapshot().failed);
        QCOMPARE(device->Restart(), Refusal::Failed);
        QVERIFY(device->snapshot().failed);
        // A failed restart also withdraws found, which an ordinary failure does not do by itself,
        // as startStateRefused shows.
        QVERIFY(!device->snapshot().found);
        // Plugged back in at address 4, which the snapshot must report after the restart.
        SIM_VERIFY_OK(bus().Plug(rlbsim::TypeK7, Serial, 4));
        QCOMPARE(device->Restart(), Refusal::None);
        QCOMPARE(device->snapshot().address, 4);
    }

    void readOnlyRefusesEveryWrite()
    {
        auto device = Started();
        QVERIFY(device);
        // Set after the start, so the start state has been written and the log is cleared of it
        // before the refusals are checked.
        device->SetReadOnly(true);
        SIM_VERIFY_OK(bus().ClearLog());
        QCOMPARE(device->SetOutput(1, false), Refusal::ReadOnly);
        QCOMPARE(device->SetOutputs(1), Refusal::ReadOnly);
        QCOMPARE(device->SetMotor(1, 1), Refusal::ReadOnly);
        QCOMPARE(device->SetMotors(1), Refusal::ReadOnly);
        QCOMPARE(device->Pulse(1), Refusal::ReadOnly);
        // A restart would initialise the bus and write the start state again, so it counts as a
        // write and is refused too.
        QCOMPARE(device->Restart(), Refusal::ReadOnly);
        QCOMPARE(Calls(rlbsim::Function::K7SetOutput), 0);
        QCOMPARE(Calls(rlbsim::Function::K7SetMotors), 0);
        QCOMPARE(Calls(rlbsim::Function::InitializeRLB), 0);
    }

    // The error column is a part of the message, because the full text holds things that vary: the
    // path of the temporary folder, or the PID of the holder.
    void startRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no driver library")
            << "driver" << int(ServedK7::Refused::Driver) << "missing.so"
            << "";
        QTest::newRow("InitializeRLB refused")
            << "init" << int(ServedK7::Refused::Failed) << "InitializeRLB failed with code -4"
            << "K7 failed: InitializeRLB failed with code -4: bus down";
        QTest::newRow("another gateway holds the K7")
            << "held" << int(ServedK7::Refused::Held) << "the K7 is controlled by k7gateway (PID "
            << "";
    }
    // Whatever stops the start is named, and nothing is written to the K7.
    void startRefused()
    {
        QFETCH(QString, how);
        QFETCH(int, refused);
        QFETCH(QString, error);
        QFETCH(QString, logged);
        QVERIFY(Fresh("static"));
        std::unique_ptr<ServedK7> first;
        if (how == "held") {
            // The holder lives in this same process and shares the lock folder, so the lock must
            // also keep out a second owner within one process.
            first = Device();
            QString started;
            QVERIFY2(first->Start(started), qPrintable(started));
        }
        // Removes the start writes of the holder, so that the count of 0 below speaks for the
        // refused device alone.
        SIM_VERIFY_OK(bus().ClearLog());
        SIM_VERIFY_OK(bus().SetErrorText("bus down"));
        if (how == "init")
            SIM_VERIFY_OK(bus().Fail(rlbsim::Function::InitializeRLB, -4, 1));
        auto device = Device();
        if (how == "driver")
            device->SetDriver(fresh_->dir.filePath("missing.so").toStdString());
        // Connected before Start, since the event is emitted while it runs.
        QSignalSpy events(device.get(), &ServedK7::event);
        QString why;
        QVERIFY(!device->Start(why));
        QCOMPARE(int(device->refused()), refused);
        QVERIFY2(why.contains(error), qPrintable(why));
        QStringList lines;
        for (const QList<QVariant>& e : events)
            lines << e.at(0).toString();
        // A missing driver or a held lock is not a failure of the K7 and must not be logged as
        // one; a refused initialisation must be, with the bus's error text at its end.
        if (logged.isEmpty())
            QVERIFY2(lines.filter("K7 failed").isEmpty(), qPrintable(lines.join('\n')));
        else
            QVERIFY2(lines.contains(logged), qPrintable(lines.join('\n')));
        QCOMPARE(Calls(rlbsim::Function::K7SetOutput) + Calls(rlbsim::Function::K7SetMotors), 0);
        QVERIFY(!device->snapshot().found);
        if (first)
            QCOMPARE(first->SetOutput(5, false), Refusal::None); // the holder still serves
    }

    // A start state the K7 refused leaves it served but failed, its inputs
    // unknown until the restart that reads them.
    void startStateRefused()
    {
        QVERIFY(Fresh("static"));
        SIM_VERIFY_OK(bus().SetInputs(Serial, 0x66));
        // Set before Start, which makes this call itself when it writes the start state.
        SIM_VERIFY_OK(bus().Fail(rlbsim::Function::K7SetMotors, -2, 1));
        auto device = Device(0x0F);
        QString error;
        // Start still reports success: the K7 was found and is owned, so a later Restart can bring
        // it back without a new device.
        QVERIFY2(device->Start(error), qPrintable(error));
        QVERIFY(device->snapshot().found);
        QVERIFY(device->snapshot().failed);
        QCOMPARE(device->snapshot().lastFailure, -2);
        QVERIFY(!device->snapshot().inputsKnown);
        QCOMPARE(device->Restart(), Refusal::None);
        QVERIFY(device->snapshot().inputsKnown);
        QCOMPARE(int(device->snapshot().inputs), 0x66);
        QCOMPARE(int(device->snapshot().outputs), 0x0F);
        QCOMPARE(BusValue(bus().Output(Serial)), 0x0F);
    }

    // The serial and record alone: nothing written and no owner lock, so a
    // controller may start beside it.
    void identifyWritesNothing()
    {
        QVERIFY(Fresh("default"));
        SIM_VERIFY_OK(bus().ClearLog());
        auto device = Device();
        QString error;
        QVERIFY2(device->Identify(error), qPrintable(error));
        QCOMPARE(device->snapshot().serial, Serial);
        QCOMPARE(device->snapshot().record.serial, Serial);
        QCOMPARE(Calls(rlbsim::Function::K7SetOutput) + Calls(rlbsim::Function::K7SetMotors), 0);
        // The identifying device is still alive here, so a lock it had taken would make this start
        // fail.
        auto controller = Device(0xAA);
        QVERIFY2(controller->Start(error), qPrintable(error));
        QCOMPARE(BusValue(bus().Output(Serial)), 0xAA);
    }

    // Only a pulse still running at Close is put back and logged; one that ended by itself or by a
    // write leaves Close nothing to restore.
    void closePutsPulseBack_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("logged");
        QTest::newRow("closed during the pulse") << "" << true;
        QTest::newRow("the pulse ran its course") << "wait" << false;
        QTest::newRow("a write ended the pulse") << "write" << false;
    }
    void closePutsPulseBack()
    {
        QFETCH(QString, then);
        QFETCH(bool, logged);
        auto device = Started(0xFF);
        QVERIFY(device);
        QSignalSpy events(device.get(), &ServedK7::event);
        QCOMPARE(device->Pulse(3), Refusal::None);
        // Output 3 is bit 2, so the pulse turns 0xFF into 0xFB.
        QCOMPARE(BusValue(bus().Output(Serial)), 0xFB);
        if (then == "wait")
            QTRY_COMPARE_WITH_TIMEOUT(BusValue(bus().Output(Serial)), 0xFF, k7test::Deadline(3000));
        else if (then == "write")
            QCOMPARE(device->SetOutput(3, true), Refusal::None);
        device->Close();
        // After the write, output 3 was ordered ON and stays so (0xFB). In the other two rows it
        // is OFF again, restored by Close or by the pulse's own end.
        QCOMPARE(BusValue(bus().Output(Serial)), then == "write" ? 0xFB : 0xFF);
        QStringList lines;
        for (const QList<QVariant>& e : events)
            lines << e.at(0).toString();
        QCOMPARE(lines.contains("output 3 put back from its pulse"), logged);
        QCOMPARE(int(device->snapshot().outputs), BusValue(bus().Output(Serial)));
    }

    void closeClosesOnce()
    {
        auto device = Started();
        QVERIFY(device);
        SIM_VERIFY_OK(bus().ClearLog());
        device->Close();
        device->Close();
        // Runs the destructor before the count, so a close made there as well would be seen.
        device.reset();
        QCOMPARE(Calls(rlbsim::Function::CloseRLB), 1);
    }
};

// The tests need no display, but they do need the application object and its event loop, on which
// polls and pulses run.
QTEST_GUILESS_MAIN(TestServedK7)
#include "tst_ServedK7.moc"
