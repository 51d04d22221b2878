/*
 * Turns the numbers of the bus into text for people, and function names back into numbers. A
 * function number goes through IndexOf before it indexes a table, so a value from a damaged log
 * gives a placeholder instead of a read past the end. LogEntry::Text builds its line on
 * FunctionName and so inherits that check.
 */
#include "BusTypes.h"

#include <array>

namespace rlbsim {

namespace {

// The bus file keeps a failure for each function, in the order of the list.
static_assert(FunctionCount == rlb::FunctionCount);

// Indexed by type number minus one, so the order must follow TypeK7 = 1 to TypeVT8 = 5.
constexpr std::array<std::string_view, 5> TypeNames{"K7", "P3", "RX4", "P5", "VT8"};

// A damaged log may hold any number where a function should be.
std::optional<size_t> IndexOf(Function function)
{
    const auto index = static_cast<int32_t>(function);
    if (index >= 0 && index < FunctionCount)
        return static_cast<size_t>(index);
    return std::nullopt;
}

} // namespace

std::string Printable(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable; a newline, byte
        // 0x0A, comes out as the four characters \x0A.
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
    const std::optional<size_t> index = IndexOf(function);
    return index ? std::string_view(rlb::FunctionNames[*index])
                 : std::string_view("UnknownFunction");
}

std::optional<Function> FunctionFromName(std::string_view name)
{
    // The match is exact, case included; the position in the list is the function's number.
    for (size_t i = 0; i < rlb::FunctionNames.size(); ++i) {
        if (rlb::FunctionNames[i] == name)
            return static_cast<Function>(i);
    }
    return std::nullopt;
}

int FunctionArity(Function function)
{
    const std::optional<size_t> index = IndexOf(function);
    return index ? rlb::Shapes[*index].ins : 0;
}

std::string TypeName(int32_t type)
{
    // Types count from 1, so 0 and 6 both miss the table and give "type 0" and "type 6".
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
