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
    outputDialogBit_ = bit;
    frmDigital& dialog = LoadOutputDialog();
    ShowOutputState(dialog, OutputBits);
    dialog.setWindowTitle(QStringLiteral("TTL Output # %1").arg(Index + 1));
    dialog.SetChoicesEnabled(!DeviceFailed);
    dialog.show();

    // The loop ends with OK, or when the dialog is gone because the program is
    // ending. A click on another output re-primes the dialog and runs its own
    // loop inside this one, which ends with it; so only the innermost loop, for
    // the output the title names, ever writes.
    WaitForHandOvers<frmDigital>(
        [this] { return OutputDialogOpen ? OutputDialog() : nullptr; },
        [this, bit](frmDigital& d) {
            const uint8_t written = OutputBits;
            if (d.TriStateOutput == 1)
                OutputBits = ClearBit(bit, OutputBits);
            if (d.TriStateOutput == 2)
                OutputBits = SetBit(bit, OutputBits);
            const int32_t result = driver_.K7SetOutput(MyAddress, OutputBits);
            if (result != 0)
                ShowOutputState(d, written); // the K7 did not take the choice
            return result;
        });
}

void frmK7Main::ShowOutputState(frmDigital& dialog, uint8_t outputBits)
{
    dialog.TriStateOutput = IsBitSet(outputDialogBit_, outputBits) ? 2 : 1;
    dialog.Update();
}
