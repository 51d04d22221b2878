// The twelve functions of the simulated driver library read and change the bus
// that the back door sets up and checks.
#include <QTest>

#include <dlfcn.h>
#include <functional>
#include <map>

#include "FreshBus.h"
#include "SimDriver.h"

using namespace rlbsim;

namespace {

using DriverCall = std::function<int32_t(RlbDriver&)>;

// Walks the bus by index and joins one "type serial @address" entry per device, so the default
// scenario gives "K7 417 @2, P3 1001 @5" with k7Index 0. A GetDeviceInfo failure returns a text
// naming the index instead, which matches no expected list and so shows in the failed comparison
// where the walk stopped.
QString DescribeDiscovery(RlbDriver& driver, int& k7Index)
{
    QStringList parts;
    // Set before the first driver call, so a bus with no devices or without K7 417 reports -1
    // rather than whatever the caller passed in.
    k7Index = -1;
    const int32_t count = driver.GetNumberOfDevices();
    for (int32_t i = 0; i < count; ++i) {
        int32_t type = 0, serial = 0, spare = 0, address = 0;
        if (driver.GetDeviceInfo(i, type, serial, spare, address) != 0)
            return "GetDeviceInfo failed at index " + QString::number(i);
        if (type == TypeK7 && serial == 417)
            k7Index = i;
        parts << QString("%1 %2 @%3")
                     .arg(QString::fromStdString(TypeName(type)))
                     .arg(serial)
                     .arg(address);
    }
    return parts.join(", ");
}

} // namespace

// The driver is loaded once for the whole run, while the bus behind it is replaced before each
// test function and each data row. Most tests act through one side and check through the other: a
// driver call is confirmed by reading the bus, or a bus change by asking the driver.
class TestDriver : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before any test; if it fails, the test functions are not run, so
    // they can use driver_ without checking it.
    void initTestCase()
    {
        std::string error;
        driver_ = LoadSimDriver(error);
        QVERIFY2(driver_, error.c_str());
    }

    // Qt Test runs this before each data row too, so no row sees outputs, log entries or injected
    // failures left by another. The bus is made before InitializeRLB because the driver call needs
    // one to work on.
    void init()
    {
        fresh_ = std::make_unique<FreshBus>();
        SIM_VERIFY_OK(fresh_->Make());
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
    }

    void discovery_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("devices");
        QTest::addColumn<int>("k7Index");
        QTest::newRow("default") << "default"
                                 << "K7 417 @2, P3 1001 @5" << 0;
        QTest::newRow("empty") << "empty"
                               << "" << -1;
        QTest::newRow("two K7s") << "two-k7"
                                 << "K7 417 @2, K7 418 @3" << 0;
        // Here the index and the address of the K7 differ (3 and 4), so code that mixed up the two
        // would fail.
        QTest::newRow("K7 at index 3") << "k7-at-3"
                                       << "P3 1001 @0, RX4 1002 @1, VT8 1003 @3, K7 417 @4" << 3;
        QTest::newRow("static inputs") << "static"
                                       << "K7 417 @2, P3 1001 @5" << 0;
    }

    void discovery()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, devices);
        QFETCH(int, k7Index);
        SIM_VERIFY_OK(fresh_->bus.Init(scenario.toStdString()));
        QCOMPARE(driver_->InitializeRLB(0, 1), Ok);
        // DescribeDiscovery has no way to yield -2, so this start value cannot pass for a result.
        // The call must come before the comparison of found, since it fills it.
        int found = -2;
        QCOMPARE(DescribeDiscovery(*driver_, found), devices);
        QCOMPARE(found, k7Index);

        // These are the nearest indexes outside the valid range on either side: the count is one
        // past the last device, and is 0 on the empty bus. The -5 values must survive, which shows
        // that a refused call leaves its out-arguments alone.
        for (const int32_t index : {driver_->GetNumberOfDevices(), -1}) {
            int32_t type = -5, serial = -5, spare = -5, address = -5;
            QCOMPARE(driver_->GetDeviceInfo(index, type, serial, spare, address), ErrNoDevice);
            QCOMPARE(QList<int>({type, serial, spare, address}), QList<int>({-5, -5, -5, -5}));
            QVERIFY(LastError().startsWith("No device at index " + QString::number(index)));
        }
    }

    void allDeviceInfo()
    {
        // Version 300 does not fit in a byte, and both values differ from the K7's 261 and 2024,
        // so factory data taken from the wrong device or cut short would show.
        SIM_VERIFY_OK(fresh_->bus.SetFactory(1001, "version", 300));
        SIM_VERIFY_OK(fresh_->bus.SetFactory(1001, "year", 1999));
        // Eight slots receive the out-arguments; the ninth is passed to no call and must stay -5.
        // The list is not reset between calls, so the second comparison also proves that the P3's
        // values replace the K7's.
        QList<int> info(9, -5);
        auto ask = [&](int32_t index) {
            return driver_->GetAllDeviceInfo(index, info[0], info[1], info[2], info[3], info[4],
                                             info[5], info[6], info[7]);
        };
        QCOMPARE(ask(0), Ok);
        QCOMPARE(info, QList<int>({TypeK7, 417, 261, 2, 3, 14, 2024, 256, -5}));
        QCOMPARE(ask(1), Ok);
        QCOMPARE(info, QList<int>({TypeP3, 1001, 300, 5, 3, 14, 1999, 256, -5}));
        QCOMPARE(ask(2), ErrNoDevice);
    }

    // An output is on when its bit is 0, and the input word is the complement of the output byte:
    // 0xA5 written gives 0x5A read, and 0xFE gives 0x01.
    void inputsFollowOutputs_data()
    {
        QTest::addColumn<int>("outputs");
        QTest::addColumn<int>("inputs");
        QTest::newRow("all outputs on") << 0x00 << 0xFF;
        QTest::newRow("all outputs off") << 0xFF << 0x00;
        QTest::newRow("output 1 on") << 0xFE << 0x01;
        QTest::newRow("output 8 on") << 0x7F << 0x80;
        QTest::newRow("alternate") << 0xA5 << 0x5A;
    }

    void inputsFollowOutputs()
    {
        QFETCH(int, outputs);
        QFETCH(int, inputs);
        QCOMPARE(driver_->K7SetOutput(2, outputs), Ok);
        // Starting from -1 catches a call that reports Ok without storing anything; a start of 0
        // would hide that in the row expecting 0x00.
        int32_t read = -1;
        QCOMPARE(driver_->K7GetInput(2, read), Ok);
        QCOMPARE(read, inputs);
        QCOMPARE(fresh_->bus.Output(417).value, outputs);
    }

    void inputsSetByHandIgnoreOutputs_data()
    {
        // The row with 0x1FF (nine bits) shows that an input word is not cut to a byte, unlike the
        // values accepted for outputs and motors. The static row sets no inputs and still expects
        // 0 throughout.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("setInputs"); // -1: leave them
        QTest::addColumn<int>("inputs");
        QTest::newRow("set to a word past a byte") << "default" << 0x1FF << 0x1FF;
        QTest::newRow("set to a byte") << "default" << 0x21 << 0x21;
        QTest::newRow("static scenario") << "static" << -1 << 0;
    }

    void inputsSetByHandIgnoreOutputs()
    {
        QFETCH(QString, scenario);
        QFETCH(int, setInputs);
        QFETCH(int, inputs);
        SIM_VERIFY_OK(fresh_->bus.Init(scenario.toStdString()));
        if (setInputs >= 0)
            SIM_VERIFY_OK(fresh_->bus.SetInputs(417, setInputs));
        // If the inputs still followed the outputs, these three writes would read back as 0xFF,
        // 0x0F and 0x00. One unchanged answer for all three shows that the link is cut.
        for (const int32_t outputs : {0x00, 0xF0, 0xFF}) {
            QCOMPARE(driver_->K7SetOutput(2, outputs), Ok);
            int32_t read = -1;
            QCOMPARE(driver_->K7GetInput(2, read), Ok);
            QCOMPARE(read, inputs);
        }
    }

    // Addresses 15 and -1 give ErrNoDevice here, the same as a free address, whereas
    // SetDeviceAddress answers ErrBadArgument for them.
    void k7AnswersAtItsAddressOnly_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read at a free address") << "get" << 7 << "No device answers at address 7";
        QTest::newRow("read at the P3")
            << "get" << 5 << "The device at address 5 is a P3, not a K7";
        QTest::newRow("write outputs at the P3") << "output" << 5 << "address 5 is a P3";
        QTest::newRow("write motors at address 15") << "motors" << 15 << "at address 15";
        QTest::newRow("write outputs at address -1") << "output" << -1 << "at address -1";
    }

    void k7AnswersAtItsAddressOnly()
    {
        QFETCH(QString, call);
        QFETCH(int, address);
        QFETCH(QString, reason);
        int32_t read = -5;
        // A call name other than "get" or "output" falls through to the motors. The written 0x33
        // is nonzero so that a write reaching K7 417 by mistake would show against the 0 expected
        // below.
        const int32_t result = call == "get"      ? driver_->K7GetInput(address, read)
                               : call == "output" ? driver_->K7SetOutput(address, 0x33)
                                                  : driver_->K7SetMotors(address, 0x33);
        QCOMPARE(result, ErrNoDevice);
        QCOMPARE(read, -5);
        QVERIFY2(LastError().contains(reason), qPrintable(LastError()));
        QCOMPARE(fresh_->bus.Output(417).value, 0);
        QCOMPARE(fresh_->bus.Motors(417).value, 0);
    }

    // 255 and 256 sit on either side of the upper limit, and -1 is just below the lower one.
    // Outputs and motors are checked separately because they are separate driver calls.
    void writesTakeBytesOnly_data()
    {
        QTest::addColumn<bool>("motors");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("result");
        QTest::newRow("outputs 255") << false << 255 << Ok;
        QTest::newRow("outputs 256") << false << 256 << ErrBadArgument;
        QTest::newRow("outputs -1") << false << -1 << ErrBadArgument;
        QTest::newRow("motors 255") << true << 255 << Ok;
        QTest::newRow("motors 256") << true << 256 << ErrBadArgument;
        QTest::newRow("motors -1") << true << -1 << ErrBadArgument;
    }

    void writesTakeBytesOnly()
    {
        QFETCH(bool, motors);
        QFETCH(int, value);
        QFETCH(int, result);
        QCOMPARE(motors ? driver_->K7SetMotors(2, value) : driver_->K7SetOutput(2, value), result);
        const int32_t stored =
            motors ? fresh_->bus.Motors(417).value : fresh_->bus.Output(417).value;
        // A refused value must leave the 0 of the fresh bus, not a truncated byte: 256 cut to a
        // byte would also be 0, but -1 would be stored as 255.
        QCOMPARE(stored, result == Ok ? value : 0);
        if (result != Ok)
            QVERIFY2(LastError().contains("is not a byte"), qPrintable(LastError()));
    }

    // The afterwards column is what the same call returns once the failure is over. That is Ok for
    // the functions returning a status, but 2 for GetNumberOfDevices, which returns the number of
    // devices on the default bus.
    void injectedFailure_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("count"); // 0: until cleared
        QTest::addColumn<int>("afterwards");
        QTest::newRow("K7GetInput for two calls") << "K7GetInput" << 7 << 2 << Ok;
        QTest::newRow("K7SetOutput until cleared") << "K7SetOutput" << 5 << 0 << Ok;
        QTest::newRow("GetDeviceInfo once") << "GetDeviceInfo" << 12 << 1 << Ok;
        QTest::newRow("GetNumberOfDevices gives the code as the count")
            << "GetNumberOfDevices" << 20 << 1 << 2;
        QTest::newRow("ResetRLB with a negative code") << "ResetRLB" << -3 << 3 << Ok;
        QTest::newRow("InitializeRLB until cleared") << "InitializeRLB" << 99 << 0 << Ok;
    }

    void injectedFailure()
    {
        QFETCH(QString, function);
        QFETCH(int, code);
        QFETCH(int, count);
        QFETCH(int, afterwards);
        // A name in the function column must be known to FunctionFromName, whose result is
        // dereferenced here, and must also be a key in Calls, whose map throws from at() when the
        // key is absent.
        const Function failing = *FunctionFromName(function.toStdString());
        SIM_VERIFY_OK(
            fresh_->bus.Fail(failing, code, count > 0 ? std::optional(count) : std::nullopt));
        // Without this, the InitializeRLB made by init() would be the first log entry in the
        // InitializeRLB row, and the check of log.front() would read its result instead of the
        // injected one.
        SIM_VERIFY_OK(fresh_->bus.ClearLog());
        bool outsTouched = false;
        const DriverCall call = Calls(outsTouched).at(function);

        // A counted failure is used up exactly: with count 2, two calls return the code and the
        // next one succeeds. A failure lasting until cleared has no number to exhaust, so three
        // calls stand in for it.
        for (int i = 0; i < (count > 0 ? count : 3); ++i)
            QCOMPARE(call(*driver_), code);
        QVERIFY(!outsTouched);
        QCOMPARE(fresh_->bus.Output(417).value, 0);
        QCOMPARE(LastError(), QStringLiteral("failure injected by rlbsim"));
        // Code 0 ends a failure that has no count. A counted one must end by itself, so it is not
        // cleared here.
        if (count == 0)
            SIM_VERIFY_OK(fresh_->bus.Fail(failing, 0));
        QCOMPARE(call(*driver_), afterwards);
        // The filter leaves out the GetLastErrorText entry that LastError() adds, so the first
        // entry is an injected failure and the last is the call made after it.
        const std::vector<LogEntry> log = fresh_->bus.Log(failing).value;
        QCOMPARE(log.front().result, code);
        QCOMPARE(log.back().result, afterwards);
    }

    // k7Address is where the K7 must answer afterwards, which stays 2 in the refused rows. Giving
    // the K7 its own address is accepted, so a device does not count as a conflict with itself.
    void setDeviceAddress_data()
    {
        QTest::addColumn<int>("serial");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("k7Address");
        QTest::newRow("move the K7") << 417 << 9 << Ok << 9;
        QTest::newRow("the K7 to its own address") << 417 << 2 << Ok << 2;
        QTest::newRow("move the P3 to 0") << 1001 << 0 << Ok << 2;
        QTest::newRow("unknown serial") << 999 << 9 << ErrNoDevice << 2;
        QTest::newRow("address 15") << 417 << 15 << ErrBadArgument << 2;
        QTest::newRow("address -1") << 417 << -1 << ErrBadArgument << 2;
        QTest::newRow("address held by the P3") << 417 << 5 << ErrAddressInUse << 2;
    }

    void setDeviceAddress()
    {
        QFETCH(int, serial);
        QFETCH(int, address);
        QFETCH(int, result);
        QFETCH(int, k7Address);
        QCOMPARE(driver_->SetDeviceAddress(serial, address), result);
        QCOMPARE(fresh_->bus.Address(417).value, k7Address);
        if (result != Ok)
            QVERIFY(!LastError().isEmpty());
        // The stored address alone is not enough: the K7 must answer at the new address and, if it
        // moved, no longer at 2.
        int32_t inputs = 0;
        QCOMPARE(driver_->K7GetInput(k7Address, inputs), Ok);
        if (k7Address != 2)
            QCOMPARE(driver_->K7GetInput(2, inputs), ErrNoDevice);
    }

    void baudRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("accepted");
        for (const int rate : {9600, 19200, 38400, 57600, 115200})
            QTest::addRow("%d", rate) << rate << true;
        for (const int rate : {0, 300, 14400, 115201, -9600})
            QTest::addRow("%d refused", rate) << rate << false;
    }

    void baudRate()
    {
        QFETCH(int, rate);
        QFETCH(bool, accepted);
        // A known rate is set first and differs from the 9600 that ResetRLB restores. A refused
        // rate must leave 38400, so falling back to the default would be caught, and accepting
        // 9600 is visible as a change.
        QCOMPARE(driver_->SetBaudRate(38400), Ok);
        QCOMPARE(driver_->SetBaudRate(rate) == Ok, accepted);
        QCOMPARE(fresh_->bus.BaudRate().value, accepted ? rate : 38400);
    }

    // Both K7s and the baud rate first get values other than their reset ones; otherwise a reset
    // that did nothing, or reached only one K7, would pass.
    void resetClearsEveryK7()
    {
        SIM_VERIFY_OK(fresh_->bus.Init("two-k7"));
        QCOMPARE(driver_->SetBaudRate(57600), Ok);
        for (const int32_t address : {2, 3}) {
            QCOMPARE(driver_->K7SetOutput(address, 0x55), Ok);
            QCOMPARE(driver_->K7SetMotors(address, 35), Ok);
        }
        QCOMPARE(driver_->ResetRLB(), Ok);
        QCOMPARE(fresh_->bus.BaudRate().value, 9600);
        for (const int32_t serial : {417, 418}) {
            QCOMPARE(fresh_->bus.Output(serial).value, 0);
            QCOMPARE(fresh_->bus.Motors(serial).value, 0);
        }
    }

    void errorText()
    {
        int32_t inputs = 0;
        QCOMPARE(driver_->K7GetInput(9, inputs), ErrNoDevice);
        QCOMPARE(LastError(), QString("No device answers at address 9"));
        // A later success keeps the text of the last failure.
        QCOMPARE(driver_->K7GetInput(2, inputs), Ok);
        QCOMPARE(LastError(), QString("No device answers at address 9"));

        // The set text replaces what the driver reports but not what it records. SetBaudRate(1)
        // fails while "Bus jammed" is in force, and its own message appears after the second
        // SetErrorText.
        SIM_VERIFY_OK(fresh_->bus.SetErrorText("Bus jammed"));
        QCOMPARE(driver_->SetBaudRate(1), ErrBadArgument);
        QCOMPARE(LastError(), QString("Bus jammed"));
        SIM_VERIFY_OK(fresh_->bus.SetErrorText(""));
        QVERIFY(LastError().startsWith("Baud rate 1 is not one of"));
        QCOMPARE(fresh_->bus.Log(Function::GetLastErrorText).value.back().Text(),
                 std::string("GetLastErrorText() = 0"));
    }

    void errorTextStaysInsideTheBuffer()
    {
        // The text must have at least RlbErrorTextSize - 1 characters, or the length check below
        // could not hold.
        SIM_VERIFY_OK(fresh_->bus.SetErrorText(std::string(700, 'x')));
        // RTLD_NOLOAD yields a handle only for a library already in the process, so this reaches
        // the copy loaded for driver_. Calling the raw function allows a buffer larger than the
        // driver's own text buffer.
        auto raw = reinterpret_cast<GetLastErrorText_t>(
            dlsym(dlopen(RLBSIM_LIBRARY, RTLD_NOW | RTLD_NOLOAD), "GetLastErrorText"));
        QVERIFY(raw != nullptr);
        // The 64 extra bytes are a guard zone: the text must be cut to leave room for its
        // terminating zero, and every '#' after the stated size must survive.
        QByteArray buffer(RlbErrorTextSize + 64, '#');
        QCOMPARE(raw(buffer.data()), Ok);
        QCOMPARE(qstrlen(buffer.constData()), uint(RlbErrorTextSize - 1));
        QCOMPARE(buffer.mid(RlbErrorTextSize), QByteArray(64, '#'));
    }

    void logShowsEveryFunction()
    {
        // Init also leaves an empty log, so the InitializeRLB from init() is not in the list. In
        // this scenario address 5 is free for the SetDeviceAddress call below; on the default bus
        // the P3 holds it.
        SIM_VERIFY_OK(fresh_->bus.Init("two-k7"));
        int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
        ErrorTextBuffer text{};
        // The return values are ignored because the log lines carry them. The calls must stay in
        // the order of the expected list, including the refused K7GetInput(9), which is logged
        // with its code 3.
        driver_->InitializeRLB(0, 1);
        driver_->GetNumberOfDevices();
        driver_->GetDeviceInfo(0, a, b, c, d);
        driver_->GetAllDeviceInfo(0, a, b, c, d, e, f, g, h);
        driver_->K7GetInput(2, a);
        driver_->K7GetInput(9, a);
        driver_->K7SetOutput(2, 4);
        driver_->K7SetMotors(2, 35);
        driver_->SetDeviceAddress(417, 5);
        driver_->SetBaudRate(57600);
        driver_->ResetRLB();
        driver_->GetLastErrorText(text);
        driver_->CloseRLB();
        QStringList lines;
        for (const LogEntry& entry : fresh_->bus.Log().value)
            lines << QString::fromStdString(entry.Text());
        QCOMPARE(lines, QStringList(
                            {"InitializeRLB(0, 1) = 0", "GetNumberOfDevices() = 2",
                             "GetDeviceInfo(0) = 0", "GetAllDeviceInfo(0) = 0", "K7GetInput(2) = 0",
                             "K7GetInput(9) = 3", "K7SetOutput(2, 4) = 0", "K7SetMotors(2, 35) = 0",
                             "SetDeviceAddress(417, 5) = 0", "SetBaudRate(57600) = 0",
                             "ResetRLB() = 0", "GetLastErrorText() = 0", "CloseRLB() = 0"}));
    }

private:
    // Asking for the text is itself a driver call and adds a GetLastErrorText entry to the log.
    QString LastError() { return LastErrorText(*driver_); }

    // One call of each function that can fail by injection, noting when a
    // failed call wrote to its out-arguments anyway.
    static std::map<QString, DriverCall> Calls(bool& outsTouched)
    {
        // The lambdas hold a reference to the caller's flag, so it must outlive the map.
        return {
            {"K7GetInput",
             [&](RlbDriver& d) {
                 int32_t inputs = -5;
                 const int32_t result = d.K7GetInput(2, inputs);
                 // Only a failed call counts, since a successful one is meant to write. The |=
                 // keeps a hit from an earlier call when later ones behave.
                 outsTouched |= result != Ok && inputs != -5;
                 return result;
             }},
            {"GetDeviceInfo",
             [&](RlbDriver& d) {
                 int32_t type = -5, serial = -5, spare = -5, address = -5;
                 const int32_t result = d.GetDeviceInfo(0, type, serial, spare, address);
                 outsTouched |= result != Ok && (type != -5 || serial != -5 || address != -5);
                 return result;
             }},
            {"K7SetOutput", [](RlbDriver& d) { return d.K7SetOutput(2, 0x0F); }},
            {"GetNumberOfDevices", [](RlbDriver& d) { return d.GetNumberOfDevices(); }},
            {"ResetRLB", [](RlbDriver& d) { return d.ResetRLB(); }},
            {"InitializeRLB", [](RlbDriver& d) { return d.InitializeRLB(0, 1); }},
        };
    }

    std::unique_ptr<RlbDriver> driver_;
    // Declared after driver_, so it is destroyed first, while the driver object still exists.
    std::unique_ptr<FreshBus> fresh_;
};

// Supplies a main() with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestDriver)
#include "tst_driver.moc"
