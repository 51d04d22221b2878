// The twelve entry points of an RLB bus driver library, as C declarations.
// The maker's Windows library and our simulated bus both export exactly these.
#pragma once

#include <cstdint>

#include "RlbFunctions.h"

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

// The C pointer type of each function: InitializeRLB_t and so on.
template <typename Signature>
struct RlbAbiPointer;
template <typename... P>
struct RlbAbiPointer<int32_t(P...)> {
    using type = int32_t(RLB_CALL*)(rlb::ParamFor<P, int32_t, int32_t*, char*>...);
};

extern "C" {
#define RLB_ABI_POINTER(name, params, args)                                                        \
    using name##_t = RlbAbiPointer<rlb::signature::name>::type;
RLB_FUNCTIONS(RLB_ABI_POINTER)
#undef RLB_ABI_POINTER
}
