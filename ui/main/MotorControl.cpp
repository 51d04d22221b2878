// Driving a motor: the Motor Control dialog and the loop that writes each
// state it hands over; polling pauses while the dialog is open.
#include "Declarations.h"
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

// Motor m (0 or 1) owns bits 4+2m (forward, A), 5+2m (reverse, B) and the low
// pair 2m, 2m+1, which every command to it sets.
void frmK7Main::EncodeMotorState(int motor, int16_t state)
{
    const auto a = static_cast<uint8_t>(4 + 2 * motor);
    const auto b = static_cast<uint8_t>(5 + 2 * motor);
    const auto low = static_cast<uint8_t>(2 * motor);
    const bool forward = state == 1 || state == 3;
    const bool reverse = state == 2 || state == 3;
    MotorBits = forward ? SetBit(a, MotorBits) : ClearBit(a, MotorBits);
    MotorBits = reverse ? SetBit(b, MotorBits) : ClearBit(b, MotorBits);
    MotorBits = SetBit(low, MotorBits);
    MotorBits = SetBit(static_cast<uint8_t>(low + 1), MotorBits);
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
            EncodeMotorState(motor, d.MotorState);
            return driver_.K7SetMotors(MyAddress, MotorBits);
        });
    if (!written || MotorDialogOpen)
        return; // the dialog stays after a failure, or went with the program's end

    toolkit::DoEvents();
    UpdateDisplay();
    RelayoutMotorBand(*surface_, LayoutGap, LayoutFontSize);
    tmrMain.start();
}
