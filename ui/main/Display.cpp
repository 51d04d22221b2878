// Polling the K7's inputs and painting inputs, outputs and motors.
#include "Declarations.h"
#include "MotorBits.h"
#include "Layout.h"
#include "PanelLook.h"
#include "PanelState.h"
#include "frmK7Main.h"

using namespace Declarations;

namespace {

using dialogs::OffColour;
using dialogs::OnColour;

const QString MotorCaptions[4] = {QStringLiteral("OFF"), QStringLiteral("Forward"),
                                  QStringLiteral("Reverse"), QStringLiteral("Hi Hi")};

} // namespace

void frmK7Main::tmrMain_Timer()
{
    UpdateDisplay();
}

void frmK7Main::UpdateDisplay()
{
    if (DeviceFailed)
        return;
    DriverResult = driver_.K7GetInput(MyAddress, InputBits);
    if (DriverResult != 0 || InputBits > 255 || InputBits < 0) {
        DisableDevice();
        return;
    }
    const ShownBytes polled{static_cast<uint8_t>(InputBits), OutputBits, MotorBits};
    if (!PollRepaints({LastShownInputs, LastShownOutputs, LastShownMotors}, polled, repaintAll_))
        return;
    repaintAll_ = false;
    LastShownInputs = polled.inputs;
    LastShownOutputs = polled.outputs;
    LastShownMotors = polled.motors;
    PaintIndicators();
}

void frmK7Main::PaintIndicators()
{
    for (uint8_t n = 0; n < 8; ++n) {
        const bool on = IsBitSet(n, LastShownInputs);
        const QColor& colour = on ? OnColour : OffColour;
        picInputBit[n]->setBackColor(colour);
        lblInputNumber[n]->setBackColor(colour);
        lblInputStatus[n]->setCaption(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    }
    for (uint8_t n = 0; n < 8; ++n) {
        const bool off = IsBitSet(n, LastShownOutputs);
        const QColor& colour = off ? OffColour : OnColour;
        picOutputBit[n]->setBackColor(colour);
        lblOutputNumber[n]->setBackColor(colour);
        lblOutputStatus[n]->setCaption(off ? QStringLiteral("OFF") : QStringLiteral("ON"));
    }
    MotorStateIndex[0] = DecodeMotorState(LastShownMotors, 0);
    MotorStateIndex[1] = DecodeMotorState(LastShownMotors, 1);
    for (int k = 0; k < 4; ++k) {
        imgMotorStatus[k]->setVisible(k == MotorStateIndex[0]);
        imgMotorStatus[4 + k]->setVisible(k == MotorStateIndex[1]);
    }
    lblMotorStatus[0]->setCaption(MotorCaptions[MotorStateIndex[0]]);
    lblMotorStatus[1]->setCaption(MotorCaptions[MotorStateIndex[1]]);
}

void frmK7Main::lblInputStatus_Change(int Index)
{
    PlaceInputStatus(*surface_, Index, LayoutGap);
}

void frmK7Main::lblOutputStatus_Change(int Index)
{
    PlaceOutputStatus(*surface_, Index, LayoutGap);
}
