// A driver on which every call succeeds and writes nothing back; a test derives from
// it and overrides only the calls it scripts or observes.
#pragma once

#include "RlbDriver.h"

class NullDriver : public RlbDriver {
public:
    int32_t InitializeRLB(int32_t, int32_t) override { return 0; }
    int32_t GetNumberOfDevices() override { return 0; }
    int32_t GetDeviceInfo(int32_t, int32_t&, int32_t&, int32_t&, int32_t&) override { return 0; }
    int32_t GetAllDeviceInfo(int32_t, int32_t&, int32_t&, int32_t&, int32_t&, int32_t&, int32_t&,
                             int32_t&, int32_t&) override
    {
        return 0;
    }
    int32_t K7GetInput(int32_t, int32_t&) override { return 0; }
    int32_t K7SetOutput(int32_t, int32_t) override { return 0; }
    int32_t K7SetMotors(int32_t, int32_t) override { return 0; }
    int32_t SetDeviceAddress(int32_t, int32_t) override { return 0; }
    int32_t SetBaudRate(int32_t) override { return 0; }
    int32_t ResetRLB() override { return 0; }
    int32_t GetLastErrorText(ErrorTextBuffer&) override { return 0; }
    int32_t CloseRLB() override { return 0; }
};
