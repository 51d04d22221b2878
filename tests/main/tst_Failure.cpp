// The failed state after a bad input read, and Restart Device bringing the K7
// back, failing it again, or ending the program when the K7 is gone.
#include <QTimer>

#include "HeldLock.h"
#include "PanelFixture.h"

using namespace Declarations;
using rlbsim::Function;

namespace {

const QString Failed = QStringLiteral(
    "Failed|information|The K7 Failed, click GetLastError and/or Restart Device in the Commands menu.");
const QString NotFound =
    QStringLiteral("Error|error|The K7 was not found on the RLB bus, exiting program.");

// The controls that the failed state switches, in the order it switches them.
std::vector<QWidget*> deviceControls(const frmK7Main& f)
{
    std::vector<QWidget*> list{f.picInputs,         f.picOutputs,        f.picMotor,
                               f.lblInputs,         f.lblOutputs,        f.lblMotor,
                               f.lblMotorNumber[0], f.lblMotorStatus[0], f.lblMotorNumber[1],
                               f.lblMotorStatus[1]};
    for (int n = 0; n < 8; ++n)
        list.insert(list.end(), {f.lblInputNumber[n], f.lblInputStatus[n], f.picInputBit[n],
                                 f.lblOutputNumber[n], f.lblOutputStatus[n], f.picOutputBit[n],
                                 f.imgMotorStatus[n]});
    return list;
}

// Each control switched off itself, not merely greyed through its panel.
int switchedOn(const frmK7Main& f)
{
    int on = 0;
    for (QWidget* w : deviceControls(f))
        on += w->testAttribute(Qt::WA_ForceDisabled) ? 0 : 1;
    return on;
}

int enabled(const frmK7Main& f)
{
    int on = 0;
    for (QWidget* w : deviceControls(f))
        on += w->isEnabled() ? 1 : 0;
    return on;
}

// The order matters, as the list is compared whole with the two constants below. Four entries are
// enabled states; the last is the visibility of Restart Device, which is expected in the failed
// state alone.
QList<bool> deviceCommands(const frmK7Main& f)
{
    return {f.mnuLocalRLBChangeAdd->isEnabled(), f.mnuLocalRLBSetBaudRate->isEnabled(),
            f.mnuLocalGetFactoryInfo->isEnabled(), f.mnuLocalRLBResetRLB->isEnabled(),
            f.mnuLocalRestartDevice->isVisible()};
}

const QList<bool> RunningCommands{true, true, true, true, false};
const QList<bool> FailedCommands{false, false, false, false, true};

QStringList captions(const std::array<toolkit::CaptionLabel*, 8>& labels)
{
    QStringList texts;
    for (const auto* l : labels)
        texts << l->text();
    return texts;
}

// A running panel on the static bus showing input word 5 and every output on.
void bringUp(Panel& p)
{
    // The word is set before the start and painted by a poll made by hand; the log is cleared
    // last, so a test sees just the calls that come after this.
    Panel::check(p.bus.SetInputs(417, 5));
    p.startAndClearLog();
    p.form->UpdateDisplay();
    Panel::check(p.bus.ClearLog());
}

} // namespace

class FailureTest : public QObject {
    Q_OBJECT
private slots:
    void failedState_data();
    void failedState();
    void restart_data();
    void restart();
    void restartWithTheK7Gone();
    void heldBusLock();
};

// A read is bad when its code is not 0, whatever the sign, or when the code is 0 but the word lies
// outside 0 to 255; 256 and -1 are the nearest such words. Rows with a bad code keep word 5, which
// is already shown, so the code alone causes the failure.
void FailureTest::failedState_data()
{
    QTest::addColumn<int>("readCode");  // what K7GetInput answers
    QTest::addColumn<int>("inputWord"); // what it reads when it answers 0

    QTest::newRow("read fails with code 7") << 7 << 5;
    QTest::newRow("read fails with a negative code") << -3 << 5;
    QTest::newRow("input word 256") << 0 << 256;
    QTest::newRow("input word -1") << 0 << -1;
}

void FailureTest::failedState()
{
    QFETCH(int, readCode);
    QFETCH(int, inputWord);

    Panel p("static");
    bringUp(p);
    frmK7Main& f = *p.form;
    LastErrorCode = 9; // left from an earlier failure
    f.OutputBits = 1;  // a change that a repaint would show
    const QRect panelPlace = f.picInputs->geometry();
    f.picInputs->move(0, 0); // only a new layout pass puts it back

    bool readyBeforeTheBox = false;
    // Runs while the message box is up. The controls, the layout and the menu must be in the
    // failed state before the user reads the message; if no box comes, the flag stays false and
    // the test fails too.
    p.messages.whileShown = [&](const toolkit::ShownBox&) {
        readyBeforeTheBox = f.DeviceFailed && switchedOn(f) == 0 &&
                            f.picInputs->geometry() == panelPlace &&
                            f.mnuLocalRestartDevice->isVisible();
    };
    if (readCode != 0)
        Panel::check(p.bus.Fail(Function::K7GetInput, readCode, 1));
    Panel::check(p.bus.SetInputs(417, inputWord));
    f.UpdateDisplay();

    QCOMPARE(p.boxes(), QStringList{Failed});
    QVERIFY(readyBeforeTheBox);
    QVERIFY(f.DeviceFailed);
    // The stale 9 must be replaced even by a 0: a rejected word came with result 0, and that is
    // what is kept.
    QCOMPARE(LastErrorCode, readCode);
    QCOMPARE(toQt(p.calls()), QStringList{QStringLiteral("K7GetInput(2) = %1").arg(readCode)});
    QCOMPARE(switchedOn(f), 0);
    QCOMPARE(enabled(f), 0);
    QCOMPARE(deviceCommands(f), FailedCommands);
    QVERIFY(f.mnuLocalGetLastError->isEnabled());
    QVERIFY(f.mnuHelpAbout->isEnabled());
    QVERIFY(f.mnuExit->isEnabled());
    QVERIFY(f.tmrMain.isActive());

    // Nothing repainted: the last picture stays.
    QCOMPARE(captions(f.lblInputStatus),
             (QStringList{"ON", "OFF", "ON", "OFF", "OFF", "OFF", "OFF", "OFF"}));
    QCOMPARE(f.picInputBit[0]->backColor(), QColor(0, 255, 0));
    // OutputBits 1 would turn output 1 to OFF, but the failed read ends the poll before it paints.
    // The byte itself is kept; a successful restart is what resets it.
    QCOMPARE(f.lblOutputStatus[0]->text(), QStringLiteral("ON"));
    QCOMPARE(f.picOutputBit[0]->backColor(), QColor(0, 255, 0));
    QCOMPARE(f.OutputBits, uint8_t{1});
}

// The restart writes the motors first and the outputs second, both with 0. A refused motor write
// stops it there, so the output write is missing from that row. An empty name means no refusal.
void FailureTest::restart_data()
{
    QTest::addColumn<QString>("refusing"); // the write the K7 refuses at the restart
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("writes");

    QTest::newRow("K7 answering again")
        << QString() << 0 << QStringList{"K7SetMotors(2, 0) = 0", "K7SetOutput(2, 0) = 0"};
    QTest::newRow("K7 refusing the motor write")
        << "K7SetMotors" << 6 << QStringList{"K7SetMotors(2, 0) = 6"};
    QTest::newRow("K7 refusing the output write")
        << "K7SetOutput" << 4 << QStringList{"K7SetMotors(2, 0) = 0", "K7SetOutput(2, 0) = 4"};
}

void FailureTest::restart()
{
    QFETCH(QString, refusing);
    QFETCH(int, code);
    QFETCH(QStringList, writes);

    Panel p("static");
    Panel::check(p.bus.SetErrorText("Device did not answer"));
    bringUp(p);
    frmK7Main& f = *p.form;
    Panel::check(p.bus.Fail(Function::K7GetInput, 7, 1));
    f.UpdateDisplay();
    QVERIFY(f.DeviceFailed);

    f.OutputBits = 0x0F;
    f.MotorBits = 0x13;
    f.setWindowTitle(QStringLiteral("stale"));
    f.lblInputStatus[0]->setCaption(QStringLiteral("x")); // only a full repaint replaces it
    if (!refusing.isEmpty())
        Panel::check(p.bus.Fail(*rlbsim::FunctionFromName(refusing.toStdString()), code));
    bool enabledWhileStarting = false;
    // A zero timer fires when the event loop next turns. The test does not turn the loop between
    // here and the check of the flag, so the flag becomes true only if the restart handles events
    // while it starts, with controls and commands already back on.
    QTimer::singleShot(0, &f, [&] {
        enabledWhileStarting =
            enabled(f) == int(deviceControls(f).size()) && deviceCommands(f) == RunningCommands;
    });
    Panel::check(p.bus.ClearLog());
    p.messages.shown.clear();

    f.mnuLocalRestartDevice->trigger();

    const QStringList calls = toQt(p.calls());
    QCOMPARE(calls.value(0), QStringLiteral("InitializeRLB(0, 1) = 0"));
    QCOMPARE(calls.filter(QStringLiteral("K7Set")), writes);
    QVERIFY(enabledWhileStarting);
    QVERIFY(!p.programEnd.ended());
    if (!refusing.isEmpty()) {
        QCOMPARE(p.boxes(), QStringList{Failed});
        QVERIFY(f.DeviceFailed);
        QCOMPARE(LastErrorCode, code);
        QCOMPARE(switchedOn(f), 0);
        QCOMPARE(deviceCommands(f), FailedCommands);
        // The title is set after both writes have succeeded, so a refused restart leaves the old
        // one.
        QCOMPARE(f.windowTitle(), QStringLiteral("stale"));
        return;
    }
    QCOMPARE(p.boxes(), QStringList());
    QVERIFY(!f.DeviceFailed);
    // A successful restart does not clear the last error; the 7 from the failed read is still
    // there.
    QCOMPARE(LastErrorCode, 7);
    QCOMPARE(enabled(f), int(deviceControls(f).size()));
    QCOMPARE(deviceCommands(f), RunningCommands);
    QCOMPARE(f.windowTitle(), QStringLiteral("RLB-K7 #417"));
    QCOMPARE(f.OutputBits, uint8_t{0});
    QCOMPARE(f.MotorBits, uint8_t{0});
    QVERIFY(f.tmrMain.isActive());
    QTRY_COMPARE(f.lblInputStatus[0]->text(), QStringLiteral("ON"));
    QVERIFY(p.count(Function::K7GetInput) > 0);
}

void FailureTest::restartWithTheK7Gone()
{
    Panel p("static");
    bringUp(p);
    Panel::check(p.bus.Fail(Function::K7GetInput, 7, 1));
    p.form->UpdateDisplay();
    Panel::check(p.bus.Unplug(417));
    Panel::check(p.bus.ClearLog());
    p.messages.shown.clear();

    p.form->mnuLocalRestartDevice->trigger();

    QCOMPARE(p.boxes(), QStringList{NotFound});
    QCOMPARE(p.programEnd.statuses.size(), std::size_t{1});
    QVERIFY(p.programEnd.statuses.front() != 0);
    // One device is left, it answers, and it is not the K7, so the search ends without a write.
    // programEnd records the end instead of ending the test.
    QCOMPARE(toQt(p.calls()), (QStringList{"InitializeRLB(0, 1) = 0", "GetNumberOfDevices() = 1",
                                           "GetDeviceInfo(0) = 0"}));
}

// Another process keeping the bus locked fails the K7 instead of freezing
// the window; Restart Device brings it back once the lock is free.
void FailureTest::heldBusLock()
{
    Panel p("static");
    bringUp(p);
    frmK7Main& f = *p.form;
    const QString path = p.dir.filePath(QStringLiteral("bus"));
    HeldLock held(path);
    // Until the lock is taken, polls still succeed. After that, a poll gives up once it has waited
    // 200 ms, so a 100 ms timer fails the K7 well within the 1000 ms allowed below.
    QTRY_VERIFY(held.Taken());

    // Only a window that keeps handling its events gets here in time: the
    // polls come from its timer.
    QTRY_VERIFY_WITH_TIMEOUT(f.DeviceFailed, 1000);
    QCOMPARE(p.boxes(), QStringList{Failed});
    QCOMPARE(LastErrorCode, rlbsim::ErrBusBusy);
    f.mnuLocalGetLastError->trigger();
    QCOMPARE(p.boxes().value(1),
             QStringLiteral("Error Code %1|warning|Bus busy: bus file %2 is locked by another "
                            "process (waited 200 ms)")
                 .arg(rlbsim::ErrBusBusy)
                 .arg(path));

    // Released first, because the restart calls the driver too and would meet the same lock.
    held.Release();
    p.messages.shown.clear();
    f.mnuLocalRestartDevice->trigger();
    QVERIFY(!f.DeviceFailed);
    QCOMPARE(p.boxes(), QStringList());
    QTRY_VERIFY(p.count(Function::K7GetInput) > 0);
}

QTEST_MAIN(FailureTest)
#include "tst_Failure.moc"
