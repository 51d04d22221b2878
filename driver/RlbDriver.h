// The one seam between the program and the RLB bus. Forms call these; nothing
// else touches the driver library.
#pragma once

#include <array>
#include <cstdint>

#include "RlbAbi.h"
#include "RlbFunctions.h"

using ErrorTextBuffer = std::array<char, RlbErrorTextSize>;

class RlbDriver {
public:
    // What each kind of parameter in the list of functions is, here.
    using In = int32_t;
    using Out = int32_t&;
    using Text = ErrorTextBuffer&;

    virtual ~RlbDriver() = default;

    // int32_t InitializeRLB(int32_t a, int32_t b), and so on for each function.
#define RLB_DRIVER_METHOD(name, params, args) virtual int32_t name params = 0;
    RLB_FUNCTIONS(RLB_DRIVER_METHOD)
#undef RLB_DRIVER_METHOD
};

namespace rlb {
// The type a parameter of kind K has in the driver interface.
template <typename K>
using DriverParam = ParamFor<K, RlbDriver::In, RlbDriver::Out, RlbDriver::Text>;
} // namespace rlb
