#include "Declarations.h"

#include <algorithm>
#include <cmath>

#include "DriverText.h"
#include "NumberReading.h"

namespace Declarations {

namespace {

// The driver may fill the whole buffer without a terminator; never look past it.
std::string ErrorTextShown()
{
    return DriverTextToUtf8(k7::rules::ErrorTextBefore0(ErrorText));
}

// The buffer starts empty on every call, so a driver that writes nothing
// leaves no earlier error's text behind; a refused call says so instead.
std::string FetchErrorText()
{
    ErrorText.fill('\0');
    if (Driver == nullptr)
        return {};
    const int32_t result = Driver->GetLastErrorText(ErrorText);
    if (result != 0)
        return "The driver's error text could not be read (code " + std::to_string(result) + ").";
    return ErrorTextShown();
}

// A byte has no bit 8 or above; such a bit leaves the value alone instead of
// shifting past the width of an int.
unsigned BitMask(uint8_t bit)
{
    return bit < 8 ? 1u << bit : 0u;
}

double RoundHalfEven(double value)
{
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5)
        return below + 1.0;
    if (fraction < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

// Bounds are compared before rounding, so 255.5 is too large for a byte even
// though no byte value lies between. NaN fails both comparisons.
template <typename T>
std::string StoreIfInRange(const std::string& text, T& target, double lowest, double highest)
{
    const double value = k7::rules::ReadNumber(text);
    if (!(value >= lowest && value <= highest))
        return {};
    if constexpr (std::is_floating_point_v<T>)
        target = static_cast<T>(value);
    else
        target = static_cast<T>(RoundHalfEven(value));
    return text;
}

} // namespace

RouteBinding::RouteBinding(RlbDriver& driver, MessageBoxes& messages)
    : previousDriver_(Driver), previousMessages_(Messages)
{
    Driver = &driver;
    Messages = &messages;
}

RouteBinding::~RouteBinding()
{
    Driver = previousDriver_;
    Messages = previousMessages_;
}

void ResetSharedState()
{
    CurrentBaudRate = 0;
    NumDevices = 0;
    DeviceSerial.fill(0);
    DeviceAddress.fill(0);
    DeviceType.fill(0);
    DeviceName.fill(std::string());
    DeviceInfoSpare = 0;
    ErrorText.fill('\0');
    OutputDialogOpen = false;
    MotorDialogOpen = false;
    FactoryDialogOpen = false;
    LastErrorCode = 0;
}

bool CheckDriverError(int32_t code)
{
    if (code == 0)
        return false;
    const std::string text = FetchErrorText();
    if (Messages != nullptr)
        Messages->MsgBox(text, MsgIcon::Warning, "Error Code " + std::to_string(code));
    return true;
}

uint8_t ClearBit(uint8_t bit, uint8_t value)
{
    return static_cast<uint8_t>(value & ~BitMask(bit));
}

uint8_t SetBit(uint8_t bit, uint8_t value)
{
    return static_cast<uint8_t>(value | BitMask(bit));
}

bool IsBitSet(uint8_t bit, uint8_t value)
{
    return (value & BitMask(bit)) != 0;
}

std::string ValidateNumericInput(const std::string& text, uint8_t& target)
{
    return StoreIfInRange(text, target, 0.0, 255.0);
}

std::string ValidateNumericInput(const std::string& text, int16_t& target)
{
    return StoreIfInRange(text, target, -32768.0, 32767.0);
}

std::string ValidateNumericInput(const std::string& text, int32_t& target)
{
    return StoreIfInRange(text, target, -2147483648.0, 2147483647.0);
}

std::string ValidateNumericInput(const std::string& text, float& target)
{
    return StoreIfInRange(text, target, -3.402823e38, 3.402823e38);
}

int AddressHolders(int32_t address)
{
    const auto end = DeviceAddress.begin() + k7::rules::DeviceTableCount(NumDevices);
    return static_cast<int>(std::count(DeviceAddress.begin(), end, address));
}

std::string ModelName(int32_t index)
{
    if (index < 0 || index >= DeviceTableSize)
        return "Undefined";
    return DeviceTypeName(DeviceType[static_cast<std::size_t>(index)]);
}

std::array<std::string, 10> FactoryLines(int32_t index, const k7::rules::FactoryRecord& record,
                                         const k7::rules::DateNames& names)
{
    return k7::rules::FactoryLines(ModelName(index), record, names);
}

} // namespace Declarations
