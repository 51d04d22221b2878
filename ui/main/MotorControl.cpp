// Driving a motor: the Motor Control dialog and the loop that writes each
// state it hands over; polling pauses while the dialog is open.
#include "Declarations.h"
#include "MotorBits.h"
#include "Layout.h"
#include "HandOverLoop.h"
#include "frmK7Main.h"
#include "frmK7MotorCtrl.h"

using namespace Declarations;

frmK7MotorCtrl& frmK7Main::LoadMotorDialog()
{
    if (!MotorDialog())
        motorDialog_ = new frmK7MotorCtrl(this);
    return *motorDialog_;
}

void frmK7Main::imgMotorStatus_Click(int16_t Index)
{
    if (FactoryDialogOpen || OutputDialogOpen)
        return;
    const int motor = Index >= 4 ? 1 : 0;
    tmrMain.stop();
    MotorDialogOpen = true;
    frmK7MotorCtrl& dialog = LoadMotorDialog();
    dialog.MotorState = MotorStateIndex[motor];
    dialog.setWindowTitle(QStringLiteral("Motor #%1").arg(motor + 1));
    dialog.Update();
    dialog.show();

    // A failing write made by a loop nested in this one ends this loop too.
    const bool written = WaitForHandOvers<frmK7MotorCtrl>(
        [this] { return MotorDialogOpen && !DeviceFailed ? MotorDialog() : nullptr; },
        [this, motor](const frmK7MotorCtrl& d) {
            MotorBits = EncodeMotorState(MotorBits, motor, d.MotorState);
            return driver_.K7SetMotors(MyAddress, MotorBits);
        });
    if (!written || MotorDialogOpen)
        return; // the dialog stays after a failure, or went with the program's end

    toolkit::DoEvents();
    UpdateDisplay();
    RelayoutMotorBand(*surface_, LayoutGap, LayoutFontSize);
    tmrMain.start();
}
