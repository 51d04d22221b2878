// The Commands menu: address, baud rate, reset, factory record, last error;
// and the About box.
#include <QAction>

#include "BusRules.h"
#include "Declarations.h"
#include "Twips.h"
#include "frmFactoryInfo.h"
#include "frmK7Main.h"

using namespace Declarations;

namespace {

void warn(MessageBoxes& messages, const std::string& text)
{
    messages.MsgBox(text, MsgIcon::Warning, "Error!");
}

} // namespace

// Refuses an address that is malformed, out of range or already in the device table; only an
// address with no holder reaches the driver, through RLBChangeAddress.
void frmK7Main::mnuLocalRLBChangeAdd_Click()
{
    int16_t NewAdd = 0;
    const std::string prompt =
        "Please enter the new address you want for this device, serial number " +
        std::to_string(MySN) + " with a current address of " + std::to_string(MyAddress) +
        ".  Valid addresses are from 0 to 14.";
    InputText = messages_.InputBox(prompt, "Set Address", "0");
    if (InputText.empty())
        return;
    // An empty return means the text could not be read as a number, and NewAdd is then not looked
    // at.
    if (ValidateNumericInput(InputText, NewAdd).empty() || !k7::rules::IsBusAddress(NewAdd)) {
        warn(messages_, "You entered an invalid address!");
        return;
    }
    // One warning for each table entry that holds the address.
    const int holders = AddressHolders(NewAdd);
    for (int i = 0; i < holders; ++i)
        warn(messages_, "This address is already in use by another device!");
    if (holders == 0)
        RLBChangeAddress(NewAdd);
}

void frmK7Main::RLBChangeAddress(int32_t NewAdd)
{
    // The driver is asked first: if the call fails, the table and MyAddress keep the old address.
    DriverResult = driver_.SetDeviceAddress(MySN, NewAdd);
    if (DriverResult != 0) {
        DisableDevice();
        return;
    }
    LastErrorCode = 0;
    // Both copies must change together: the table entry records which addresses are taken, while
    // MyAddress is the one that polls and writes use, starting with the UpdateDisplay below.
    DeviceAddress[MyIndex] = NewAdd;
    MyAddress = NewAdd;
    UpdateDisplay();
}

void frmK7Main::mnuLocalRLBSetBaudRate_Click()
{
    // Needs 32 bits, unlike the address: 38400, 57600 and 115200 are beyond the 32767 that an
    // int16_t can hold.
    int32_t rate = 0;
    const std::string current = std::to_string(CurrentBaudRate);
    const std::string prompt =
        "Please enter the baud rate you want. \n\nYour current baudrate is " + current +
        " baud. \n\nValid baud rates are: 9600, 19200, 38400, 57600, 115200.";
    InputText = messages_.InputBox(prompt, "Set Baud Rate", current);
    if (InputText.empty())
        return;
    const bool read = !ValidateNumericInput(InputText, rate).empty();
    if (!read || !k7::rules::IsBaudRate(rate)) {
        warn(messages_, "You entered an invalid baudrate!");
        return;
    }
    CurrentBaudRate = rate;
    DriverResult = driver_.SetBaudRate(rate);
    if (DriverResult != 0)
        DisableDevice();
}

void frmK7Main::mnulocalRLBResetRLB_Click()
{
    // The remembered rate returns to the 9600 that InitForm also sets after initialization.
    CurrentBaudRate = 9600;
    DriverResult = driver_.ResetRLB();
    CheckDriverError(DriverResult);
    // Shown by a later poll, which hands OutputBits to PollRepaints beside the byte last shown; a
    // clear bit is painted as ON.
    OutputBits = 0;
}

void frmK7Main::mnuLocalGetFactoryInfo_Click()
{
    // The three dialogs exclude one another: the output and motor clicks likewise return at once
    // while FactoryDialogOpen is set.
    if (OutputDialogOpen || MotorDialogOpen)
        return;
    FactoryDialogOpen = true;
    // Created on first use with the main window as its Qt parent, which then owns it; later calls
    // reuse it for as long as FactoryDialog() still finds it.
    if (!FactoryDialog())
        factoryDialog_ = new frmFactoryInfo(this);
    frmFactoryInfo& dialog = *factoryDialog_;
    dialog.show();
    dialog.raise();
    dialog.tmrMain.start();
    // Placed after show(), because the centring reads the dialog's current width and height.
    PlaceFactoryDialog(dialog);
    dialog.MyIndex = MyIndex;
    dialog.Update(driver_);
}

// Centres the dialog's client area over the main window's client area.
void frmK7Main::PlaceFactoryDialog(frmFactoryInfo& dialog)
{
    using toolkit::PixelsToTwips;
    // The position comes from the outer frame but the size from the client area, all in twips
    // until the move converts back to pixels.
    const QRect outer = frameGeometry();
    const QPointF place =
        FactoryDialogPosition(PixelsToTwips(client_->width()), PixelsToTwips(client_->height()),
                              PixelsToTwips(outer.left()), PixelsToTwips(outer.top()),
                              PixelsToTwips(dialog.width()), PixelsToTwips(dialog.height()));
    dialog.move(toolkit::TwipsToPixels(place.x()), toolkit::TwipsToPixels(place.y()));
}

void frmK7Main::mnulocalGetLastError_Click()
{
    // DeviceFailed is tested as well because a failure can carry code 0: a poll that succeeds but
    // returns an input value outside 0 to 255 makes DisableDevice store a DriverResult of 0.
    if (DeviceFailed || LastErrorCode != 0) {
        CheckDriverError(LastErrorCode);
        return;
    }
    messages_.MsgBox("No errors found", MsgIcon::Information, "Get Last Error");
}

void frmK7Main::mnuHelpAbout_Click()
{
    // The maker's contact lines; the phone numbers are in the range reserved
    // for fiction and the domain is a reserved example domain.
    static const char* const lines[] = {
        "K7 Sample Application",
        "For 32-bit Windows platforms",
        "",
        "RLB Devices Example Co.",
        "100 Example Street",
        "Springfield, ST 00000",
        "Phone: (555) 555-0100",
        "Fax-Back: (555) 555-0101",
        "Fax: (555) 555-0102",
        "",
        "www: www.example.com",
        "email: support@example.com",
    };
    std::string text;
    // Twelve entries are joined by eleven returns, and the empty ones become blank lines.
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        if (i > 0)
            text += '\r'; // a bare carriage return between lines, none after the last
        text += lines[i];
    }
    messages_.MsgBox(text, MsgIcon::Information, "About");
}
