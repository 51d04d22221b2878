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
    motorDialogMotor_ = motor;
    frmK7MotorCtrl& dialog = LoadMotorDialog();
    dialog.MotorState = MotorStateIndex[motor];
    dialog.setWindowTitle(QStringLiteral("Motor #%1").arg(motor + 1));
    dialog.Update();
    dialog.SetChoicesEnabled(!DeviceFailed);
    dialog.show();

    // Only the innermost loop, for the motor the title names, ever writes (see
    // the output click). A failure leaves the loop running until OK.
    WaitForHandOvers<frmK7MotorCtrl>(
        [this] { return MotorDialogOpen ? MotorDialog() : nullptr; },
        [this, motor](frmK7MotorCtrl& d) {
            const uint8_t written = MotorBits;
            MotorBits = k7::rules::EncodeMotorState(MotorBits, motor, d.MotorState);
            const int32_t result = driver_.K7SetMotors(MyAddress, MotorBits);
            if (result != 0)
                ShowMotorState(d, written); // the K7 did not take the choice
            return result;
        });
    if (MotorDialogOpen)
        return; // the dialog went with the program's end

    toolkit::DoEvents();
    UpdateDisplay();
    RelayoutMotorBand(*surface_, LayoutGap, LayoutFontSize);
    tmrMain.start();
}

void frmK7Main::ShowMotorState(frmK7MotorCtrl& dialog, uint8_t motorBits)
{
    dialog.MotorState = k7::rules::DecodeMotorState(motorBits, motorDialogMotor_);
    dialog.Update();
}
