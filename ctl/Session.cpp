#include "Session.h"

#include <vector>

#include "BusRules.h"
#include "Declarations.h"

using namespace Declarations;

namespace ctl {

Outcome Session::Open()
{
    if (Outcome init = Check("InitializeRLB", driver_.InitializeRLB(0, 1)); !init.ok())
        return init;
    open_ = true;
    NumDevices = DeviceTableCount(driver_.GetNumberOfDevices());
    for (int i = 0; i < NumDevices; ++i) {
        const int32_t result = driver_.GetDeviceInfo(i, DeviceType[i], DeviceSerial[i],
                                                     DeviceInfoSpare, DeviceAddress[i]);
        if (Outcome info = Check("GetDeviceInfo", result); !info.ok())
            return info;
        DeviceName[i] = DeviceTypeName(DeviceType[i]);
    }
    return {};
}

Outcome Session::ChooseK7(std::optional<int32_t> wanted)
{
    std::vector<int> k7s;
    for (int i = 0; i < NumDevices; ++i)
        if (DeviceType[i] == K7Type && (!wanted || DeviceSerial[i] == *wanted))
            k7s.push_back(i);
    if (k7s.empty())
        return Failed(ExitNoK7, wanted ? "no K7 with serial " + std::to_string(*wanted)
                                       : std::string("no K7 found on the bus"));
    if (k7s.size() > 1) {
        std::string serials;
        for (int i : k7s)
            serials += " " + std::to_string(DeviceSerial[i]);
        return Failed(ExitNoK7, "several K7s on the bus; choose one with --serial:" + serials);
    }
    index = k7s.front();
    address = DeviceAddress[index];
    serial = DeviceSerial[index];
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
    return ErrorTextBefore0(buffer);
}

Outcome Session::Check(const char* function, int32_t result)
{
    if (result == 0)
        return {};
    return Failed(ExitDriverFailed, std::string(function) + " failed with code " +
                                        std::to_string(result) + ": " + LastErrorText());
}

} // namespace ctl
