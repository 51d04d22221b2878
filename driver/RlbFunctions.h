// The twelve functions of an RLB bus driver library, listed once. The C
// declarations, the program's driver interface, the loader, the driver host's
// wire and serving side and the simulated bus's exports are all made from this
// list, so none of them can lack a function or disagree on its arguments.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// One entry a function, in the order of the maker's declarations (that order
// numbers the calls on the host's wire and in the simulated bus's log): the
// function's name, its parameters, and their names again as a call passes
// them. A parameter's type says what it carries: In an integer handed to the
// driver, Out an integer cell the driver may fill, Text the error-text buffer.
// Every function answers an int32_t. The build reads the names from this
// list too, for the simulated bus's export list.
#define RLB_FUNCTIONS(X)                                                                           \
    X(InitializeRLB, (In a, In b), (a, b))                                                         \
    X(GetNumberOfDevices, (), ())                                                                  \
    X(GetDeviceInfo, (In index, Out type, Out serial, Out spare, Out address),                     \
      (index, type, serial, spare, address))                                                       \
    X(GetAllDeviceInfo,                                                                            \
      (In index, Out type, Out serial, Out version, Out address, Out month, Out day, Out year,     \
       Out config),                                                                                \
      (index, type, serial, version, address, month, day, year, config))                           \
    X(K7GetInput, (In address, Out inputs), (address, inputs))                                     \
    X(K7SetOutput, (In address, In outputs), (address, outputs))                                   \
    X(K7SetMotors, (In address, In motors), (address, motors))                                     \
    X(SetDeviceAddress, (In serial, In address), (serial, address))                                \
    X(SetBaudRate, (In rate), (rate))                                                              \
    X(ResetRLB, (), ())                                                                            \
    X(GetLastErrorText, (Text buffer), (buffer))                                                   \
    X(CloseRLB, (), ())

namespace rlb {

// The kinds of parameter, as they stand in each function's signature below.
struct In;
struct Out;
struct Text;

// Each function over those kinds: signature::K7GetInput is int32_t(In, Out).
namespace signature {
#define RLB_SIGNATURE(name, params, args) using name = int32_t params;
RLB_FUNCTIONS(RLB_SIGNATURE)
#undef RLB_SIGNATURE
} // namespace signature

// The type a parameter of kind K has on one side of the seam.
template <typename K, typename ForIn, typename ForOut, typename ForText>
using ParamFor = std::conditional_t<std::is_same_v<K, In>, ForIn,
                                    std::conditional_t<std::is_same_v<K, Out>, ForOut, ForText>>;

enum class Function : int32_t {
#define RLB_ENUMERATOR(name, params, args) name,
    RLB_FUNCTIONS(RLB_ENUMERATOR)
#undef RLB_ENUMERATOR
};

inline constexpr std::array FunctionNames{
#define RLB_NAME(name, params, args) #name,
    RLB_FUNCTIONS(RLB_NAME)
#undef RLB_NAME
};
inline constexpr int FunctionCount = static_cast<int>(FunctionNames.size());

// How many in-arguments and out-cells a function has, and whether it fills the
// error-text buffer.
struct Shape {
    int ins = 0;
    int outs = 0;
    bool text = false;
};

template <typename Signature>
struct ShapeOf;
template <typename... P>
struct ShapeOf<int32_t(P...)> {
    static constexpr Shape value{(0 + ... + int(std::is_same_v<P, In>)),
                                 (0 + ... + int(std::is_same_v<P, Out>)),
                                 (false || ... || std::is_same_v<P, Text>)};
};

inline constexpr std::array<Shape, FunctionCount> Shapes{{
#define RLB_SHAPE(name, params, args) ShapeOf<signature::name>::value,
    RLB_FUNCTIONS(RLB_SHAPE)
#undef RLB_SHAPE
}};

} // namespace rlb
