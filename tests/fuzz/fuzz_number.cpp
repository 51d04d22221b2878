// Typed texts against the number reading: each of the four target kinds must
// decide and store what the one number read from the text implies, so they
// agree with each other; that number must match the C library's reading
// wherever both read the same notation; and nothing may crash.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Declarations.h"
#include "NumberReading.h"

namespace {

using Declarations::ValidateNumericInput;
using k7::rules::ReadNumber;

[[noreturn]] void Finding(const char* what, const std::string& text, double value)
{
    std::fprintf(stderr, "%s for text of %zu bytes (read %.17g)\n", what, text.size(), value);
    std::abort();
}

std::string WithoutBlanks(const std::string& text)
{
    std::string packed;
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n')
            packed += c;
    return packed;
}

// The C library's reading, for the texts where both mean the same: digits,
// one point, an exponent; no "&" prefixes, no words like inf, no 0x.
bool ReferenceDecimal(const std::string& packed, double& value)
{
    size_t i = 0;
    if (i < packed.size() && (packed[i] == '+' || packed[i] == '-'))
        ++i;
    if (i + 1 < packed.size() && packed[i] == '0' && (packed[i + 1] == 'x' || packed[i + 1] == 'X'))
        return false;
    for (size_t j = i; j < packed.size(); ++j) {
        const char c = packed[j];
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return false;
    }
    char* end = nullptr;
    value = std::strtod(packed.c_str(), &end);
    return true;
}

// "&H" and "&O" words short enough to be exact in a double.
bool ReferencePrefixed(const std::string& packed, double& value)
{
    if (packed.size() < 2 || packed[0] != '&')
        return false;
    const char kind = packed[1];
    const int radix = kind == 'H' || kind == 'h' ? 16 : kind == 'O' || kind == 'o' ? 8 : 0;
    if (radix == 0) {
        value = 0.0;
        return true;
    }
    std::string digits;
    for (size_t i = 2; i < packed.size(); ++i) {
        const char c = packed[i];
        const bool digit =
            radix == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '7';
        if (!digit)
            break;
        digits += c;
    }
    if (digits.size() > 12)
        return false;
    value =
        digits.empty() ? 0.0 : static_cast<double>(std::strtoull(digits.c_str(), nullptr, radix));
    return true;
}

// A whole-number kind: accepted exactly when the unrounded number lies in
// its range, and then holding the number rounded half to even.
template <class T>
void CheckWhole(const std::string& text, double value, double low, double high)
{
    T target = 42;
    const std::string answer = ValidateNumericInput(text, target);
    const bool inRange = value >= low && value <= high;
    // An empty text reads 0 and comes back empty: nothing to tell apart.
    if (!text.empty() && inRange != !answer.empty())
        Finding("range decision differs from the number read", text, value);
    if (!answer.empty() && answer != text)
        Finding("accepted text comes back changed", text, value);
    if (!inRange && target != 42)
        Finding("refused number still stored", text, value);
    if (inRange && static_cast<double>(target) != std::nearbyint(value))
        Finding("stored number is not the read one rounded half to even", text, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double value = ReadNumber(text);
    if (std::isnan(value))
        Finding("a text read as NaN", text, value);

    const std::string packed = WithoutBlanks(text);
    double expected = 0.0;
    const bool compared = packed.size() >= 1 && packed[0] == '&'
                              ? ReferencePrefixed(packed, expected)
                              : ReferenceDecimal(packed, expected);
    if (compared && !(expected == value || (std::isinf(expected) && std::isinf(value) &&
                                            std::signbit(expected) == std::signbit(value))))
        Finding("reading differs from the C library's", text, value);

    CheckWhole<uint8_t>(text, value, 0.0, 255.0);
    CheckWhole<int16_t>(text, value, -32768.0, 32767.0);
    CheckWhole<int32_t>(text, value, -2147483648.0, 2147483647.0);

    float single = 42.0f;
    const std::string answer = ValidateNumericInput(text, single);
    const bool fits = value >= -3.402823e38 && value <= 3.402823e38;
    if (!text.empty() && fits != !answer.empty())
        Finding("single-precision range decision differs", text, value);
    if (fits && single != static_cast<float>(value))
        Finding("single-precision number stored differs", text, value);
    return 0;
}
