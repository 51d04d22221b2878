/*
 * Reads a few fields at the start of a Windows executable file without loading it. The read goes
 * from the DOS stub to the offset it stores, then to the PE headers there, and stops at the first
 * step that fails with a text for the reason.
 */
#include "PeHeader.h"

#include <array>
#include <cstdio>
#include <fstream>

namespace pe {

namespace {

uint32_t Little(const uint8_t* bytes, int count)
{
    uint32_t v = 0;
    // Lowest byte first, whatever the machine's own order: 4D 5A gives 0x5A4D.
    for (int i = 0; i < count; ++i)
        v |= uint32_t{bytes[i]} << (8 * i);
    return v;
}

bool ReadAt(std::ifstream& file, std::streamoff offset, uint8_t* into, std::streamsize size)
{
    // An earlier short read leaves the stream failed, and seeking would then do nothing. A file
    // that could not be opened reads zero bytes and gives false.
    file.clear();
    file.seekg(offset);
    file.read(reinterpret_cast<char*>(into), size);
    return file.gcount() == size;
}

constexpr uint16_t ImageFileDll = 0x2000;
// The signature, the 20-byte file header and the optional header's magic.
constexpr size_t HeadSize = 4 + 20 + 2;

} // namespace

Header Read(const std::string& path)
{
    Header h;
    std::ifstream file(path, std::ios::binary);
    std::array<uint8_t, 4> word{};
    // Only the DOS stub's "MZ" makes a file a Windows one worth explaining.
    if (!ReadAt(file, 0, word.data(), 2) || Little(word.data(), 2) != 0x5A4D)
        return h;
    // Set before the later checks, so a file with a problem still counts as portable.
    h.portable = true;
    if (!ReadAt(file, 0x3C, word.data(), 4)) {
        h.problem = "its DOS header is cut short";
        return h;
    }
    const uint32_t at = Little(word.data(), 4);
    std::array<uint8_t, HeadSize> head{};
    // The offset comes from the file, so one beyond 1 MiB is refused before seeking.
    if (at > (1u << 20) || !ReadAt(file, at, head.data(), head.size())) {
        h.problem = "its PE header is missing or cut short";
        return h;
    }
    if (Little(head.data(), 4) != 0x00004550) { // "PE\0\0"
        h.problem = "it has no PE signature (an old DOS or 16-bit file)";
        return h;
    }
    h.machine = static_cast<uint16_t>(Little(head.data() + 4, 2));
    // The flags are the last two bytes of the file header: 4 + 18 = 22. The magic follows at 4 +
    // 20 = 24.
    h.library = (Little(head.data() + 22, 2) & ImageFileDll) != 0;
    h.magic = static_cast<uint16_t>(Little(head.data() + 24, 2));
    return h;
}

int Bits(const Header& header)
{
    switch (header.magic) {
    case 0x10B:
        return 32;
    case 0x20B:
        return 64;
    default:
        return 0;
    }
}

std::string MachineName(uint16_t machine)
{
    switch (machine) {
    case MachineI386:
        return "i386";
    case MachineAmd64:
        return "x86-64";
    case MachineArm64:
        return "ARM64";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(machine));
        return text;
    }
    }
}

} // namespace pe
