// A driver library that tells what it was given: each call remembers how it
// was called (in-arguments and the out-cells as it found them) for
// GetLastErrorText to report, adds one to every out-cell and answers a
// result of its own, so a test sees every word cross in both directions.
#include <cstdio>
#include <cstring>

#include "RlbAbi.h"

namespace {

char last[RlbErrorTextSize] = "no call yet";

int32_t Echo(int32_t result, const char* name, int32_t a, int32_t b, int32_t* cells[], int count)
{
    int at = std::snprintf(last, sizeof last, "%s(%d, %d)", name, static_cast<int>(a),
                           static_cast<int>(b));
    for (int i = 0; i < count && at > 0 && at < static_cast<int>(sizeof last); ++i) {
        at += std::snprintf(last + at, sizeof last - static_cast<size_t>(at), " %d",
                            static_cast<int>(*cells[i]));
        *cells[i] += 1;
    }
    return result;
}

} // namespace

extern "C" {
RLB_EXPORT int32_t RLB_CALL InitializeRLB(int32_t a, int32_t b)
{
    return Echo(101, "InitializeRLB", a, b, nullptr, 0);
}
RLB_EXPORT int32_t RLB_CALL GetNumberOfDevices()
{
    return Echo(102, "GetNumberOfDevices", 0, 0, nullptr, 0);
}
RLB_EXPORT int32_t RLB_CALL GetDeviceInfo(int32_t index, int32_t* type, int32_t* serial,
                                          int32_t* spare, int32_t* address)
{
    int32_t* cells[] = {type, serial, spare, address};
    return Echo(103, "GetDeviceInfo", index, 0, cells, 4);
}
RLB_EXPORT int32_t RLB_CALL GetAllDeviceInfo(int32_t index, int32_t* type, int32_t* serial,
                                             int32_t* version, int32_t* address, int32_t* month,
                                             int32_t* day, int32_t* year, int32_t* config)
{
    int32_t* cells[] = {type, serial, version, address, month, day, year, config};
    return Echo(104, "GetAllDeviceInfo", index, 0, cells, 8);
}
RLB_EXPORT int32_t RLB_CALL K7GetInput(int32_t address, int32_t* inputs)
{
    int32_t* cells[] = {inputs};
    return Echo(105, "K7GetInput", address, 0, cells, 1);
}
RLB_EXPORT int32_t RLB_CALL K7SetOutput(int32_t a, int32_t v)
{
    return Echo(106, "K7SetOutput", a, v, nullptr, 0);
}
RLB_EXPORT int32_t RLB_CALL K7SetMotors(int32_t a, int32_t v)
{
    return Echo(107, "K7SetMotors", a, v, nullptr, 0);
}
RLB_EXPORT int32_t RLB_CALL SetDeviceAddress(int32_t s, int32_t a)
{
    return Echo(108, "SetDeviceAddress", s, a, nullptr, 0);
}
RLB_EXPORT int32_t RLB_CALL SetBaudRate(int32_t rate)
{
    return Echo(109, "SetBaudRate", rate, 0, nullptr, 0);
}
RLB_EXPORT int32_t RLB_CALL ResetRLB()
{
    return Echo(110, "ResetRLB", 0, 0, nullptr, 0);
}
// Copies the whole buffer, so a text of exactly 511 characters crosses whole.
RLB_EXPORT int32_t RLB_CALL GetLastErrorText(char* buffer)
{
    std::memcpy(buffer, last, sizeof last);
    return 111;
}
RLB_EXPORT int32_t RLB_CALL CloseRLB()
{
    return Echo(112, "CloseRLB", 0, 0, nullptr, 0);
}
}
