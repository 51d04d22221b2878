// The twelve driver functions of the simulated bus, as the program loads them.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "Bus.h"
#include "BusState.h"
#include "RlbAbi.h"

namespace {

using namespace rlbsim;
using Action = std::function<int32_t(BusImage&)>;

std::mutex busMutex;
Bus bus;
// Why no bus could be used; the bus file cannot hold that text itself.
std::string localError;
// Whether that was because another process held the lock.
bool localBusy = false;

// One logged call on the bus, opening it first when asked or when none is
// open. When no usable bus was reached the status says why (the bus busy or
// unavailable) and the reason is kept for GetLastErrorText. Callers hold busMutex.
Result<int32_t> Run(Function function, std::array<int32_t, 2> args, const Action& action,
                    bool reopen = false)
{
    if (reopen || !bus.IsOpen()) {
        Status opened = bus.OpenDefault();
        // A lock already waited for once in this call is not waited for again.
        if (!bus.IsOpen() || opened.code == ErrBusBusy) {
            localError = opened.error;
            localBusy = opened.code == ErrBusBusy;
            return {std::move(opened), 0};
        }
    }
    Result<int32_t> answer = bus.Call(function, args, action);
    if (answer.ok())
        localError.clear();
    else
        localError = answer.status.error;
    localBusy = !answer.ok() && answer.status.code == ErrBusBusy;
    return answer;
}

// The call's own result, or the code of why the bus could not be reached.
int32_t Code(const Result<int32_t>& answer)
{
    return answer.ok() ? answer.value : answer.status.code;
}

int32_t Call(Function function, std::array<int32_t, 2> args, const Action& action)
{
    std::lock_guard lock(busMutex);
    return Code(Run(function, args, action));
}

void Put(int32_t* cell, int32_t value)
{
    if (cell != nullptr)
        *cell = value;
}

void CopyText(char* buffer, std::string_view text)
{
    const size_t length = std::min(text.size(), static_cast<size_t>(RlbErrorTextSize - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

const DeviceRecord* DeviceAt(BusImage& image, int32_t index, int32_t& refusal)
{
    if (index >= 0 && index < image.deviceCount)
        return &image.devices[index];
    refusal = Refuse(image, ErrNoDevice,
                     "No device at index " + std::to_string(index) + "; the bus has " +
                         std::to_string(image.deviceCount));
    return nullptr;
}

// A K7 answers K7 commands at its own address only.
DeviceRecord* K7At(BusImage& image, int32_t address, int32_t& refusal)
{
    DeviceRecord* device = FindByAddress(image, address);
    if (device == nullptr)
        refusal =
            Refuse(image, ErrNoDevice, "No device answers at address " + std::to_string(address));
    else if (device->type != TypeK7)
        refusal = Refuse(image, ErrNoDevice,
                         "The device at address " + std::to_string(address) + " is a " +
                             TypeName(device->type) + ", not a K7");
    else
        return device;
    return nullptr;
}

int32_t WriteK7Byte(Function function, int32_t address, int32_t value, int32_t DeviceRecord::*field)
{
    return Call(function, {address, value}, [=](BusImage& image) {
        if (value < 0 || value > 0xFF)
            return Refuse(image, ErrBadArgument,
                          std::string(FunctionName(function)) + ": " + std::to_string(value) +
                              " is not a byte (0 to 255)");
        int32_t refusal = Ok;
        DeviceRecord* k7 = K7At(image, address, refusal);
        if (k7 != nullptr)
            k7->*field = value;
        return refusal;
    });
}

bool KnownBaudRate(int32_t rate)
{
    constexpr std::array<int32_t, 5> rates{9600, 19200, 38400, 57600, 115200};
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

} // namespace

extern "C" {

RLB_EXPORT int32_t RLB_CALL InitializeRLB(int32_t a, int32_t b)
{
    std::lock_guard lock(busMutex);
    const Action opened = [](BusImage&) { return Ok; };
    return Code(Run(Function::InitializeRLB, {a, b}, opened, true));
}

RLB_EXPORT int32_t RLB_CALL GetNumberOfDevices()
{
    std::lock_guard lock(busMutex);
    const Action count = [](BusImage& image) { return image.deviceCount; };
    // The count is the answer, so an unreachable bus has no devices.
    const Result<int32_t> answer = Run(Function::GetNumberOfDevices, {}, count);
    return answer.ok() ? answer.value : 0;
}

RLB_EXPORT int32_t RLB_CALL GetDeviceInfo(int32_t index, int32_t* type, int32_t* serial,
                                          int32_t* spare, int32_t* address)
{
    return Call(Function::GetDeviceInfo, {index, 0}, [=](BusImage& image) {
        int32_t refusal = Ok;
        if (const DeviceRecord* device = DeviceAt(image, index, refusal)) {
            Put(type, device->type);
            Put(serial, device->serial);
            Put(spare, 0);
            Put(address, device->address);
        }
        return refusal;
    });
}

RLB_EXPORT int32_t RLB_CALL GetAllDeviceInfo(int32_t index, int32_t* type, int32_t* serial,
                                             int32_t* version, int32_t* address, int32_t* month,
                                             int32_t* day, int32_t* year, int32_t* config)
{
    return Call(Function::GetAllDeviceInfo, {index, 0}, [=](BusImage& image) {
        int32_t refusal = Ok;
        if (const DeviceRecord* device = DeviceAt(image, index, refusal)) {
            Put(type, device->type);
            Put(serial, device->serial);
            Put(version, device->factory.version);
            Put(address, device->address);
            Put(month, device->factory.month);
            Put(day, device->factory.day);
            Put(year, device->factory.year);
            Put(config, device->factory.config);
        }
        return refusal;
    });
}

RLB_EXPORT int32_t RLB_CALL K7GetInput(int32_t address, int32_t* inputs)
{
    std::lock_guard lock(busMutex);
    // A program polls this all shift long: most calls are answered from the
    // mapped bus with no lock and no system call, the rest the locked way.
    if (int32_t word = 0; bus.IsOpen() && bus.QuickInput(address, word)) {
        Put(inputs, word);
        localError.clear();
        localBusy = false;
        return Ok;
    }
    return Code(Run(Function::K7GetInput, {address, 0}, [=](BusImage& image) {
        int32_t refusal = Ok;
        if (const DeviceRecord* k7 = K7At(image, address, refusal))
            Put(inputs, InputsOf(*k7));
        return refusal;
    }));
}

RLB_EXPORT int32_t RLB_CALL K7SetOutput(int32_t address, int32_t outputs)
{
    return WriteK7Byte(Function::K7SetOutput, address, outputs, &DeviceRecord::output);
}

RLB_EXPORT int32_t RLB_CALL K7SetMotors(int32_t address, int32_t motors)
{
    return WriteK7Byte(Function::K7SetMotors, address, motors, &DeviceRecord::motors);
}

RLB_EXPORT int32_t RLB_CALL SetDeviceAddress(int32_t serial, int32_t address)
{
    return Call(Function::SetDeviceAddress, {serial, address}, [=](BusImage& image) {
        const Status moved = MoveDevice(image, serial, address);
        return moved.ok() ? Ok : Refuse(image, moved.code, moved.error);
    });
}

RLB_EXPORT int32_t RLB_CALL SetBaudRate(int32_t rate)
{
    return Call(Function::SetBaudRate, {rate, 0}, [=](BusImage& image) {
        if (!KnownBaudRate(rate))
            return Refuse(image, ErrBadArgument,
                          "Baud rate " + std::to_string(rate) +
                              " is not one of 9600, 19200, 38400, 57600, 115200");
        image.baudRate = rate;
        return Ok;
    });
}

RLB_EXPORT int32_t RLB_CALL ResetRLB()
{
    return Call(Function::ResetRLB, {}, [](BusImage& image) {
        image.baudRate = 9600;
        for (int i = 0; i < image.deviceCount; ++i) {
            if (image.devices[i].type == TypeK7) {
                image.devices[i].output = 0;
                image.devices[i].motors = 0;
            }
        }
        return Ok;
    });
}

RLB_EXPORT int32_t RLB_CALL GetLastErrorText(char* buffer)
{
    std::lock_guard lock(busMutex);
    // A call that never reached the bus (busy, missing) left its reason here,
    // not in the file, and that is the error being asked about.
    const std::string unreached = localError;
    // Asking why a call found the bus busy must not wait for the lock again:
    // the caller would give up twice as late as the call did.
    if (localBusy && buffer != nullptr) {
        CopyText(buffer, unreached);
        return Ok;
    }
    const Result<int32_t> result = Run(Function::GetLastErrorText, {}, [&](BusImage& image) {
        if (buffer == nullptr)
            return Refuse(image, ErrBadArgument, "GetLastErrorText was given no buffer");
        const std::string_view chosen = LoadText(image.errorOverride);
        const std::string_view last = unreached.empty() ? LoadText(image.lastError) : unreached;
        CopyText(buffer, chosen.empty() ? last : chosen);
        return Ok;
    });
    // Unable to reach the bus, it still knows why, and that text is the answer.
    if (!result.ok() && buffer != nullptr) {
        CopyText(buffer, localError);
        return Ok;
    }
    return Code(result);
}

RLB_EXPORT int32_t RLB_CALL CloseRLB()
{
    std::lock_guard lock(busMutex);
    const Action closed = [](BusImage&) { return Ok; };
    const int32_t result = Code(Run(Function::CloseRLB, {}, closed));
    bus.Close();
    return result;
}

} // extern "C"

// Every function of the list is exported here, with the type the list gives it.
#define RLB_EXPORTED(name, params, args)                                                           \
    static_assert(std::is_same_v<decltype(&::name), name##_t>, #name " as the list declares it");
RLB_FUNCTIONS(RLB_EXPORTED)
#undef RLB_EXPORTED
