// The wait loop that the output and motor clicks share while their dialog is open.
#pragma once

#include "QtUserInterface.h"
#include "frmK7Main.h"

// Makes passes until `openDialog` gives no dialog: each state the dialog hands
// over is written once by `write`, which returns the driver's result. Between
// passes the loop sleeps until the next event; every hand-over arrives as one
// and is checked right after it has run. False when a write failed.
template <class Dialog, class OpenDialog, class Write>
bool frmK7Main::WaitForHandOvers(OpenDialog openDialog, Write write)
{
    while (Dialog* d = openDialog()) {
        if (d->StateSelected) {
            DriverResult = write(*d);
            if (DriverResult != 0) {
                DisableDevice();
                return false;
            }
            d->StateSelected = false;
        }
        toolkit::WaitForEvents();
        toolkit::DoEvents();
    }
    return true;
}
