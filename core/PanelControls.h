// The main window's controls by name, with an index into the control arrays:
// the layout passes place them and the failed state disables them.
#pragma once

enum class Ctl {
    lblInputs,
    lblOutputs,
    lblMotor,
    picInputs,
    picOutputs,
    picMotor,
    picInputBit,
    lblInputNumber,
    lblInputStatus,
    picOutputBit,
    lblOutputNumber,
    lblOutputStatus,
    imgMotorStatus,
    lblMotorNumber,
    lblMotorStatus,
};

struct CtlRef {
    Ctl ctl;
    int index = 0;
};
