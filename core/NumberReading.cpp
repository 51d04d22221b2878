/*
 * Turns typed text into numbers in two ways, one lenient and one strict. ReadNumber drops blanks,
 * then reads either an "&H" or "&O" number or a decimal one, stopping at the first character that
 * does not fit and keeping what it has. ReadExactWhole accepts the text only when all of it is one
 * whole number, and otherwise returns nothing. The lenient path splits a decimal into its parts
 * first, so that a value out of a double's range can still be told as huge or tiny.
 */
#include "NumberReading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace k7::rules {

namespace {

// Exponents are only counted this far; beyond it every value is out of reach.
constexpr int64_t ExponentCap = 1'000'000'000;

bool IsIgnored(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

int DigitValue(char c, int radix)
{
    // Starting at radix makes a character that is no digit fail the same test as a digit too large
    // for the base, such as '8' in octal.
    int value = radix;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < radix ? value : -1;
}

size_t SkipDigits(const std::string& s, size_t pos)
{
    while (pos < s.size() && IsDecimalDigit(s[pos]))
        ++pos;
    return pos;
}

std::string WithoutBlanks(const std::string& text)
{
    std::string packed;
    packed.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(packed),
                 [](char c) { return !IsIgnored(c); });
    return packed;
}

// "&H" and "&O" numbers are plain unsigned values; a double keeps any length
// of digits harmless, it only grows past every range.
double ReadPrefixed(const std::string& s, size_t pos, int radix)
{
    double value = 0.0;
    for (; pos < s.size(); ++pos) {
        const int digit = DigitValue(s[pos], radix);
        if (digit < 0)
            break;
        // "&H1F" gives 1, then 1 * 16 + 15 = 31; with no digits after the prefix the value stays
        // 0.
        value = value * radix + digit;
    }
    return value;
}

struct DecimalNumber {
    bool negative = false;
    std::string whole;
    std::string fraction;
    int64_t exponent = 0;
};

// The exponent only counts when at least one digit follows "E".
int64_t ReadExponent(const std::string& s, size_t pos)
{
    if (pos >= s.size() || (s[pos] != 'e' && s[pos] != 'E'))
        return 0;
    ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }
    int64_t value = 0;
    for (; pos < s.size() && IsDecimalDigit(s[pos]); ++pos) {
        // Growth stops once the cap is reached, so a long run of digits cannot overflow; the last
        // step may overshoot the cap, which the min below corrects.
        if (value < ExponentCap)
            value = value * 10 + (s[pos] - '0');
    }
    value = std::min(value, ExponentCap);
    return negative ? -value : value;
}

// Power of ten of the leading nonzero digit; tells a value too large for a
// double from one too small.
int64_t LeadingPower(const DecimalNumber& n)
{
    const auto isNonZero = [](char c) { return c != '0'; };
    const auto whole = std::find_if(n.whole.begin(), n.whole.end(), isNonZero);
    // "1200" has its leading digit at power 3; with exponent -5 the result is -2.
    if (whole != n.whole.end())
        return static_cast<int64_t>(n.whole.end() - whole) - 1 + n.exponent;
    const auto fraction = std::find_if(n.fraction.begin(), n.fraction.end(), isNonZero);
    // "0.05" has one zero before the 5, giving -1 - 1 = -2.
    return -static_cast<int64_t>(fraction - n.fraction.begin()) - 1 + n.exponent;
}

double ToDouble(const DecimalNumber& n)
{
    // Both parts are filled in, so ".5" is converted as "0.5e0". from_chars ignores the locale, so
    // the point is a decimal point everywhere.
    const std::string canonical = (n.whole.empty() ? "0" : n.whole) + "." +
                                  (n.fraction.empty() ? "0" : n.fraction) + "e" +
                                  std::to_string(n.exponent);
    double value = 0.0;
    const auto result =
        std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    // On this error from_chars leaves value unchanged and does not say which end was passed:
    // "1e400" has leading power 400 and becomes infinite, "1e-400" becomes 0.
    if (result.ec == std::errc::result_out_of_range)
        value = LeadingPower(n) > 0 ? HUGE_VAL : 0.0;
    return n.negative ? -value : value;
}

double ReadDecimal(const std::string& s)
{
    DecimalNumber n;
    size_t pos = 0;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        n.negative = s[pos] == '-';
        ++pos;
    }
    size_t end = SkipDigits(s, pos);
    n.whole = s.substr(pos, end - pos);
    pos = end;
    if (pos < s.size() && s[pos] == '.') {
        end = SkipDigits(s, pos + 1);
        n.fraction = s.substr(pos + 1, end - pos - 1);
        pos = end;
    }
    // Without a digit there is no number, so "-", "." and "e5" all read as 0 before an exponent is
    // considered.
    if (n.whole.empty() && n.fraction.empty())
        return 0.0;
    n.exponent = ReadExponent(s, pos);
    return ToDouble(n);
}

} // namespace

double ReadNumber(const std::string& text)
{
    const std::string s = WithoutBlanks(text);
    // Blanks are already gone here, so "& H 1F" is also hexadecimal and "1 200" reads as 1200.
    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'H' || s[1] == 'h')
            return ReadPrefixed(s, 2, 16);
        if (s[1] == 'O' || s[1] == 'o')
            return ReadPrefixed(s, 2, 8);
        return 0.0;
    }
    return ReadDecimal(s);
}

} // namespace k7::rules

namespace k7::rules {

std::optional<int64_t> ReadExactWhole(const std::string& text)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // from_chars does not accept the "0x" prefix itself, so it is skipped. A bare "0x" is too
    // short to count as hexadecimal and fails below as "0" followed by a stray "x".
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    // from_chars takes a sign only in decimal; hexadecimal digits follow 0x at once.
    if (first == last || (hex && *first == '-') || *first == '+')
        return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    // The end check refuses trailing text such as "3x"; the error covers overflow, so
    // 0x8000000000000000 is refused because the result is signed.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

} // namespace k7::rules
