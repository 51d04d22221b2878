// Polling the K7's inputs and painting inputs, outputs and motors.
#include <algorithm>

#include "Declarations.h"
#include "MotorBits.h"
#include "Layout.h"
#include "PanelLook.h"
#include "PanelState.h"
#include "frmK7Main.h"

using namespace Declarations;
using toolkit::ImageBox;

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
        const QString caption = on ? QStringLiteral("ON") : QStringLiteral("OFF");
        picInputBit[n]->setBackColor(colour);
        picInputBit[n]->indicator().setState(caption);
        lblInputNumber[n]->setBackColor(colour);
        lblInputStatus[n]->setCaption(caption);
    }
    for (uint8_t n = 0; n < 8; ++n) {
        const bool off = IsBitSet(n, LastShownOutputs);
        const QColor& colour = off ? OffColour : OnColour;
        const QString caption = off ? QStringLiteral("OFF") : QStringLiteral("ON");
        picOutputBit[n]->setBackColor(colour);
        picOutputBit[n]->indicator().setState(caption);
        lblOutputNumber[n]->setBackColor(colour);
        lblOutputStatus[n]->setCaption(caption);
    }
    MotorStateIndex[0] = k7::rules::DecodeMotorState(LastShownMotors, 0);
    MotorStateIndex[1] = k7::rules::DecodeMotorState(LastShownMotors, 1);
    PaintMotor(0);
    PaintMotor(1);
}

// The picture of the motor's state is shown before the others are hidden, and
// takes over the focus if one of them held it: the motor keeps the focus, and
// a reader hears it once, with its new state. The picture that gives up the
// focus learns the state only after, so it tells nobody.
void frmK7Main::PaintMotor(int motor)
{
    const int state = MotorStateIndex[static_cast<std::size_t>(motor)];
    ImageBox* const* pictures = &imgMotorStatus[static_cast<std::size_t>(4 * motor)];
    const QWidget* focused = focusWidget();
    for (int k = 0; k < 4; ++k)
        if (pictures[k] != focused)
            pictures[k]->indicator().setState(MotorCaptions[state]);
    pictures[state]->setVisible(true);
    if (std::find(pictures, pictures + 4, focused) != pictures + 4)
        pictures[state]->setFocus(Qt::OtherFocusReason);
    for (int k = 0; k < 4; ++k) {
        if (k != state)
            pictures[k]->setVisible(false);
        pictures[k]->indicator().setState(MotorCaptions[state]);
    }
    lblMotorStatus[static_cast<std::size_t>(motor)]->setCaption(MotorCaptions[state]);
}

void frmK7Main::lblInputStatus_Change(int Index)
{
    PlaceInputStatus(*surface_, Index, LayoutGap);
}

void frmK7Main::lblOutputStatus_Change(int Index)
{
    PlaceOutputStatus(*surface_, Index, LayoutGap);
}
