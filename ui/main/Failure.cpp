// The failed state: a driver call for the K7 went wrong, and Restart Device.
#include "Declarations.h"
#include "frmK7Main.h"

#include <QAction>

using namespace Declarations;

void frmK7Main::SetDeviceControlsEnabled(bool enabled)
{
    QWidget* const framing[] = {picInputs,         picOutputs,        picMotor,
                                lblInputs,         lblOutputs,        lblMotor,
                                lblMotorNumber[0], lblMotorStatus[0], lblMotorNumber[1],
                                lblMotorStatus[1]};
    for (QWidget* w : framing)
        w->setEnabled(enabled);

    mnuLocalRLBChangeAdd->setEnabled(enabled);
    mnuLocalRLBSetBaudRate->setEnabled(enabled);
    mnuLocalGetFactoryInfo->setEnabled(enabled);
    mnuLocalRLBResetRLB->setEnabled(enabled);
    mnuLocalRestartDevice->setVisible(!enabled);

    for (int n = 0; n < 8; ++n) {
        QWidget* const bits[] = {lblInputNumber[n],  lblInputStatus[n],  picInputBit[n],
                                 lblOutputNumber[n], lblOutputStatus[n], picOutputBit[n],
                                 imgMotorStatus[n]};
        for (QWidget* w : bits)
            w->setEnabled(enabled);
    }
}

void frmK7Main::DisableDevice()
{
    DeviceFailed = true;
    LastErrorCode = DriverResult;
    SetDeviceControlsEnabled(false);
    Form_Resize();
    messages_.MsgBox(
        "The K7 Failed, click GetLastError and/or Restart Device in the Commands menu.",
        MsgIcon::Information, "Failed");
}

void frmK7Main::EnableDevice()
{
    SetDeviceControlsEnabled(true);
    InitForm();
}

void frmK7Main::mnuLocalRestartDevice_Click()
{
    EnableDevice();
}
