// A driver library that lacks CloseRLB, for the loader's refusal test.
#include "RlbAbi.h"

extern "C" {
// The stubs do nothing because they only have to be found; extern "C" keeps their names unmangled
// for a lookup by name. Adding CloseRLB here would leave the refusal test without its case.
RLB_EXPORT int32_t RLB_CALL InitializeRLB(int32_t, int32_t)
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL GetNumberOfDevices()
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL GetDeviceInfo(int32_t, int32_t*, int32_t*, int32_t*, int32_t*)
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL GetAllDeviceInfo(int32_t, int32_t*, int32_t*, int32_t*, int32_t*,
                                             int32_t*, int32_t*, int32_t*, int32_t*)
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL K7GetInput(int32_t, int32_t*)
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL K7SetOutput(int32_t, int32_t)
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL K7SetMotors(int32_t, int32_t)
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL SetDeviceAddress(int32_t, int32_t)
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL SetBaudRate(int32_t)
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL ResetRLB()
{
    return 0;
}
RLB_EXPORT int32_t RLB_CALL GetLastErrorText(char* buffer)
{
    // The terminator alone makes the buffer a valid empty string for a caller that reads it.
    buffer[0] = '\0';
    return 0;
}
}
