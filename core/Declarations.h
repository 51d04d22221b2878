// State shared by the main window and its dialogs, and the small routines they
// all use. Everything here lives for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "BusRules.h"
#include "FactoryRecord.h"
#include "RlbDriver.h"
#include "UserInterface.h"

namespace Declarations {

// The device table and the type names are the bus's, shared with every
// program; the panel knows them by these names.
using k7::rules::DeviceTableSize;
using k7::rules::DeviceTypeName;

// Where the routines below reach the bus and the user: bound by a RouteBinding
// for as long as the window that owns the driver and the boxes lives.
inline RlbDriver* Driver = nullptr;
inline MessageBoxes* Messages = nullptr;

// Points Driver and Messages at a driver and message boxes while it lives, and
// back at what they named before once it goes, so neither is left naming an
// object that has gone.
class RouteBinding {
public:
    RouteBinding(RlbDriver& driver, MessageBoxes& messages);
    ~RouteBinding();
    RouteBinding(const RouteBinding&) = delete;
    RouteBinding& operator=(const RouteBinding&) = delete;

private:
    RlbDriver* previousDriver_;
    MessageBoxes* previousMessages_;
};

inline int32_t CurrentBaudRate = 0;
inline int32_t NumDevices = 0;
inline std::array<int32_t, DeviceTableSize> DeviceSerial{};
inline std::array<int32_t, DeviceTableSize> DeviceAddress{};
inline std::array<int32_t, DeviceTableSize> DeviceType{};
inline std::array<std::string, DeviceTableSize> DeviceName{};
inline int32_t DeviceInfoSpare = 0;
inline ErrorTextBuffer ErrorText{};
inline bool OutputDialogOpen = false;
inline bool MotorDialogOpen = false;
inline bool FactoryDialogOpen = false;
inline int32_t LastErrorCode = 0;

// Back to the values of a fresh start; Driver and Messages belong to their
// binding and are left alone.
void ResetSharedState();

// Code 0: false, nothing shown. Otherwise shows the driver's last error text
// under "Error Code <code>" with the warning icon and returns true.
bool CheckDriverError(int32_t code);

uint8_t ClearBit(uint8_t bit, uint8_t value);
uint8_t SetBit(uint8_t bit, uint8_t value);
bool IsBitSet(uint8_t bit, uint8_t value);

// Reads the number in a typed text; when it fits the target's kind, stores it
// (rounded half to even) and returns the text, else returns the empty text and
// leaves the target alone.
std::string ValidateNumericInput(const std::string& text, uint8_t& target);
std::string ValidateNumericInput(const std::string& text, int16_t& target);
std::string ValidateNumericInput(const std::string& text, int32_t& target);
std::string ValidateNumericInput(const std::string& text, float& target);

// Any other kind of target is refused.
template <typename T>
std::string ValidateNumericInput(const std::string&, T&)
{
    return {};
}

// How many of the first NumDevices table entries hold this address.
int AddressHolders(int32_t address);

// The model name of table entry index; "Undefined" for an index off the table.
std::string ModelName(int32_t index);

// The factory record's lines under the model name of table entry index.
std::array<std::string, 10> FactoryLines(int32_t index, const k7::rules::FactoryRecord& record,
                                         const k7::rules::DateNames& names);

} // namespace Declarations
