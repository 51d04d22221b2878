// k7ctl's hold on the bus: the driver opened, the device table read as the
// panel reads it, and the K7 it serves chosen.
#pragma once

#include <optional>
#include <string>

#include "Outcome.h"
#include "RlbDriver.h"

namespace ctl {

class Session {
public:
    explicit Session(RlbDriver& driver) : driver_(driver) {}
    ~Session() { Close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // InitializeRLB(0, 1), then the device table.
    Outcome Open();

    // The one K7, or the one with this serial; exit 3 when there is none, or
    // several and no serial to choose by.
    Outcome ChooseK7(std::optional<int32_t> serial);

    // CloseRLB, once, and only after a successful InitializeRLB.
    void Close();

    // Outcome of a driver call: a failure names the function, the code and
    // the driver's own text.
    Outcome Check(const char* function, int32_t result);

    std::string LastErrorText();

    RlbDriver& driver() { return driver_; }
    int32_t address = 0; // the chosen K7's bus address
    int32_t serial = 0;
    int32_t index = 0; // its device table entry

private:
    RlbDriver& driver_;
    bool open_ = false;
};

} // namespace ctl
