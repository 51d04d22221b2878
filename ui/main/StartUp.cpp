// Start-up, discovery of the one K7 on the bus, and shutdown.
#include <QCoreApplication>
#include <algorithm>
#include <cctype>

#include "BusRules.h"
#include "Declarations.h"
#include "Discovery.h"
#include "DriverChoice.h"
#include "HandCursor.h"
#include "QtUserInterface.h"
#include "frmDigital.h"
#include "frmFactoryInfo.h"
#include "frmK7Main.h"
#include "frmK7MotorCtrl.h"

#if !defined(_WIN32)
#include "OwnerLock.h"
#include "k7/Error.h"
#endif

using namespace Declarations;

namespace {

// The fingertip of the hand picture, where the cursor clicks.
constexpr int HandHotX = 11;
constexpr int HandHotY = 1;

} // namespace

void frmK7Main::Form_Load()
{
    SetHandCursors();
    InitForm();
}

void frmK7Main::SetHandCursors()
{
    // Each control reads the cursor file on its own.
    const QString file = HandCursorFile(QCoreApplication::applicationDirPath());
    for (int n = 0; n < 8; ++n) {
        QWidget* const clickable[3] = {picOutputBit[n], lblOutputNumber[n], imgMotorStatus[n]};
        for (QWidget* w : clickable)
            w->setCursor(toolkit::LoadCursorFile(file, HandHotX, HandHotY));
    }
}

void frmK7Main::InitForm()
{
    show();
    Form_Resize();
    toolkit::DoEvents();

    setCursor(Qt::WaitCursor);
    DriverResult = driver_.InitializeRLB(0, 1);
    if (DriverResult != 0) {
        EndAfterInitFailure(DriverResult);
        return;
    }
    if (!DiscoverDevices())
        return;

    CurrentBaudRate = 9600;
    DriverResult = driver_.K7SetMotors(MyAddress, 0);
    if (DriverResult == 0) {
        MotorBits = 0;
        DriverResult = driver_.K7SetOutput(MyAddress, 0);
    }
    if (DriverResult != 0) {
        DisableDevice();
        unsetCursor();
        return;
    }

    OutputBits = 0;
    unsetCursor();
    setWindowTitle(QStringLiteral("RLB-K7 #%1").arg(MySN));
    repaintAll_ = true;
    tmrMain.start();
    DeviceFailed = false;
    for (int n = 0; n < 8; ++n) {
        lblInputStatus[n]->setVisible(true);
        lblOutputStatus[n]->setVisible(true);
    }
    // The keyboard starts at output 1, and again there after a failure took the focus away.
    if (!focusWidget())
        picOutputBit[0]->setFocus();
}

// Fills the device table and picks the one K7; false when the program was ended.
bool frmK7Main::DiscoverDevices()
{
    const discovery::Result found = discovery::FindK7(driver_);
    NumDevices = k7::rules::DeviceTableCount(found.reported);
    for (size_t i = 0; i < found.devices.size(); ++i) {
        DeviceType[i] = found.devices[i].type;
        DeviceSerial[i] = found.devices[i].serial;
        DeviceAddress[i] = found.devices[i].address;
        DeviceName[i] = DeviceTypeName(DeviceType[i]);
    }
    switch (found.outcome) {
    case discovery::Outcome::CallFailed:
        DriverResult = found.failedCode;
        EndAfterInitFailure(DriverResult);
        return false;
    case discovery::Outcome::SeveralK7:
        messages_.MsgBox("More than one K7 is on the RLB bus, use the RLB Explorer!",
                         MsgIcon::Error, "Error");
        programEnd_.End(1);
        return false;
    case discovery::Outcome::NoK7:
        messages_.MsgBox("The K7 was not found on the RLB bus, exiting program.", MsgIcon::Error,
                         "Error");
        programEnd_.End(1);
        return false;
    case discovery::Outcome::OneK7:
        break;
    }
    const discovery::Device& k7 = found.devices[found.k7];
    MyAddress = k7.address;
    MyIndex = found.k7;
    MySN = k7.serial;
    return TakeOwnerLock();
}

// False, with the holder named and the program ended, when another program
// controls this K7; a restart keeps the lock it already holds.
bool frmK7Main::TakeOwnerLock()
{
#if defined(_WIN32)
    return true;
#else
    if (ownerLock_)
        return true;
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    try {
        auto lock =
            std::make_shared<k7::OwnerLock>(k7::BusIdentity(ChooseDriverLibrary(programDir)), MySN);
        lock->Take("k7sample");
        // The panel keeps no record of its writes there, so none is to be trusted.
        lock->Remember({});
        ownerLock_ = lock;
        return true;
    } catch (const k7::Error& error) {
        std::string text = std::string(error.what()) + ", exiting program.";
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        messages_.MsgBox(text, MsgIcon::Error, "Error");
        programEnd_.End(1);
        return false;
    }
#endif
}

void frmK7Main::EndAfterInitFailure(int32_t code)
{
    CheckDriverError(code);
    messages_.MsgBox("Initialization failed, exiting program!", MsgIcon::Error,
                     "Error code " + std::to_string(code));
    programEnd_.End(1);
}

void frmK7Main::Form_Unload(int& /*Cancel*/)
{
    if (OutputDialogOpen && OutputDialog())
        OutputDialog()->Unload();
    if (FactoryDialogOpen && FactoryDialog())
        FactoryDialog()->Unload();
    if (MotorDialogOpen && MotorDialog())
        MotorDialog()->Unload();
    // No poll may reach the driver once it is closed, however long the end takes.
    tmrMain.stop();
    driver_.CloseRLB();
    programEnd_.End(0);
}

void frmK7Main::mnuExit_Click()
{
    close();
}
