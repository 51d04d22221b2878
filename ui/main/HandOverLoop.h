// The wait loop that the output and motor clicks share while their dialog is open.
#pragma once

#include "QtUserInterface.h"
#include "frmK7Main.h"

// Makes passes until `openDialog` gives no dialog: each state the dialog hands
// over is written once by `write`, which returns the driver's result. Between
// passes the loop sleeps until the next event and lets what is queued run;
// every hand-over arrives as an event and is checked right after it has run.
// That one pass a wake-up is the whole yield: a second, non-blocking one
// finds nothing to do and costs an open dialog a third of its idle work. The
// loop lives on through a failure of the K7: nothing is written meanwhile, and
// after Restart Device the dialog's choices are written again. A failed write
// is taken, not retried.
template <class Dialog, class OpenDialog, class Write>
void frmK7Main::WaitForHandOvers(OpenDialog openDialog, Write write)
{
    while (Dialog* d = openDialog()) {
        if (d->StateSelected && !DeviceFailed) {
            DriverResult = write(*d);
            d->StateSelected = false;
            if (DriverResult != 0)
                DisableDevice();
        }
        toolkit::WaitForEvents();
    }
}
