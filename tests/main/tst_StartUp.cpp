/*
 * Runs the main window's start, its exit and its designed look against the simulated bus. Each
 * test builds its own Panel, arranges the scenario, fault, owner lock or working directory first,
 * and only then calls Form_Load where it needs a start, because the start acts on what it finds at
 * that moment. The outcome is read back from the bus call log, the recorded message boxes, the
 * recorded end statuses and the form's widgets. The working directory and the Declarations globals
 * are shared by the whole process, so the tests that touch them depend on set-up and restore
 * order.
 */
#include <QMenuBar>

#include "HandCursor.h"
#include "Twips.h"

#include "PanelFixture.h"

#if defined(K7_OWNER_LOCK)
#include "DriverChoice.h"
#include "OwnerLock.h"
#endif

using namespace Declarations;
using rlbsim::Function;

namespace {

// A recorded box is one string, caption, kind and text joined by bars, so a change in any of the
// three fails the compare.
const QString NotFound =
    QStringLiteral("Error|error|The K7 was not found on the RLB bus, exiting program.");
const QString Failed = QStringLiteral(
    "Failed|information|The K7 Failed, click GetLastError and/or Restart Device in the Commands menu.");

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test from the slot of
// the same name ending in _data.
class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void startUp_data();
    void startUp();
    void tableHoldsEveryDevice();
    void exitClosesTheDriverAndEndsWithZero();
    void anotherControllerEndsTheStart();
    void composition();
    void handCursorFromTheWorkingDirectory();
    void goneWindowLeavesNoRouteBehind();
    void handCursorFile_data();
    void handCursorFile();
};

// Each row lists the complete call log in order, so an extra, missing or reordered driver call
// fails it as surely as a wrong result.
void StartUpTest::startUp_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("endStatus"); // -1: the program goes on
    QTest::addColumn<QStringList>("calls");

    const QString init = QStringLiteral("InitializeRLB(0, 1) = 0");
    // The device index and the bus address differ: the K7 is found at index 3 but written to at
    // address 4. Motors are written before outputs.
    QTest::newRow("K7 at index 3") << "k7-at-3" << QString() << 0 << QStringList() << -1
                                   << QStringList{init,
                                                  "GetNumberOfDevices() = 4",
                                                  "GetDeviceInfo(0) = 0",
                                                  "GetDeviceInfo(1) = 0",
                                                  "GetDeviceInfo(2) = 0",
                                                  "GetDeviceInfo(3) = 0",
                                                  "K7SetMotors(4, 0) = 0",
                                                  "K7SetOutput(4, 0) = 0"};
    // The scan has to go past the first K7 to notice the second, and the writes wait until the
    // scan is over; hence no K7Set call here.
    QTest::newRow("two K7s: refused at the second, nothing written")
        << "two-k7" << QString() << 0
        << QStringList{"Error|error|More than one K7 is on the RLB bus, use the RLB Explorer!"} << 1
        << QStringList{init, "GetNumberOfDevices() = 2", "GetDeviceInfo(0) = 0",
                       "GetDeviceInfo(1) = 0"};
    QTest::newRow("no devices") << "empty" << QString() << 0 << QStringList{NotFound} << 1
                                << QStringList{init, "GetNumberOfDevices() = 0"};
    // Two boxes come up: the first carries the text fetched by GetLastErrorText, the second
    // announces the end. Both quote the injected code.
    QTest::newRow("driver fails to open")
        << "default"
        << "InitializeRLB" << 5
        << QStringList{"Error Code 5|warning|Bus cable unplugged",
                       "Error code 5|error|Initialization failed, exiting program!"}
        << 1 << QStringList{"InitializeRLB(0, 1) = 5", "GetLastErrorText() = 0"};
    // The scan stops at the first failing query: two devices are reported, yet index 1 is never
    // asked.
    QTest::newRow("device query fails")
        << "default"
        << "GetDeviceInfo" << 9
        << QStringList{"Error Code 9|warning|Bus cable unplugged",
                       "Error code 9|error|Initialization failed, exiting program!"}
        << 1
        << QStringList{init, "GetNumberOfDevices() = 2", "GetDeviceInfo(0) = 9",
                       "GetLastErrorText() = 0"};
    // A refused write, unlike a failed open or query, does not end the program: the window stays
    // up in its failed state, and the error text is not fetched.
    QTest::newRow("motor write refused: failed state, no output write")
        << "default"
        << "K7SetMotors" << 6 << QStringList{Failed} << -1
        << QStringList{init, "GetNumberOfDevices() = 2", "GetDeviceInfo(0) = 0",
                       "GetDeviceInfo(1) = 0", "K7SetMotors(2, 0) = 6"};
    QTest::newRow("output write refused: failed state")
        << "default"
        << "K7SetOutput" << 4 << QStringList{Failed} << -1
        << QStringList{init,
                       "GetNumberOfDevices() = 2",
                       "GetDeviceInfo(0) = 0",
                       "GetDeviceInfo(1) = 0",
                       "K7SetMotors(2, 0) = 0",
                       "K7SetOutput(2, 0) = 4"};
}

void StartUpTest::startUp()
{
    QFETCH(QString, scenario);
    QFETCH(QString, failing);
    QFETCH(int, code);
    QFETCH(QStringList, boxes);
    QFETCH(int, endStatus);
    QFETCH(QStringList, calls);

    Panel p(scenario.toLatin1().constData());
    // Set for every row, but it shows only in those where the start asks the driver for its error
    // text.
    Panel::check(p.bus.SetErrorText("Bus cable unplugged"));
    // An empty name marks a row without a fault, so there is no function to look up.
    if (!failing.isEmpty())
        Panel::check(p.bus.Fail(*rlbsim::FunctionFromName(failing.toStdString()), code));

    p.form->Form_Load();

    QCOMPARE(p.boxes(), boxes);
    QCOMPARE(toQt(p.calls()), calls);
    if (endStatus < 0) {
        QVERIFY(!p.programEnd.ended());
    } else {
        // Comparing the whole list also proves that the program was ended once, not repeatedly.
        QCOMPARE(p.programEnd.statuses, std::vector<int>{endStatus});
    }
    // Three outcomes share the checks below. Only a start that neither ended nor failed polls,
    // shows the serial number in its title and reveals the input states; a refused motor write has
    // endStatus -1 but a failing name, so running is false.
    const bool running = endStatus < 0 && failing.isEmpty();
    QCOMPARE(p.form->tmrMain.isActive(), running);
    QCOMPARE(p.form->windowTitle(),
             running ? QStringLiteral("RLB-K7 #417") : QStringLiteral("RLB-K7"));
    QCOMPARE(p.form->lblInputStatus[0]->isVisible(), running);
    // The open and query faults also have a failing name, but they end the program, so the end
    // status must be tested too.
    if (endStatus < 0 && !failing.isEmpty()) {
        QVERIFY(p.form->DeviceFailed);
        QCOMPARE(LastErrorCode, code);
        QVERIFY(p.form->mnuLocalRestartDevice->isVisible());
    }
}

// Checks that the scan keeps all four devices and not just the K7, and that index, serial number
// and address are not mixed up.
void StartUpTest::tableHoldsEveryDevice()
{
    Panel p("k7-at-3");
    p.form->Form_Load();
    QCOMPARE(p.form->MyIndex, 3);
    QCOMPARE(p.form->MySN, 417);
    QCOMPARE(p.form->MyAddress, 4);
    QCOMPARE(NumDevices, 4);
    const std::array<std::string, 4> names = {"P3", "RX4", "VT8", "K7"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(DeviceName[i], names[i]);
    QCOMPARE(DeviceAddress[3], 4);
    QCOMPARE(CurrentBaudRate, 9600);
    QVERIFY(!p.form->DeviceFailed);
}

void StartUpTest::exitClosesTheDriverAndEndsWithZero()
{
    Panel p;
    p.startAndClearLog();
    // The start's own calls were cleared from the log, so the compare below shows that exit closes
    // the driver without writing outputs or motors first.
    p.form->mnuExit->trigger();
    QCOMPARE(toQt(p.calls()), QStringList{"CloseRLB() = 0"});
    QCOMPARE(p.programEnd.statuses, std::vector<int>{0});
}

void StartUpTest::anotherControllerEndsTheStart()
{
#if defined(K7_OWNER_LOCK)
    Panel p;
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    // The lock is keyed by bus identity and serial number. Both must match what the window works
    // out for itself, or the two would not collide; 417 is the serial number of the simulated K7.
    k7::OwnerLock other(k7::BusIdentity(ChooseDriverLibrary(programDir)), 417);
    other.Take("k7gateway");
    p.form->Form_Load();
    // The holder lives in this same process, so the PID in the message is the test's own.
    QCOMPARE(p.boxes(), QStringList{QStringLiteral("Error|error|The K7 is controlled by k7gateway "
                                                   "(PID %1), exiting program.")
                                        .arg(QCoreApplication::applicationPid())});
    QCOMPARE(p.programEnd.statuses, std::vector<int>{1});
    // Found but not touched: the holder's outputs and motors stay as it left them.
    for (const QString& call : toQt(p.calls()))
        QVERIFY2(!call.startsWith(QLatin1String("K7Set")), qPrintable(call));
    QVERIFY(!p.form->tmrMain.isActive());
    // Once the holder has gone, a restart of the panel takes the K7.
    other.Release();
    // A fresh Panel stands for the restarted program, since the first one has already recorded its
    // end.
    Panel next;
    next.form->Form_Load();
    QVERIFY(!next.programEnd.ended());
#else
    QSKIP("the owner lock is taken on Linux only");
#endif
}

// Looks at the form as constructed, without Form_Load: no serial number in the title and a dash
// for each output state.
void StartUpTest::composition()
{
    Panel p;
    frmK7Main& f = *p.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("RLB-K7"));
    QCOMPARE(f.lblInputs->text(), QStringLiteral("Inputs"));
    QCOMPARE(f.lblOutputs->text(), QStringLiteral("Outputs"));
    QCOMPARE(f.lblMotor->text(), QStringLiteral("Motors"));
    QCOMPARE(f.lblInputs->font().family(), QStringLiteral("Arial"));
    QVERIFY(f.lblInputs->font().bold());

    QStringList top;
    for (QAction* a : f.menuBar()->actions())
        top << a->text();
    QCOMPARE(top, (QStringList{"&Commands", "&Help", "E&xit"}));
    QVERIFY(!f.mnuExit->menu()); // a command on the bar itself, not a menu

    QStringList commands;
    // A separator has no text worth comparing, so a dash stands in for it and its position is
    // checked too.
    for (QAction* a : f.mnuLocal->actions())
        commands << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(commands, (QStringList{"Change Address", "Set Baud Rate", "Reset Devices",
                                    "Get Factory Info", "-", "Get Last Error", "Restart Device"}));
    QVERIFY(!f.mnuLocalRestartDevice->isVisible());

    for (int n = 0; n < 8; ++n) {
        QCOMPARE(f.lblInputNumber[n]->text(), QString::number(n + 1));
        QCOMPARE(f.lblOutputStatus[n]->text(), QStringLiteral("-"));
        QCOMPARE(f.picInputBit[n]->indicator().spokenName(), QStringLiteral("Input %1").arg(n + 1));
        QCOMPARE(f.picOutputBit[n]->indicator().spokenName(),
                 QStringLiteral("Output %1").arg(n + 1));
        // Eight pictures serve two motors, four each: n = 3 gives 3 / 4 + 1 = 1, n = 4 gives 2.
        QCOMPARE(f.imgMotorStatus[n]->indicator().spokenName(),
                 QStringLiteral("Motor %1").arg(n / 4 + 1));
        // Only the first picture of each group of four is shown at first. The window is not up
        // yet, so isVisible would be false for all of them; isVisibleTo asks relative to the
        // parent box.
        QCOMPARE(f.imgMotorStatus[n]->isVisibleTo(f.picMotor), n == 0 || n == 4);
    }
    // The designed client area: 6570 x 5910 twips, 438 x 394 pixels at 96 DPI.
    f.show();
    QCOMPARE(f.ClientArea()->size(),
             QSize(toolkit::TwipsToPixels(6570), toolkit::TwipsToPixels(5910)));
}

void StartUpTest::handCursorFromTheWorkingDirectory()
{
    Panel p;
    const QString before = QDir::currentPath();
    QDir::setCurrent(p.dir.path()); // no hand.ico here
    p.form->Form_Load();
    // With no icon file to load, the start falls back to Qt's own pointing hand.
    QCOMPARE(p.form->picOutputBit[0]->cursor().shape(), Qt::PointingHandCursor);

    QVERIFY(QFile::copy(QStringLiteral(":/icons/hand.ico"),
                        p.dir.filePath(QStringLiteral("hand.ico"))));
    // The first window has already chosen its cursor, so a second one is needed to pick up the
    // file. The first Panel must stay alive, as it owns the directory.
    Panel q;
    q.form->Form_Load();
    for (int n = 0; n < 8; ++n) {
        QCOMPARE(q.form->picOutputBit[n]->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(q.form->lblOutputNumber[n]->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(q.form->imgMotorStatus[n]->cursor().shape(), Qt::BitmapCursor);
        // The state captions keep the plain arrow, although they take clicks as well.
        QCOMPARE(q.form->lblOutputStatus[n]->cursor().shape(), Qt::ArrowCursor);
    }
    QDir::setCurrent(before);
}

// The shared routines reach the bus through the window's driver only while
// the window lives; afterwards they must not reach a driver that may be gone.
void StartUpTest::goneWindowLeavesNoRouteBehind()
{
    Panel p;
    QVERIFY(Declarations::Driver == p.loaded.driver.get());
    QVERIFY(Declarations::Messages == &p.messages);
    // Only the window goes; the Panel still holds the driver and the message recorder. The null
    // pointers below are therefore the work of the window's destruction.
    p.form.reset();
    QVERIFY(Declarations::Driver == nullptr);
    QVERIFY(Declarations::Messages == nullptr);
}

void StartUpTest::handCursorFile_data()
{
    QTest::addColumn<bool>("inWorkingDir");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("expectInstalled");
    QTest::newRow("working directory wins") << true << true << false;
    QTest::newRow("installed copy") << false << true << true;
    QTest::newRow("neither: the name that fails to load") << false << false << false;
}

void StartUpTest::handCursorFile()
{
    QFETCH(bool, inWorkingDir);
    QFETCH(bool, installed);
    QFETCH(bool, expectInstalled);
    // A program folder with the installed layout around it, and an empty working directory.
    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("prefix/bin"));
    // The macro is a relative path from the program folder to the data folder. Cleaning resolves
    // any steps upwards, so that the folder can be created and later compared as plain text.
    const QString data = QDir::cleanPath(program + QStringLiteral("/" K7_DATA_FROM_PROGRAM));
    const QString work = root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(data) && QDir().mkpath(work));
    if (installed)
        QVERIFY(
            QFile::copy(QStringLiteral(":/icons/hand.ico"), data + QStringLiteral("/hand.ico")));
    if (inWorkingDir)
        QVERIFY(
            QFile::copy(QStringLiteral(":/icons/hand.ico"), work + QStringLiteral("/hand.ico")));

    const QString before = QDir::currentPath();
    QDir::setCurrent(work);
    const QString chosen = HandCursorFile(program);
    // Put back before the compares, because a failing one returns from the function at once and
    // would leave later tests in a deleted directory.
    QDir::setCurrent(before);

    // The installed copy comes back as a path built from the program folder, cleaned here to
    // match. The other two rows both expect the bare relative name, whether or not the file
    // exists.
    if (expectInstalled)
        QCOMPARE(QDir::cleanPath(chosen), data + QStringLiteral("/hand.ico"));
    else
        QCOMPARE(chosen, QStringLiteral("hand.ico"));
}

QTEST_MAIN(StartUpTest)
#include "tst_StartUp.moc"
