// The failed state: a driver call for the K7 went wrong, and Restart Device.
#include "Declarations.h"
#include "PanelState.h"
#include "frmK7Main.h"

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
    case DeviceCommand::ChangeAddress: return mnuLocalRLBChangeAdd;
    case DeviceCommand::SetBaudRate: return mnuLocalRLBSetBaudRate;
    case DeviceCommand::GetFactoryInfo: return mnuLocalGetFactoryInfo;
    case DeviceCommand::ResetDevices: return mnuLocalRLBResetRLB;
    }
    return nullptr;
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
