/*
 * Decides when a poll must redraw the indicators and lists the controls that are switched off and
 * on together. Both functions are free of side effects, and the list is built anew on each call.
 */
#include "PanelState.h"

bool PollRepaints(const ShownBytes& shown, const ShownBytes& polled, bool firstAfterStartUp)
{
    return firstAfterStartUp || !(polled == shown);
}

std::vector<CtlRef> DeviceControls()
{
    // Ten entries here and seven for each of eight indexes below make 66; the motor labels exist
    // for indexes 0 and 1, the motor images for 0 to 7.
    std::vector<CtlRef> controls = {{Ctl::picInputs},         {Ctl::picOutputs},
                                    {Ctl::picMotor},          {Ctl::lblInputs},
                                    {Ctl::lblOutputs},        {Ctl::lblMotor},
                                    {Ctl::lblMotorNumber, 0}, {Ctl::lblMotorStatus, 0},
                                    {Ctl::lblMotorNumber, 1}, {Ctl::lblMotorStatus, 1}};
    for (int n = 0; n < 8; ++n)
        for (Ctl bit :
             {Ctl::lblInputNumber, Ctl::lblInputStatus, Ctl::picInputBit, Ctl::lblOutputNumber,
              Ctl::lblOutputStatus, Ctl::picOutputBit, Ctl::imgMotorStatus})
            controls.push_back({bit, n});
    return controls;
}
