// k7ctl's hold on the bus: the driver opened, the device table read, and the
// K7 it serves chosen. The session keeps its own table; the panel's shared
// module is the panel's alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Discovery.h"
#include "Outcome.h"
#include "RlbDriver.h"

namespace ctl {

class Session {
public:
    explicit Session(RlbDriver& driver) : driver_(driver) {}
    ~Session() { Close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // InitializeRLB(0, 1), then the whole device table, looking for the one
    // K7 or the one with this serial.
    Outcome Open(std::optional<int32_t> serial = {});

    // Serves the K7 that Open found; exit 3 when there is none, or several
    // and no serial to choose by.
    Outcome ChooseK7();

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
    std::vector<discovery::Device> devices;

private:
    RlbDriver& driver_;
    bool open_ = false;
    std::optional<int32_t> wanted_;
    discovery::Result found_;
};

} // namespace ctl
