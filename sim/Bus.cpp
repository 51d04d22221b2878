// What can be done to an open bus: the back door, and the driver call frame.
#include "Bus.h"

#include <algorithm>
#include <utility>

#include "BusState.h"

namespace rlbsim {

namespace {

int32_t FunctionIndex(Function function)
{
    return static_cast<int32_t>(function);
}

// A Function can hold a number outside the table through a cast, so this check must come before
// the value indexes image.failures.
bool KnownFunction(Function function)
{
    return FunctionIndex(function) >= 0 && FunctionIndex(function) < FunctionCount;
}

struct FactoryKey {
    const char* name;
    int32_t FactoryRecord::*field;
};

// The fields of a factory record that `rlbsim factory` may change, by the
// names it takes; its help text lists them from here too.
constexpr FactoryKey FactoryKeyTable[] = {{"version", &FactoryRecord::version},
                                          {"month", &FactoryRecord::month},
                                          {"day", &FactoryRecord::day},
                                          {"year", &FactoryRecord::year},
                                          {"config", &FactoryRecord::config}};

int32_t FactoryRecord::*FactoryField(std::string_view key)
{
    for (const FactoryKey& k : FactoryKeyTable) {
        if (key == k.name)
            return k.field;
    }
    return nullptr;
}

// An injected failure answers in place of the call and uses itself up. Its
// text says only what the caller cannot know: the caller has the call and the
// code already, and every program puts those beside the driver's text.
int32_t Answer(BusImage& image, Function function, const std::function<int32_t(BusImage&)>& action)
{
    FailureRecord& failure = image.failures[FunctionIndex(function)];
    if (failure.code == 0)
        return action(image);
    // Copied out first, because failure is a reference and clearing the record wipes its code. A
    // count of 2 goes to 1, then to 0, which clears the record, so the third call runs the action;
    // a count of -1 is never lowered.
    const int32_t code = failure.code;
    if (failure.remaining > 0 && --failure.remaining == 0)
        failure = {};
    return Refuse(image, code, "failure injected by rlbsim");
}

} // namespace

const std::vector<std::string>& Bus::FactoryKeys()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const FactoryKey& k : FactoryKeyTable)
            list.emplace_back(k.name);
        return list;
    }();
    return names;
}

// A failing driver function is not a failing Status: its code comes back as the value, while the
// Status tells whether the function was known and the bus could be used. An unknown function is
// turned away before the lock and is not logged.
Result<int32_t> Bus::Call(Function function, std::array<int32_t, 2> args,
                          const std::function<int32_t(BusImage&)>& action)
{
    if (!KnownFunction(function))
        return {{ErrBadArgument, "Unknown driver function"}, 0};
    int32_t result = 0;
    Status status = Locked([&](BusImage& image) {
        result = Answer(image, function, action);
        // Set inside the body because Locked clears call_ just before running it and logs it after
        // the changed bus is written back.
        call_ = CallRecord{NowMs(), FunctionIndex(function), {args[0], args[1]}, result, 0, 0};
        return Status{};
    });
    return {std::move(status), result};
}

Status Bus::SetInputs(int32_t serial, int32_t value)
{
    return Locked([&](BusImage& image) {
        DeviceRecord* k7 = nullptr;
        Status status = FindK7(image, serial, k7);
        // Locked writes the copy back whatever Status the body gives, so a body must leave the bus
        // alone when it fails. Both fields change under one lock, so no reader meets the new word
        // still wired.
        if (status.ok()) {
            k7->inputs = value;
            k7->wired = 0;
        }
        return status;
    });
}

Status Bus::Plug(int32_t type, int32_t serial, int32_t address)
{
    return Locked([&](BusImage& image) { return AddDevice(image, type, serial, address); });
}

Status Bus::Unplug(int32_t serial)
{
    return Locked([&](BusImage& image) { return RemoveDevice(image, serial); });
}

Status Bus::Fail(Function function, int32_t code, std::optional<int32_t> count)
{
    if (!KnownFunction(function))
        return {ErrBadArgument, "Unknown driver function"};
    if (count && *count < 1)
        return {ErrBadArgument,
                "The number of failing calls must be 1 or more, not " + std::to_string(*count)};
    return Locked([&](BusImage& image) {
        FailureRecord& failure = image.failures[FunctionIndex(function)];
        // A new failure replaces the one before. Code 5 with count 3 stores {5, 3}; without a
        // count it stores {5, -1}, which Answer does not count down.
        failure = code == 0 ? FailureRecord{} : FailureRecord{code, count.value_or(-1)};
        return Status{};
    });
}

Status Bus::SetErrorText(std::string_view text)
{
    return Locked([&](BusImage& image) {
        StoreText(image.errorOverride, text);
        return Status{};
    });
}

Status Bus::SetFactory(int32_t serial, std::string_view key, int32_t value)
{
    // Resolved before the lock, so an unknown key is refused without waiting for the bus.
    int32_t FactoryRecord::*field = FactoryField(key);
    if (field == nullptr)
        return {ErrBadArgument, "Unknown factory field \"" + std::string(key) +
                                    "\" (version, month, day, year or config)"};
    return Locked([&](BusImage& image) {
        DeviceRecord* device = FindBySerial(image, serial);
        if (device == nullptr)
            return Status{ErrNoDevice,
                          "No device with serial " + std::to_string(serial) + " on the bus"};
        device->factory.*field = value;
        return Status{};
    });
}

Result<int32_t> Bus::ReadK7(int32_t serial, int32_t (*read)(const DeviceRecord&))
{
    // Copied out while the lock is held; it stays 0 when the bus or the K7 cannot be reached, so
    // check the Status first.
    int32_t value = 0;
    Status status = Locked([&](BusImage& image) {
        DeviceRecord* k7 = nullptr;
        Status found = FindK7(image, serial, k7);
        if (found.ok())
            value = read(*k7);
        return found;
    });
    return {std::move(status), value};
}

Result<int32_t> Bus::Output(int32_t serial)
{
    return ReadK7(serial, [](const DeviceRecord& k7) { return k7.output; });
}

Result<int32_t> Bus::Motors(int32_t serial)
{
    return ReadK7(serial, [](const DeviceRecord& k7) { return k7.motors; });
}

Result<int32_t> Bus::Inputs(int32_t serial)
{
    // The type of ReadK7's parameter picks the InputsOf that takes a whole device record;
    // ReadInputs calls the one that takes three fields.
    return ReadK7(serial, InputsOf);
}

Result<int32_t> Bus::Address(int32_t serial)
{
    int32_t address = 0;
    Status status = Locked([&](BusImage& image) {
        const DeviceRecord* device = FindBySerial(image, serial);
        if (device == nullptr)
            return Status{ErrNoDevice,
                          "No device with serial " + std::to_string(serial) + " on the bus"};
        address = device->address;
        return Status{};
    });
    return {std::move(status), address};
}

Result<int32_t> Bus::BaudRate()
{
    int32_t baud = 0;
    Status status = Locked([&](BusImage& image) {
        baud = image.baudRate;
        return Status{};
    });
    return {std::move(status), baud};
}

Result<std::vector<Device>> Bus::Devices()
{
    std::vector<Device> devices;
    Status status = Locked([&](BusImage& image) {
        for (int i = 0; i < image.deviceCount; ++i)
            devices.push_back(DeviceOf(image.devices[i]));
        return Status{};
    });
    return {std::move(status), std::move(devices)};
}

Result<std::vector<LogEntry>> Bus::Log(std::optional<Function> function)
{
    std::vector<LogEntry> entries;
    // Asks for the whole image: by default Locked copies only the head, and the log records in the
    // copy would not be fresh.
    Status status = Locked(
        [&](BusImage& image) {
            const uint64_t end = image.live.logEnd;
            // Positions only grow, and a record's slot is its position modulo LogCapacity. If the
            // capacity were 100, a logEnd of 250 would start the walk at 150 and visit slots 50 to
            // 99, then 0 to 49. The comparison keeps the unsigned subtraction from wrapping while
            // the log is not yet full.
            const uint64_t start =
                std::max(image.logStart, end > LogCapacity ? end - LogCapacity : 0);
            for (uint64_t at = start; at < end; ++at) {
                const CallRecord& record = image.log[at % LogCapacity];
                // A call still being logged by a process without the lock,
                // or one already written over by a newer call.
                if (record.sealed != LogLap(at))
                    continue;
                if (!function || record.function == FunctionIndex(*function))
                    entries.push_back(EntryOf(record));
            }
            return Status{};
        },
        sizeof(BusImage));
    return {std::move(status), std::move(entries)};
}

Status Bus::ClearLog()
{
    return Locked([&](BusImage& image) {
        // The records stay where they are and Log starts after them. logEnd must keep counting,
        // since a record's slot and seal come from its position and calls without the lock may be
        // adding to it.
        image.logStart = image.live.logEnd;
        return Status{};
    });
}

Result<std::string> Bus::Show()
{
    std::string text;
    Status status = Locked([&](BusImage& image) {
        text = ShowText(image, Printable(path_));
        return Status{};
    });
    return {std::move(status), std::move(text)};
}

} // namespace rlbsim
