// The bus as a person reads it, for `rlbsim show`.
#include <sstream>

#include "BusState.h"

namespace rlbsim {

namespace {

// Eight lines as every K7 program prints them: line 1 first, 1 where its bit
// is set. A word outside a byte (an odd input word) has no lines to show.
std::string Lines(int32_t value)
{
    if (value < 0 || value > 0xFF)
        return "(not a byte)";
    // Bit 0 lands leftmost, the reverse of how a binary number is written: 5 gives "10100000".
    std::string text(8, '0');
    for (int bit = 0; bit < 8; ++bit)
        if (((value >> bit) & 1) != 0)
            text[bit] = '1';
    return text;
}

// Motor 0 takes bits 4 and 5, motor 1 bits 6 and 7. With motors 0x90, motor 0 gets 1, "forward",
// and motor 1 gets 2, "reverse". The mask keeps the index within the four words whatever the
// record holds.
std::string MotorWord(int32_t motors, int motor)
{
    static const char* const words[] = {"off", "forward", "reverse", "both"};
    return words[(motors >> (4 + 2 * motor)) & 3];
}

std::string Raw(int32_t value)
{
    return "raw " + std::to_string(value);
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
        const int32_t inputs = InputsOf(d);
        // Outputs read 1 where ON, which is a clear bit in the byte the K7 takes.
        const int32_t on = d.output >= 0 && d.output <= 0xFF ? ~d.output & 0xFF : d.output;
        out << "K7 serial " << d.serial << ":\n"
            << "  inputs  " << Lines(inputs) << "  (" << Raw(inputs)
            << (d.wired != 0 ? ", wired to the outputs)" : ", not wired)") << '\n'
            << "  outputs " << Lines(on) << "  (1 = ON, " << Raw(d.output) << ")\n"
            << "  motors  1 " << MotorWord(d.motors, 0) << ", 2 " << MotorWord(d.motors, 1) << "  ("
            << Raw(d.motors) << ")\n";
    }
}

void ShowFailures(std::ostringstream& out, const BusImage& image)
{
    // Gathered apart because the heading depends on it: with nothing listed, "none" goes on the
    // heading's own line.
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

// The quotes set a stored text of none apart from an empty one.
std::string Quoted(std::string_view text)
{
    return text.empty() ? std::string("none") : "\"" + Printable(text) + "\"";
}

} // namespace

// The image needs a deviceCount from 0 to MaxDevices, which FindDamage checks, since the device
// loops index by it. `path` is just printed.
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
