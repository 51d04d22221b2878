/*
 * Builds, checks and edits a bus image in memory: fills it from a named scenario, looks for
 * damage, and adds, finds, moves and removes device records. The functions work on the image they
 * are handed and take no lock themselves. Devices sit without gaps at the front of the array, and
 * lookups scan just the first deviceCount records, so an image from elsewhere should pass
 * FindDamage first. An edit that is refused answers with a Status and leaves the image as it was.
 */
#include "BusState.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace rlbsim {

namespace {

struct Slot {
    int32_t type;
    int32_t serial;
    int32_t address;
};

struct Scenario {
    std::string name;
    std::vector<Slot> devices;
    bool wired; // K7 inputs follow the outputs, so a first run is alive
};

// The K7 the program serves is serial 417 in every scenario.
const std::vector<Scenario>& AllScenarios()
{
    // Within a scenario, serials must differ and addresses must be distinct and from 0 to
    // MaxAddress: FillScenario does not look at AddDevice's answer.
    static const std::vector<Scenario> all{
        {"default", {{TypeK7, 417, 2}, {TypeP3, 1001, 5}}, true},
        {"empty", {}, true},
        {"two-k7", {{TypeK7, 417, 2}, {TypeK7, 418, 3}}, true},
        {"k7-at-3",
         {{TypeP3, 1001, 0}, {TypeRX4, 1002, 1}, {TypeVT8, 1003, 3}, {TypeK7, 417, 4}},
         true},
        {"static", {{TypeK7, 417, 2}, {TypeP3, 1001, 5}}, false},
    };
    return all;
}

bool ValidAddress(int32_t address)
{
    return address >= 0 && address <= MaxAddress;
}

std::string AddressRangeError(int32_t address)
{
    return "Address " + std::to_string(address) + " is outside 0 to " + std::to_string(MaxAddress);
}

} // namespace

// Monotonic time, so setting the system clock does not disturb differences, but a value is no time
// of day. Part milliseconds are dropped: 3 s and 250999999 ns give 3250.
int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const std::vector<std::string>& ScenarioNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const Scenario& s : AllScenarios())
            list.push_back(s.name);
        return list;
    }();
    return names;
}

Status FillScenario(BusImage& image, std::string_view scenario)
{
    const auto& all = AllScenarios();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const Scenario& s) { return s.name == scenario; });
    if (found == all.end())
        return {ErrBadArgument, "Unknown scenario \"" + std::string(scenario) + "\""};

    // Cleared after the name is found, so an unknown scenario leaves the image untouched. Zeroing
    // also empties the call log: logStart equals logEnd, and `sealed` is 0 in all records.
    std::memset(&image, 0, sizeof image);
    image.header = {BusMagic, BusVersion, static_cast<uint32_t>(sizeof(BusImage)), 0, 0};
    image.baudRate = 9600;
    for (const Slot& slot : found->devices) {
        AddDevice(image, slot.type, slot.serial, slot.address);
        // AddDevice puts the new record last and wires it, so the scenario's own choice has to be
        // set afterwards.
        image.devices[image.deviceCount - 1].wired = found->wired ? 1 : 0;
    }
    return {};
}

// Describes the first damage found, or answers an empty string. The count is checked first because
// the loop below indexes by it.
std::string FindDamage(const BusImage& image)
{
    if (image.deviceCount < 0 || image.deviceCount > MaxDevices)
        return "device count " + std::to_string(image.deviceCount);
    // Equal positions are sound and mean an empty log.
    if (image.logStart > image.live.logEnd)
        return "call log position " + std::to_string(image.logStart) + "/" +
               std::to_string(image.live.logEnd);
    for (int i = 0; i < image.deviceCount; ++i) {
        const int32_t address = image.devices[i].address;
        if (!ValidAddress(address))
            return "device " + std::to_string(i) + " at address " + std::to_string(address);
        // Comparing with earlier devices alone meets each pair once.
        for (int j = 0; j < i; ++j) {
            if (image.devices[j].address == address)
                return "two devices at address " + std::to_string(address);
        }
    }
    return {};
}

// The pointer leads into the image. RemoveDevice shifts records, so one kept across a removal may
// then point at another device.
DeviceRecord* FindBySerial(BusImage& image, int32_t serial)
{
    DeviceRecord* end = image.devices + image.deviceCount;
    DeviceRecord* found =
        std::find_if(image.devices, end, [&](const DeviceRecord& d) { return d.serial == serial; });
    return found != end ? found : nullptr;
}

DeviceRecord* FindByAddress(BusImage& image, int32_t address)
{
    DeviceRecord* end = image.devices + image.deviceCount;
    DeviceRecord* found = std::find_if(image.devices, end,
                                       [&](const DeviceRecord& d) { return d.address == address; });
    return found != end ? found : nullptr;
}

// On failure `k7` is null, also when the serial belongs to a device of another type.
Status FindK7(BusImage& image, int32_t serial, DeviceRecord*& k7)
{
    k7 = FindBySerial(image, serial);
    if (k7 == nullptr)
        return {ErrNoDevice, "No device with serial " + std::to_string(serial) + " on the bus"};
    if (k7->type != TypeK7) {
        const std::string type = TypeName(k7->type);
        k7 = nullptr;
        return {ErrNoDevice, "Device " + std::to_string(serial) + " is a " + type + ", not a K7"};
    }
    return {};
}

int32_t InputsOf(const DeviceRecord& k7)
{
    return InputsOf(k7.wired, k7.output, k7.inputs);
}

Status AddDevice(BusImage& image, int32_t type, int32_t serial, int32_t address)
{
    if (!ValidAddress(address))
        return {ErrBadArgument, AddressRangeError(address)};
    if (FindBySerial(image, serial) != nullptr)
        return {ErrDuplicateSerial,
                "A device with serial " + std::to_string(serial) + " is on the bus already"};
    if (const DeviceRecord* other = FindByAddress(image, address))
        return {ErrAddressInUse, "Address " + std::to_string(address) + " is held by device " +
                                     std::to_string(other->serial)};

    // No check for a full array is needed: the distinct addresses 0 to 14 allow fifteen devices,
    // one fewer than MaxDevices.
    DeviceRecord& added = image.devices[image.deviceCount++];
    added = DeviceRecord{};
    added.type = type;
    added.serial = serial;
    added.address = address;
    added.factory = DefaultFactory;
    added.wired = 1;
    return {};
}

Status RemoveDevice(BusImage& image, int32_t serial)
{
    DeviceRecord* gone = FindBySerial(image, serial);
    if (gone == nullptr)
        return {ErrNoDevice, "No device with serial " + std::to_string(serial) + " on the bus"};
    // Closes the gap and keeps the order. Removing index 1 of 3 copies index 2 down to 1, lowers
    // the count to 2 and clears the left-over record at 2.
    std::copy(gone + 1, image.devices + image.deviceCount, gone);
    --image.deviceCount;
    image.devices[image.deviceCount] = DeviceRecord{};
    return {};
}

Status MoveDevice(BusImage& image, int32_t serial, int32_t address)
{
    DeviceRecord* moved = FindBySerial(image, serial);
    if (moved == nullptr)
        return {ErrNoDevice, "No device with serial " + std::to_string(serial) + " on the bus"};
    if (!ValidAddress(address))
        return {ErrBadArgument, AddressRangeError(address)};
    // A device may be moved to the address it already has; that succeeds and changes nothing.
    const DeviceRecord* holder = FindByAddress(image, address);
    if (holder != nullptr && holder != moved)
        return {ErrAddressInUse, "Address " + std::to_string(address) + " is held by device " +
                                     std::to_string(holder->serial)};
    moved->address = address;
    return {};
}

Device DeviceOf(const DeviceRecord& record)
{
    return {record.type, record.serial, record.address, record.factory};
}

// Hands the code back so that a caller can record the text and return in one statement.
int32_t Refuse(BusImage& image, int32_t code, std::string_view text)
{
    StoreText(image.lastError, text);
    return code;
}

// Does not look at `sealed`, so the caller must know that the record is whole. The arity must not
// exceed 2, the number of arguments a record holds.
LogEntry EntryOf(const CallRecord& record)
{
    LogEntry entry;
    entry.function = static_cast<Function>(record.function);
    entry.args.assign(record.args, record.args + FunctionArity(entry.function));
    entry.result = record.result;
    entry.timeMs = record.timeMs;
    return entry;
}

// Cuts the text to 511 bytes and zeroes the rest, so the field always ends in a zero and keeps
// nothing of a longer text before it. `text` must not overlap `field`, as memcpy requires.
void StoreText(char (&field)[TextCapacity], std::string_view text)
{
    const size_t length = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, sizeof field - length);
}

// The view points into the field and changes with it. Without a zero in the field it covers all
// 512 bytes and never reads past them.
std::string_view LoadText(const char (&field)[TextCapacity])
{
    const void* end = std::memchr(field, '\0', sizeof field);
    return {field, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - field)
                                  : sizeof field};
}

} // namespace rlbsim
