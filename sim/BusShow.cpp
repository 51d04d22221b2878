// The bus as a person reads it, for `rlbsim show`.
#include <bitset>
#include <sstream>

#include "BusState.h"

namespace rlbsim {

namespace {

// Bytes as eight bits; a word outside a byte (an odd input word) in full.
std::string Bits(int32_t value)
{
    if (value >= 0 && value <= 0xFF)
        return std::bitset<8>(static_cast<unsigned long>(value)).to_string();
    return std::bitset<32>(static_cast<uint32_t>(value)).to_string();
}

std::string Byte(int32_t value)
{
    return std::to_string(value) + " = " + Bits(value);
}

void ShowDevices(std::ostringstream& out, const BusImage& image)
{
    out << "Devices: " << image.deviceCount << '\n';
    for (int i = 0; i < image.deviceCount; ++i) {
        const DeviceRecord& d = image.devices[i];
        out << "  index " << i << ": " << TypeName(d.type) << " serial " << d.serial
            << " at address " << d.address << '\n';
    }
}

void ShowK7s(std::ostringstream& out, const BusImage& image)
{
    for (int i = 0; i < image.deviceCount; ++i) {
        const DeviceRecord& d = image.devices[i];
        if (d.type != TypeK7)
            continue;
        out << "K7 serial " << d.serial << ":\n"
            << "  inputs  " << Byte(InputsOf(d))
            << (d.wired != 0 ? "  (wired to the outputs)" : "  (not wired)") << '\n'
            << "  outputs " << Byte(d.output) << '\n'
            << "  motors  " << Byte(d.motors) << '\n';
    }
}

void ShowFailures(std::ostringstream& out, const BusImage& image)
{
    std::ostringstream list;
    for (int i = 0; i < FunctionCount; ++i) {
        const FailureRecord& f = image.failures[i];
        if (f.code == 0)
            continue;
        list << "  " << FunctionName(static_cast<Function>(i)) << " answers " << f.code;
        if (f.remaining < 0)
            list << " until cleared\n";
        else
            list << " for the next " << f.remaining << (f.remaining == 1 ? " call\n" : " calls\n");
    }
    const std::string text = list.str();
    out << "Injected failures:" << (text.empty() ? " none\n" : "\n" + text);
}

std::string Quoted(std::string_view text)
{
    return text.empty() ? std::string("none") : "\"" + Printable(text) + "\"";
}

} // namespace

std::string ShowText(const BusImage& image, const std::string& path)
{
    std::ostringstream out;
    out << "Bus file: " << path << '\n' << "Baud rate: " << image.baudRate << '\n';
    ShowDevices(out, image);
    ShowK7s(out, image);
    ShowFailures(out, image);
    out << "Error text override: " << Quoted(LoadText(image.errorOverride)) << '\n'
        << "Last error: " << Quoted(LoadText(image.lastError)) << '\n';
    return out.str();
}

} // namespace rlbsim
