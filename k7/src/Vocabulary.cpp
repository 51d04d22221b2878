#include "k7/Vocabulary.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "FactoryRecord.h"
#include "MotorBits.h"

namespace k7 {

namespace {

// The index of a word is the numeric value of its Motor, so the order must not change.
constexpr std::array<const char*, 4> MotorWords = {"off", "forward", "reverse", "both"};

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Digits only, in the base given; false for anything else or a value past `limit`.
bool ReadNumber(std::string_view text, int base, long limit, long& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0 || digit >= base)
            return false;
        value = value * base + digit;
        // Checked after each digit, so value stays too small to overflow: with limit 255, "256"
        // goes 2, 25, 256 and fails there.
        if (value > limit)
            return false;
    }
    return true;
}

long ParseNumber(std::string_view text, long low, long high, const char* what)
{
    long value = 0;
    // "0x" alone is not hex and fails as decimal at the x; "010" is ten, as a leading zero does
    // not mean octal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const bool read =
        hex ? ReadNumber(text.substr(2), 16, high, value) : ReadNumber(text, 10, high, value);
    if (!read || value < low)
        throw ParseError(Quoted(text) + " is not " + what);
    return value;
}

} // namespace

// 0x05 has bits 0 and 2 set and gives "10100000".
std::string BitString(uint8_t bits)
{
    std::string text(Lines, '0');
    for (int line = 1; line <= Lines; ++line)
        if (InputOn(bits, line))
            text[line - 1] = '1';
    return text;
}

uint8_t ParseBitString(std::string_view text)
{
    if (text.size() != Lines || text.find_first_not_of("01") != std::string_view::npos)
        throw ParseError(Quoted(text) + " is not eight bits 0 or 1, line 1 first");
    uint8_t bits = 0;
    for (int line = 1; line <= Lines; ++line)
        if (text[line - 1] == '1')
            bits = static_cast<uint8_t>(bits | (1u << (line - 1)));
    return bits;
}

std::string OutputString(uint8_t raw)
{
    return BitString(static_cast<uint8_t>(~raw));
}

uint8_t ParseOutputString(std::string_view text)
{
    return static_cast<uint8_t>(~ParseBitString(text));
}

uint8_t ParseOutputs(std::string_view text)
{
    if (text.size() == Lines && text.find_first_not_of("01") == std::string_view::npos)
        return ParseOutputString(text);
    const std::string lower = Lower(text);
    if (lower == "on" || lower == "off")
        return ParseSwitch(lower) ? uint8_t{0} : uint8_t{0xFF};
    // Caught to name all the forms accepted here, where ParseByte() would speak of a byte only.
    try {
        return static_cast<uint8_t>(~ParseByte(text));
    } catch (const ParseError&) {
        throw ParseError(Quoted(text) +
                         " is not outputs: eight 0/1 characters, on, off or a number 0-255");
    }
}

std::string MotorWord(Motor motor)
{
    // at() throws std::out_of_range for a Motor value past 3.
    return MotorWords.at(static_cast<size_t>(motor));
}

Motor ParseMotor(std::string_view text)
{
    const std::string lower = Lower(text);
    for (size_t i = 0; i < MotorWords.size(); ++i)
        if (lower == MotorWords[i] || lower == std::to_string(i))
            return static_cast<Motor>(i);
    throw ParseError(Quoted(text) + " is not a motor state: off, forward, reverse, both or 0-3");
}

std::string SwitchWord(bool on)
{
    return on ? "on" : "off";
}

bool ParseSwitch(std::string_view text)
{
    const std::string lower = Lower(text);
    if (lower == "on")
        return true;
    if (lower == "off")
        return false;
    throw ParseError(Quoted(text) + " is not on or off");
}

uint8_t ParseByte(std::string_view text)
{
    return static_cast<uint8_t>(ParseNumber(text, 0, 255, "a byte: 0-255 or 0x00-0xff"));
}

int ParseLine(std::string_view text)
{
    return static_cast<int>(ParseNumber(text, 1, Lines, "a line: 1-8"));
}

int ParseMotorNumber(std::string_view text)
{
    return static_cast<int>(ParseNumber(text, 1, Motors, "a motor: 1 or 2"));
}

std::string VersionText(int32_t raw)
{
    return k7::rules::VersionText(raw);
}

// line must be 1 to 8, as ParseLine() ensures for typed text; 0 would shift by a negative count,
// which is undefined.
bool InputOn(uint8_t inputs, int line)
{
    return ((inputs >> (line - 1)) & 1u) != 0;
}

bool OutputOn(uint8_t raw, int line)
{
    return !InputOn(raw, line);
}

uint8_t WithOutput(uint8_t raw, int line, bool on)
{
    const auto bit = static_cast<uint8_t>(1u << (line - 1));
    return on ? static_cast<uint8_t>(raw & ~bit) : static_cast<uint8_t>(raw | bit);
}

Motor MotorOf(uint8_t raw, int motor)
{
    // The rules count motors from 0, so motor 1 is passed as 0.
    return static_cast<Motor>(k7::rules::DecodeMotorState(raw, motor - 1));
}

uint8_t WithMotor(uint8_t raw, int motor, Motor state)
{
    return k7::rules::EncodeMotorState(raw, motor - 1, static_cast<int16_t>(state));
}

} // namespace k7
