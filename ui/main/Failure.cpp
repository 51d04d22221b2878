// The failed state: a driver call for the K7 went wrong, and Restart Device.
#include "Declarations.h"
#include "PanelState.h"
#include "frmDigital.h"
#include "frmK7Main.h"
#include "frmK7MotorCtrl.h"

#include <QAction>

using namespace Declarations;

void frmK7Main::SetDeviceControlsEnabled(bool enabled)
{
    for (const CtlRef c : DeviceControls())
        ControlFor(c)->setEnabled(enabled);
    for (const DeviceCommand command : DeviceCommands)
        CommandAction(command)->setEnabled(enabled);
    mnuLocalRestartDevice->setVisible(!enabled);
}

QAction* frmK7Main::CommandAction(DeviceCommand command) const
{
    switch (command) {
    case DeviceCommand::ChangeAddress:
        return mnuLocalRLBChangeAdd;
    case DeviceCommand::SetBaudRate:
        return mnuLocalRLBSetBaudRate;
    case DeviceCommand::GetFactoryInfo:
        return mnuLocalGetFactoryInfo;
    case DeviceCommand::ResetDevices:
        return mnuLocalRLBResetRLB;
    }
    return nullptr;
}

// An open output or motor dialog takes choices only while the K7 runs. A
// choice it holds unwritten is dropped, and its picture shows what the K7 was
// last given: before a failure the last write, after a restart the zeros.
void frmK7Main::SetDialogChoicesEnabled(bool enabled)
{
    if (frmDigital* d = OutputDialogOpen ? OutputDialog() : nullptr) {
        if (enabled || d->StateSelected) {
            d->StateSelected = false;
            ShowOutputState(*d, OutputBits);
        }
        d->SetChoicesEnabled(enabled);
    }
    if (frmK7MotorCtrl* d = MotorDialogOpen ? MotorDialog() : nullptr) {
        if (enabled || d->StateSelected) {
            d->StateSelected = false;
            ShowMotorState(*d, MotorBits);
        }
        d->SetChoicesEnabled(enabled);
        // Polling pauses while the motor dialog is open, as when it was opened.
        if (enabled)
            tmrMain.stop();
    }
}

void frmK7Main::DisableDevice()
{
    DeviceFailed = true;
    LastErrorCode = DriverResult;
    SetDeviceControlsEnabled(false);
    SetDialogChoicesEnabled(false);
    Form_Resize();
    messages_.MsgBox(
        "The K7 Failed, click GetLastError and/or Restart Device in the Commands menu.",
        MsgIcon::Information, "Failed");
}

void frmK7Main::EnableDevice()
{
    SetDeviceControlsEnabled(true);
    InitForm();
    if (!DeviceFailed)
        SetDialogChoicesEnabled(true);
}

void frmK7Main::mnuLocalRestartDevice_Click()
{
    EnableDevice();
}
