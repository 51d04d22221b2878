// Switching an output: the Output Control dialog and the loop that writes
// each state it hands over.
#include "Declarations.h"
#include "HandOverLoop.h"
#include "frmDigital.h"
#include "frmK7Main.h"

using namespace Declarations;

void frmK7Main::picOutputBit_Click(int16_t Index)
{
    OutputClick(Index);
}

void frmK7Main::lblOutputNumber_Click(int16_t Index)
{
    OutputClick(Index);
}

void frmK7Main::lblOutputStatus_Click(int16_t Index)
{
    OutputClick(Index);
}

frmDigital& frmK7Main::LoadOutputDialog()
{
    if (!OutputDialog())
        outputDialog_ = new frmDigital(this);
    return *outputDialog_;
}

void frmK7Main::OutputClick(int16_t Index)
{
    if (FactoryDialogOpen || MotorDialogOpen)
        return;
    OutputDialogOpen = true;
    const auto bit = static_cast<uint8_t>(Index);
    frmDigital& dialog = LoadOutputDialog();
    dialog.TriStateOutput = IsBitSet(bit, OutputBits) ? 2 : 1;
    dialog.Update();
    dialog.setWindowTitle(QStringLiteral("TTL Output # %1").arg(Index + 1));
    dialog.show();

    // The loop ends with OK, when the dialog is gone because the program is ending,
    // or once the K7 has failed: a loop nested in this one may have made the failing
    // write, and nothing is written to a failed K7 (Restart Device starts afresh).
    WaitForHandOvers<frmDigital>(
        [this] { return OutputDialogOpen && !DeviceFailed ? OutputDialog() : nullptr; },
        [this, bit](const frmDigital& d) {
            if (d.TriStateOutput == 1)
                OutputBits = ClearBit(bit, OutputBits);
            if (d.TriStateOutput == 2)
                OutputBits = SetBit(bit, OutputBits);
            return driver_.K7SetOutput(MyAddress, OutputBits);
        });
}
