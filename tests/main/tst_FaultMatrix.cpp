// Every place the panel calls the driver, against a driver that misbehaves
// there: an error code, values out of range, or an error text that fills
// the whole buffer with no terminator. Each must leave the panel in the state
// its handler gives, show its one message, and never crash.
#include <QTimer>

#include "PanelFixture.h"
#include "frmDigital.h"
#include "frmFactoryInfo.h"
#include "frmK7MotorCtrl.h"

using namespace Declarations;
using rlbsim::Function;

namespace {

// Code returns 7 with a short text, Text returns 7 with a buffer full of 'E' and no terminator,
// and Values lets the call go through but hands back the row's value.
enum Fault { Code, Values, Text };

constexpr int32_t FaultCode = 7;
const QString UnterminatedText(RlbErrorTextSize, QLatin1Char('E'));

// The simulated driver with one function made to misbehave once armed.
class FaultyDriver final : public RlbDriver {
public:
    explicit FaultyDriver(RlbDriver& real) : real_(real) {}

    // The fault stays armed for the rest of the test: each later call of this function is hit, and
    // calls of the others go to the simulated driver.
    void Arm(Function function, Fault fault, int32_t value)
    {
        function_ = function;
        fault_ = fault;
        value_ = value;
        armed_ = true;
    }

    int32_t InitializeRLB(int32_t a, int32_t b) override
    {
        return Hit(Function::InitializeRLB) ? Failure() : real_.InitializeRLB(a, b);
    }
    int32_t GetNumberOfDevices() override
    {
        // The count is the return value itself and there is no separate code, so the fault can
        // just put another number in its place.
        return Hit(Function::GetNumberOfDevices) ? value_ : real_.GetNumberOfDevices();
    }
    int32_t GetDeviceInfo(int32_t index, int32_t& type, int32_t& serial, int32_t& spare,
                          int32_t& address) override
    {
        // The simulated driver is asked first, so the values are filled in even when a failure
        // code follows; the panel has to go by the code and not by values that look good.
        const int32_t code = real_.GetDeviceInfo(index, type, serial, spare, address);
        if (!Hit(Function::GetDeviceInfo))
            return code;
        if (fault_ != Values)
            return Failure();
        // Just the type is changed; the code and the rest stay as the bus gave them. With 99 at
        // each index no device is taken for the K7.
        type = value_;
        return code;
    }
    int32_t GetAllDeviceInfo(int32_t index, int32_t& type, int32_t& serial, int32_t& version,
                             int32_t& address, int32_t& month, int32_t& day, int32_t& year,
                             int32_t& config) override
    {
        const int32_t code =
            real_.GetAllDeviceInfo(index, type, serial, version, address, month, day, year, config);
        if (!Hit(Function::GetAllDeviceInfo))
            return code;
        if (fault_ != Values)
            return Failure();
        // For the row's -70000 this gives version -70000, config 70000, month 13, day 32 and year
        // -1, all with the code of a good read.
        version = value_;
        month = 13;
        day = 32;
        year = -1;
        config = -value_;
        return code;
    }
    int32_t K7GetInput(int32_t address, int32_t& inputs) override
    {
        const int32_t code = real_.K7GetInput(address, inputs);
        if (!Hit(Function::K7GetInput))
            return code;
        if (fault_ != Values)
            return Failure();
        // The code of the good read is kept, so the word alone is wrong; this is how 256 or -1
        // reaches the panel with result 0.
        inputs = value_;
        return code;
    }
    int32_t K7SetOutput(int32_t address, int32_t outputs) override
    {
        // When hit, the write skips the simulated driver, so a refused write leaves the simulated
        // device as it was.
        return Hit(Function::K7SetOutput) ? Failure() : real_.K7SetOutput(address, outputs);
    }
    int32_t K7SetMotors(int32_t address, int32_t motors) override
    {
        return Hit(Function::K7SetMotors) ? Failure() : real_.K7SetMotors(address, motors);
    }
    int32_t SetDeviceAddress(int32_t serial, int32_t address) override
    {
        return Hit(Function::SetDeviceAddress) ? Failure()
                                               : real_.SetDeviceAddress(serial, address);
    }
    int32_t SetBaudRate(int32_t rate) override
    {
        return Hit(Function::SetBaudRate) ? Failure() : real_.SetBaudRate(rate);
    }
    int32_t ResetRLB() override { return Hit(Function::ResetRLB) ? Failure() : real_.ResetRLB(); }
    int32_t GetLastErrorText(ErrorTextBuffer& buffer) override
    {
        // failed_ is set by Failure(), so a Values fault still gets the simulated driver's own
        // text. The row with count 17 relies on this for "No device at index 2".
        if (!failed_)
            return real_.GetLastErrorText(buffer);
        // The whole buffer, and for the text fault not one terminator in it.
        buffer.fill('E');
        if (fault_ == Code) {
            // The text has 14 characters and the terminator goes to index 14; the rest of the
            // buffer stays 'E', so reading past the terminator would show.
            const QByteArray text = "Fault injected";
            std::copy(text.begin(), text.end(), buffer.begin());
            buffer[static_cast<std::size_t>(text.size())] = '\0';
        }
        return 0;
    }
    int32_t CloseRLB() override { return Hit(Function::CloseRLB) ? Failure() : real_.CloseRLB(); }

private:
    bool Hit(Function function) const { return armed_ && function == function_; }
    // Remembers that an injected code went out, which switches GetLastErrorText over to the
    // injected text.
    int32_t Failure()
    {
        failed_ = true;
        return FaultCode;
    }

    RlbDriver& real_;
    Function function_ = Function::CloseRLB;
    Fault fault_ = Code;
    int32_t value_ = 0;
    bool armed_ = false;
    bool failed_ = false;
};

// Plays the user of a dialog whose write the fault hits: one press, then OK
// once the handler has come back, or OK from the rescue should it hang.
void PressInDialog(Panel& p, bool motor)
{
    // The rescue closes the dialog in use by calling the OK handler itself instead of click(),
    // which has no effect on a disabled button.
    DialogUser user(
        [&p, motor] {
            if (motor && p.form->MotorDialog())
                p.form->MotorDialog()->cmdOK_Click();
            else if (!motor && p.form->OutputDialog())
                p.form->OutputDialog()->cmdOK_Click();
            return true;
        },
        5);
    if (motor) {
        // The press is queued before the dialog is opened, so it is waiting when the click below
        // shows the dialog.
        user.then([&p] { p.form->MotorDialog()->cmdReverse->click(); });
        p.form->imgMotorStatus_Click(0);
    } else {
        user.then([&p] { p.form->OutputDialog()->cmdOff->click(); });
        // Index 2 is output 3. After the start the outputs are on, so Off is a real change and
        // leads to a write.
        p.form->picOutputBit_Click(2);
    }
    if (!user.ok())
        qWarning("%s", user.where().constData());
    if (motor && p.form->MotorDialog())
        p.form->MotorDialog()->cmdOK->click();
    if (!motor && p.form->OutputDialog())
        p.form->OutputDialog()->cmdOK->click();
}

// What makes the panel reach one call site, with the fault armed at the
// right moment: start-up sites before the start, the others after it.
struct Site {
    Function function;
    // Form_Load makes the start-up calls by itself, so those sites have an empty reach.
    bool atStartUp;
    std::function<void(Panel&)> reach;
};

// Built once and shared by all rows. The keys are the texts of the site column and must match them
// exactly, as at() throws for an unknown one. The same driver function can have two sites, such as
// K7SetOutput at the start and from its dialog, since each is reached through different panel
// code.
const std::map<QString, Site>& Sites()
{
    static const std::map<QString, Site> sites{
        {"start: InitializeRLB", {Function::InitializeRLB, true, [](Panel&) {}}},
        {"start: GetNumberOfDevices", {Function::GetNumberOfDevices, true, [](Panel&) {}}},
        {"start: GetDeviceInfo", {Function::GetDeviceInfo, true, [](Panel&) {}}},
        {"start: K7SetMotors", {Function::K7SetMotors, true, [](Panel&) {}}},
        {"start: K7SetOutput", {Function::K7SetOutput, true, [](Panel&) {}}},
        {"poll: K7GetInput",
         {Function::K7GetInput, false, [](Panel& p) { p.form->UpdateDisplay(); }}},
        {"output dialog: K7SetOutput",
         {Function::K7SetOutput, false, [](Panel& p) { PressInDialog(p, false); }}},
        {"motor dialog: K7SetMotors",
         {Function::K7SetMotors, false, [](Panel& p) { PressInDialog(p, true); }}},
        {"Set Address: SetDeviceAddress",
         {Function::SetDeviceAddress, false,
          [](Panel& p) {
              p.messages.answers.push_back("9");
              p.form->mnuLocalRLBChangeAdd->trigger();
          }}},
        {"Set Baud Rate: SetBaudRate",
         {Function::SetBaudRate, false,
          [](Panel& p) {
              p.messages.answers.push_back("19200");
              p.form->mnuLocalRLBSetBaudRate->trigger();
          }}},
        {"Reset RLB: ResetRLB",
         {Function::ResetRLB, false, [](Panel& p) { p.form->mnuLocalRLBResetRLB->trigger(); }}},
        {"Factory Info: GetAllDeviceInfo",
         {Function::GetAllDeviceInfo, false,
          [](Panel& p) {
              p.form->mnuLocalGetFactoryInfo->trigger();
              if (p.form->FactoryDialog())
                  p.form->FactoryDialog()->cmdOK->click();
          }}},
        {"exit: CloseRLB", {Function::CloseRLB, false, [](Panel& p) { p.form->close(); }}},
    };
    return sites;
}

const QString FailedBox = QStringLiteral(
    "Failed|information|The K7 Failed, click GetLastError and/or Restart Device in the Commands menu.");
const QString NotFoundBox =
    QStringLiteral("Error|error|The K7 was not found on the RLB bus, exiting program.");
// %1: the driver's text; %2: the code.
const QString DriverBox = QStringLiteral("Error Code %2|warning|%1");
const QString InitFailedBox =
    QStringLiteral("Error code %2|error|Initialization failed, exiting program!");

} // namespace

class FaultMatrixTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { dropRaiseWarnings(); }
    void fault_data();
    void fault();
};

// Ten sites run with both error faults, two with the code alone, and six rows use values, 28 in
// all. ending and failed are separate outcomes: a start that ends the program is not the failed
// state, and a refused reset is neither.
void FaultMatrixTest::fault_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("boxes"); // %1 stands for the driver's text, %2 for the code
    QTest::addColumn<int>("ending");        // the program's end status, -1 when it runs on
    QTest::addColumn<bool>("failed");       // the failed state

    // An error while the bus is opened or searched shows two boxes in this order, the driver's
    // text and then the notice that the program is ending. A refused write at the start leads to
    // the failed state instead.
    const QStringList initFailed{DriverBox, InitFailedBox};
    const QStringList failed{FailedBox};
    const QStringList setAddress{"input:Set Address|0", FailedBox};
    const QStringList setBaud{"input:Set Baud Rate|9600", FailedBox};
    for (const Fault fault : {Code, Text}) {
        const char* kind = fault == Code ? "code 7" : "512-byte unterminated text";
        const auto row = [&](const char* site) {
            // Returns the address of the row, because a lambda with a deduced return type would
            // otherwise return QTestData by value, and that type cannot be copied.
            return &QTest::newRow(qPrintable(QStringLiteral("%1 | %2").arg(site, kind)));
        };
        *row("start: InitializeRLB")
            << "start: InitializeRLB" << int(fault) << 0 << initFailed << 1 << false;
        *row("start: GetDeviceInfo")
            << "start: GetDeviceInfo" << int(fault) << 0 << initFailed << 1 << false;
        *row("start: K7SetMotors")
            << "start: K7SetMotors" << int(fault) << 0 << failed << -1 << true;
        *row("start: K7SetOutput")
            << "start: K7SetOutput" << int(fault) << 0 << failed << -1 << true;
        *row("poll: K7GetInput") << "poll: K7GetInput" << int(fault) << 0 << failed << -1 << true;
        *row("output dialog: K7SetOutput")
            << "output dialog: K7SetOutput" << int(fault) << 0 << failed << -1 << true;
        *row("motor dialog: K7SetMotors")
            << "motor dialog: K7SetMotors" << int(fault) << 0 << failed << -1 << true;
        *row("Set Address: SetDeviceAddress")
            << "Set Address: SetDeviceAddress" << int(fault) << 0 << setAddress << -1 << true;
        *row("Set Baud Rate: SetBaudRate")
            << "Set Baud Rate: SetBaudRate" << int(fault) << 0 << setBaud << -1 << true;
        *row("Reset RLB: ResetRLB")
            << "Reset RLB: ResetRLB" << int(fault) << 0 << QStringList{DriverBox} << -1 << false;
    }
    // A refused factory read is reported, not shown as a record; the end is the end.
    QTest::newRow("Factory Info: GetAllDeviceInfo | code 7")
        << "Factory Info: GetAllDeviceInfo" << int(Code) << 0 << QStringList{DriverBox} << -1
        << false;
    // Closing goes on regardless of the code: no box appears and the program ends with status 0.
    QTest::newRow("exit: CloseRLB | code 7")
        << "exit: CloseRLB" << int(Code) << 0 << QStringList() << 0 << false;

    // Values out of range, where a call hands values back.
    QTest::newRow("poll: K7GetInput | input word 256")
        << "poll: K7GetInput" << int(Values) << 256 << failed << -1 << true;
    QTest::newRow("poll: K7GetInput | input word -1")
        << "poll: K7GetInput" << int(Values) << -1 << failed << -1 << true;
    // A negative count is treated like a bus without the K7: the not-found box appears and the
    // program ends with status 1.
    QTest::newRow("start: GetNumberOfDevices | count -1")
        << "start: GetNumberOfDevices" << int(Values) << -1 << QStringList{NotFoundBox} << 1
        << false;
    // Sixteen places are read; the bus answers for two, and the third read fails.
    QTest::newRow("start: GetNumberOfDevices | count 17")
        << "start: GetNumberOfDevices" << int(Values) << 17
        << QStringList{"Error Code 3|warning|No device at index 2; the bus has 2",
                       "Error code 3|error|Initialization failed, exiting program!"}
        << 1 << false;
    QTest::newRow("start: GetDeviceInfo | type 99 everywhere")
        << "start: GetDeviceInfo" << int(Values) << 99 << QStringList{NotFoundBox} << 1 << false;
    // No box, no end and no failed state: odd values that arrive with a good code are not treated
    // as an error here.
    QTest::newRow("Factory Info: GetAllDeviceInfo | odd version and dates")
        << "Factory Info: GetAllDeviceInfo" << int(Values) << -70000 << QStringList() << -1
        << false;
}

void FaultMatrixTest::fault()
{
    QFETCH(QString, site);
    QFETCH(int, fault);
    QFETCH(int, value);
    QFETCH(QStringList, boxes);
    QFETCH(int, ending);
    QFETCH(bool, failed);

    Panel p("default");
    FaultyDriver driver(*p.loaded.driver);
    // The fixture's window goes first: windows bind the driver in turn, not side by side.
    p.form.reset();
    p.form = std::make_unique<frmK7Main>(driver, p.messages, p.programEnd);
    const Site& where = Sites().at(site);
    const auto arm = [&] { driver.Arm(where.function, static_cast<Fault>(fault), value); };
    // Form_Load makes the start-up calls, so their fault must be armed before it. The other faults
    // are armed afterwards: K7SetOutput, for one, is called at the start too and would be hit
    // there instead of in the dialog.
    if (where.atStartUp)
        arm();
    p.form->Form_Load();
    if (!where.atStartUp) {
        // The rest of the row means something only after a start without trouble; the boxes are
        // then cleared so that just those caused by reach() are compared.
        QVERIFY(!p.programEnd.ended() && !p.form->DeviceFailed);
        p.messages.shown.clear();
        arm();
        where.reach(p);
    }

    const QString text = fault == Text ? UnterminatedText : QStringLiteral("Fault injected");
    QStringList expected;
    // replace() leaves a box without marks alone and fills %2 correctly where %1 is absent; arg()
    // would put the text into the lowest mark it finds.
    for (const QString& box : boxes)
        expected << QString(box).replace("%1", text).replace("%2", QString::number(FaultCode));
    QCOMPARE(p.boxes(), expected);
    QCOMPARE(p.programEnd.ended(), ending >= 0);
    if (ending >= 0)
        QCOMPARE(p.programEnd.statuses.front(), ending);
    QCOMPARE(p.form->DeviceFailed, failed);
    if (!failed)
        return;
    // The failure must have kept its code, so that Get Last Error can show it together with the
    // driver's text as one more box.
    p.form->mnuLocalGetLastError->trigger();
    // A word the poll rejects came with result 0, and there is no error to show for 0.
    if (fault == Values) {
        QCOMPARE(p.boxes(), expected);
        return;
    }
    // The driver's text, read only as far as its buffer goes.
    QCOMPARE(p.boxes().value(expected.size()), DriverBox.arg(text).arg(FaultCode));
}

QTEST_MAIN(FaultMatrixTest)
#include "tst_FaultMatrix.moc"
