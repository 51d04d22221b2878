// Operations on a bus image in memory. They know nothing of files or locks;
// Bus and the driver library call them while holding the lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BusLayout.h"
#include "BusTypes.h"

namespace rlbsim {

// Milliseconds of CLOCK_MONOTONIC, the same clock in every process.
int64_t NowMs();

const std::vector<std::string>& ScenarioNames();
// Overwrites the image with a named scenario; an unknown name leaves it untouched.
Status FillScenario(BusImage& image, std::string_view scenario);

// Finds what a damaged or foreign writer could have left inconsistent; empty if sound.
std::string FindDamage(const BusImage& image);

DeviceRecord* FindBySerial(BusImage& image, int32_t serial);
DeviceRecord* FindByAddress(BusImage& image, int32_t address);
// The K7 with that serial, or an error naming why there is none.
Status FindK7(BusImage& image, int32_t serial, DeviceRecord*& k7);
// What K7GetInput reads: the stored word, or the inverted outputs while wired.
constexpr int32_t InputsOf(int32_t wired, int32_t output, int32_t inputs)
{
    return wired != 0 ? ~output & 0xFF : inputs;
}
int32_t InputsOf(const DeviceRecord& k7);

Status AddDevice(BusImage& image, int32_t type, int32_t serial, int32_t address);
Status RemoveDevice(BusImage& image, int32_t serial);
Status MoveDevice(BusImage& image, int32_t serial, int32_t address);
Device DeviceOf(const DeviceRecord& record);

// Records `text` as the driver's last error and gives back `code`.
int32_t Refuse(BusImage& image, int32_t code, std::string_view text);
LogEntry EntryOf(const CallRecord& record);

// Stores text NUL-terminated, cut to fit.
void StoreText(char (&field)[TextCapacity], std::string_view text);
// Reads a stored text, never past the field even if its NUL is gone.
std::string_view LoadText(const char (&field)[TextCapacity]);

// `rlbsim show` for one image.
std::string ShowText(const BusImage& image, const std::string& path);

} // namespace rlbsim
