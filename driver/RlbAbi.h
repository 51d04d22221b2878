// The twelve entry points of an RLB bus driver library, as C declarations.
// The maker's Windows library and our simulated bus both export exactly these.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define RLB_CALL __stdcall
#else
#define RLB_CALL
#endif

#if defined(_WIN32)
#define RLB_EXPORT __declspec(dllexport)
#else
#define RLB_EXPORT __attribute__((visibility("default")))
#endif

// Size of the buffer that GetLastErrorText fills.
inline constexpr int RlbErrorTextSize = 512;

extern "C" {
using InitializeRLB_t = int32_t(RLB_CALL*)(int32_t, int32_t);
using GetNumberOfDevices_t = int32_t(RLB_CALL*)();
using GetDeviceInfo_t = int32_t(RLB_CALL*)(int32_t index, int32_t* type, int32_t* serial,
                                           int32_t* spare, int32_t* address);
using GetAllDeviceInfo_t = int32_t(RLB_CALL*)(int32_t index, int32_t* type, int32_t* serial,
                                              int32_t* version, int32_t* address, int32_t* month,
                                              int32_t* day, int32_t* year, int32_t* config);
using K7GetInput_t = int32_t(RLB_CALL*)(int32_t address, int32_t* inputs);
using K7SetOutput_t = int32_t(RLB_CALL*)(int32_t address, int32_t outputs);
using K7SetMotors_t = int32_t(RLB_CALL*)(int32_t address, int32_t motors);
using SetDeviceAddress_t = int32_t(RLB_CALL*)(int32_t serial, int32_t address);
using SetBaudRate_t = int32_t(RLB_CALL*)(int32_t rate);
using ResetRLB_t = int32_t(RLB_CALL*)();
using GetLastErrorText_t = int32_t(RLB_CALL*)(char* buffer);
using CloseRLB_t = int32_t(RLB_CALL*)();
}
