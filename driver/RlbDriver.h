// The one seam between the program and the RLB bus. Forms call these; nothing
// else touches the driver library.
#pragma once

#include <array>
#include <cstdint>

#include "RlbAbi.h"

using ErrorTextBuffer = std::array<char, RlbErrorTextSize>;

class RlbDriver {
public:
    virtual ~RlbDriver() = default;

    virtual int32_t InitializeRLB(int32_t a, int32_t b) = 0;
    virtual int32_t GetNumberOfDevices() = 0;
    virtual int32_t GetDeviceInfo(int32_t index, int32_t& type, int32_t& serial, int32_t& spare,
                                  int32_t& address) = 0;
    virtual int32_t GetAllDeviceInfo(int32_t index, int32_t& type, int32_t& serial,
                                     int32_t& version, int32_t& address, int32_t& month,
                                     int32_t& day, int32_t& year, int32_t& config) = 0;
    virtual int32_t K7GetInput(int32_t address, int32_t& inputs) = 0;
    virtual int32_t K7SetOutput(int32_t address, int32_t outputs) = 0;
    virtual int32_t K7SetMotors(int32_t address, int32_t motors) = 0;
    virtual int32_t SetDeviceAddress(int32_t serial, int32_t address) = 0;
    virtual int32_t SetBaudRate(int32_t rate) = 0;
    virtual int32_t ResetRLB() = 0;
    virtual int32_t GetLastErrorText(ErrorTextBuffer& buffer) = 0;
    virtual int32_t CloseRLB() = 0;
};
