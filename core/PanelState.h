// Decisions of the main window that are not drawing: whether a poll repaints
// and what the failed state disables. Kept apart from the widgets so that
// they are tested without a window.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "PanelControls.h"

// What the indicators show: the input, output and motor bytes.
struct ShownBytes {
    uint8_t inputs = 0;
    uint8_t outputs = 0;
    uint8_t motors = 0;

    bool operator==(const ShownBytes&) const = default;
};

// A poll repaints when a byte differs from the one shown, and the first poll
// after a start-up always does, whatever was shown before it.
bool PollRepaints(const ShownBytes& shown, const ShownBytes& polled, bool firstAfterStartUp);

// The controls the failed state disables and Restart Device enables again:
// every control of the window.
std::vector<CtlRef> DeviceControls();

// The Commands entries that need an answering K7. The failed state disables
// them and shows Restart Device; Get Last Error stays.
enum class DeviceCommand { ChangeAddress, SetBaudRate, GetFactoryInfo, ResetDevices };
inline constexpr std::array<DeviceCommand, 4> DeviceCommands = {
    DeviceCommand::ChangeAddress, DeviceCommand::SetBaudRate, DeviceCommand::GetFactoryInfo,
    DeviceCommand::ResetDevices};
