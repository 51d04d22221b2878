// What a Windows library's headers say about it: the machine it was built
// for, the kind of its optional header, and whether it is a library or a
// program. Read from the file alone, on any system, so the program can pick
// the host a library needs before anything tries to load it.
#pragma once

#include <cstdint>
#include <string>

namespace pe {

inline constexpr uint16_t MachineI386 = 0x014C;
inline constexpr uint16_t MachineAmd64 = 0x8664;
inline constexpr uint16_t MachineArm64 = 0xAA64;

struct Header {
    bool portable = false; // an MZ stub pointing at a PE signature
    uint16_t machine = 0;  // the file header's machine field
    uint16_t magic = 0;    // the optional header's: 0x10B 32-bit, 0x20B 64-bit
    bool library = false;  // the file header marks a DLL
    std::string problem;   // why a file that starts like a Windows one could not be read
};

// Reads the headers of the file at `path`. A file that is not a Windows one
// (an ELF library, text, an empty file) gives portable == false and no problem.
Header Read(const std::string& path);

// 32 or 64 by the optional header, 0 when there is none.
int Bits(const Header& header);

// "i386", "x86-64", "ARM64", else the machine number in hexadecimal.
std::string MachineName(uint16_t machine);

} // namespace pe
