// The bus file's fixed binary layout. The driver library keeps it mapped and
// reads or writes a few fields per call, so nothing here is ever parsed as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace rlbsim {

// "RLBSIMBS" read as a little-endian word; a file without it is not ours.
inline constexpr uint64_t BusMagic = 0x53424D4953424C52ULL;
// Raise whenever a record below changes shape.
inline constexpr uint32_t BusVersion = 2;

// Devices need distinct addresses 0 to 14, so at most fifteen places are ever filled.
inline constexpr int MaxDevices = 16;
inline constexpr int MaxAddress = 14;
inline constexpr int FunctionCount = 12;
inline constexpr int LogCapacity = 1024;
inline constexpr int TextCapacity = 512;

struct FactoryRecord {
    int32_t version;
    int32_t month;
    int32_t day;
    int32_t year;
    int32_t config;
};

struct DeviceRecord {
    int32_t type;
    int32_t serial;
    int32_t address;
    FactoryRecord factory;
    int32_t inputs; // the K7's input word while its inputs are not wired
    int32_t output; // last byte written to the K7's outputs
    int32_t motors; // last byte written to the K7's motor drivers
    int32_t wired;  // nonzero: inputs follow the outputs
    int32_t reserved[4];
};

// remaining < 0: the failure holds until cleared; code 0: no failure.
struct FailureRecord {
    int32_t code;
    int32_t remaining;
};

struct CallRecord {
    int64_t timeMs;
    int32_t function;
    int32_t args[2];
    int32_t result;
};

struct BusHeader {
    uint64_t magic;
    uint32_t version;
    uint32_t size; // sizeof(BusImage) of the writer, so a changed layout is caught
    // Set on a file once `rlbsim init` has put a new bus in its place, so a
    // program still holding this one turns to the new one at its next call
    // without looking the name up every time.
    uint32_t retired;
    uint32_t reserved;
};

struct BusImage {
    BusHeader header;
    int32_t baudRate;
    int32_t deviceCount;
    DeviceRecord devices[MaxDevices];
    FailureRecord failures[FunctionCount];
    char lastError[TextCapacity];
    char errorOverride[TextCapacity]; // reported instead of lastError while not empty
    uint32_t logNext;                 // ring slot the next call goes to
    uint32_t logCount;
    CallRecord log[LogCapacity];
};

static_assert(std::is_trivially_copyable_v<BusImage> && std::is_standard_layout_v<BusImage>);
static_assert(sizeof(DeviceRecord) == 64 && sizeof(CallRecord) == 24);
static_assert(offsetof(BusImage, log) % alignof(CallRecord) == 0);

// What a driver call reads and writes besides one slot of the call log.
inline constexpr size_t BusHeadSize = offsetof(BusImage, log);

} // namespace rlbsim
