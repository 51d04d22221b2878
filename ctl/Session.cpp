/*
 * Opens the driver and settles on one K7 in two steps: Open reads the device table and keeps the
 * search result, and ChooseK7 turns that result into an index, address and serial. ChooseK7 makes
 * no driver call, so it depends on an earlier Open. Driver failures go through Check, which adds
 * the driver's own error text.
 */
#include "Session.h"

#include "Declarations.h"

namespace ctl {

Outcome Session::Open(std::optional<int32_t> wanted)
{
    if (Outcome init = Check("InitializeRLB", driver_.InitializeRLB(0, 1)); !init.ok())
        return init;
    // Set before the search, so that Close still closes the driver when reading the table fails.
    open_ = true;
    wanted_ = wanted;
    found_ = discovery::FindK7(driver_, discovery::Reading::WholeTable, wanted);
    devices = found_.devices;
    // Finding no K7, or several, is no failure here: devices stays usable, and ChooseK7 is what
    // refuses those cases.
    if (found_.outcome == discovery::Outcome::CallFailed)
        return Check("GetDeviceInfo", found_.failedCode);
    return {};
}

Outcome Session::ChooseK7()
{
    switch (found_.outcome) {
    case discovery::Outcome::OneK7:
        break;
    case discovery::Outcome::SeveralK7: {
        std::string serials;
        for (int32_t each : discovery::K7Serials(devices))
            if (!wanted_ || each == *wanted_)
                serials += " " + std::to_string(each);
        return Failed(ExitNoK7, "several K7s on the bus; choose one with --serial:" + serials);
    }
    default:
        return Failed(ExitNoK7, wanted_ ? "no K7 with serial " + std::to_string(*wanted_)
                                        : std::string("no K7 found on the bus"));
    }
    index = found_.k7;
    address = devices[index].address;
    serial = devices[index].serial;
    return {};
}

void Session::Close()
{
    if (open_)
        driver_.CloseRLB();
    open_ = false;
}

std::string Session::LastErrorText()
{
    ErrorTextBuffer buffer{};
    driver_.GetLastErrorText(buffer);
    return Declarations::ErrorTextBefore0(buffer);
}

Outcome Session::Check(const char* function, int32_t result)
{
    if (result == 0)
        return {};
    const std::string text = LastErrorText();
    Outcome failed = Failed(ExitDriverFailed, std::string(function) + " failed with code " +
                                                  std::to_string(result) + ": " + text);
    failed.call = function;
    failed.code = result;
    failed.text = text;
    return failed;
}

} // namespace ctl
