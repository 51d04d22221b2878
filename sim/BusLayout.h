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
inline constexpr uint32_t BusVersion = 3;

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

// Calls are logged by processes that do not hold the lock, so a record may be
// read while it is being written: `sealed` is 0 until it is whole, then the
// number of the ring's lap it was written in, plus one.
struct CallRecord {
    int64_t timeMs;
    int32_t function;
    int32_t args[2];
    int32_t result;
    uint32_t sealed;
    uint32_t reserved;
};

// Words changed without the lock, or read without it; a locked call reads
// them in its copy of the bus but never writes that copy of them back.
struct BusLive {
    // Odd while a process holds the lock and may be changing the bus, so a
    // reader without the lock knows to wait for it; a read is sound only when
    // this was the same even number before and after it.
    uint64_t change;
    // Calls ever logged: the next one goes to slot logEnd % LogCapacity.
    uint64_t logEnd;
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
    BusLive live;
    int32_t baudRate;
    int32_t deviceCount;
    DeviceRecord devices[MaxDevices];
    FailureRecord failures[FunctionCount];
    char lastError[TextCapacity];
    char errorOverride[TextCapacity]; // reported instead of lastError while not empty
    uint64_t logStart;                // the calls logged before this one were cleared
    CallRecord log[LogCapacity];
};

static_assert(std::is_trivially_copyable_v<BusImage> && std::is_standard_layout_v<BusImage>);
static_assert(sizeof(DeviceRecord) == 64 && sizeof(CallRecord) == 32);
static_assert(offsetof(BusImage, log) % alignof(CallRecord) == 0);
static_assert(offsetof(BusImage, live) % alignof(uint64_t) == 0);

// What a call record's `sealed` holds once the call logged as number `at` is whole.
constexpr uint32_t LogLap(uint64_t at)
{
    return static_cast<uint32_t>(at / LogCapacity) + 1;
}

// What a driver call reads besides the call log.
inline constexpr size_t BusHeadSize = offsetof(BusImage, log);
// What a locked call may change and writes back: the head without the header
// and the live words.
inline constexpr size_t BusStateStart = offsetof(BusImage, baudRate);

} // namespace rlbsim
