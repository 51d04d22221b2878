/*
 * Reads the whole bus once and keeps a copy, with no lock, thread or polling. The constructor does
 * all the reading, so devices() answers from the copy even after Close, while LastErrorText asks
 * the driver at each call. A flag set once InitializeRLB succeeds tells Close whether CloseRLB is
 * owed.
 */
#include "k7/Bus.h"

#include "BusRules.h"
#include "Discovery.h"
#include "Program.h"

namespace k7 {

struct Bus::Impl {
    std::unique_ptr<RlbDriver> driver;
    std::string driverPath;
    std::vector<BusDevice> devices;
    bool open = false;

    std::string ErrorText()
    {
        ErrorTextBuffer buffer{};
        driver->GetLastErrorText(buffer);
        return k7::rules::ErrorTextBefore0(buffer);
    }
};

Bus::Bus(const Options& options) : impl_(std::make_unique<Impl>())
{
    Impl& d = *impl_;
    d.driver = LoadDriver(options, d.driverPath);
    if (const int32_t init = d.driver->InitializeRLB(0, 1); init != 0)
        throw DriverError("InitializeRLB", init, d.ErrorText());
    d.open = true;
    const discovery::Result found =
        discovery::FindK7(*d.driver, discovery::Reading::WholeTable, {});
    for (const discovery::Device& each : found.devices)
        d.devices.push_back({each.type, each.serial, each.address});
    if (found.outcome == discovery::Outcome::CallFailed) {
        // The text is fetched before Close makes another driver call. Close is called by hand
        // because a constructor that throws does not run its destructor.
        const DriverError failed("GetDeviceInfo", found.failedCode, d.ErrorText());
        Close();
        throw failed;
    }
}

Bus::~Bus()
{
    Close();
}

void Bus::Close()
{
    if (impl_->open)
        impl_->driver->CloseRLB();
    impl_->open = false;
}

std::vector<BusDevice> Bus::devices() const
{
    return impl_->devices;
}

std::string Bus::LastErrorText()
{
    return impl_->ErrorText();
}

std::string Bus::driverPath() const
{
    return impl_->driverPath;
}

} // namespace k7
