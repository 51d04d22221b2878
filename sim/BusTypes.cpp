#include "BusTypes.h"

#include <array>

namespace rlbsim {

namespace {

struct FunctionInfo {
    std::string_view name;
    int arity;
};

constexpr std::array<FunctionInfo, FunctionCount> Functions{{
    {"InitializeRLB", 2},
    {"GetNumberOfDevices", 0},
    {"GetDeviceInfo", 1},
    {"GetAllDeviceInfo", 1},
    {"K7GetInput", 1},
    {"K7SetOutput", 2},
    {"K7SetMotors", 2},
    {"SetDeviceAddress", 2},
    {"SetBaudRate", 1},
    {"ResetRLB", 0},
    {"GetLastErrorText", 0},
    {"CloseRLB", 0},
}};

constexpr std::array<std::string_view, 5> TypeNames{"K7", "P3", "RX4", "P5", "VT8"};

// A damaged log may hold any number where a function should be.
const FunctionInfo* InfoOf(Function function)
{
    const auto index = static_cast<int32_t>(function);
    return index >= 0 && index < FunctionCount ? &Functions[static_cast<size_t>(index)] : nullptr;
}

} // namespace

std::string Printable(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        out += "\\x";
        out += Hex[byte >> 4];
        out += Hex[byte & 0xF];
    }
    return out;
}

std::string_view FunctionName(Function function)
{
    const FunctionInfo* info = InfoOf(function);
    return info != nullptr ? info->name : std::string_view("UnknownFunction");
}

std::optional<Function> FunctionFromName(std::string_view name)
{
    for (size_t i = 0; i < Functions.size(); ++i) {
        if (Functions[i].name == name)
            return static_cast<Function>(i);
    }
    return std::nullopt;
}

int FunctionArity(Function function)
{
    const FunctionInfo* info = InfoOf(function);
    return info != nullptr ? info->arity : 0;
}

std::string TypeName(int32_t type)
{
    if (type >= 1 && type <= static_cast<int32_t>(TypeNames.size()))
        return std::string(TypeNames[static_cast<size_t>(type - 1)]);
    return "type " + std::to_string(type);
}

std::string LogEntry::Text() const
{
    std::string text(FunctionName(function));
    text += '(';
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(args[i]);
    }
    text += ") = ";
    text += std::to_string(result);
    return text;
}

} // namespace rlbsim
