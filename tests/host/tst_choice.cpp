// Which way the driver is reached: the host named in the environment always,
// else the 32-bit host for a 32-bit library under a 64-bit program, else
// in-process; and the library's kind as its PE header tells it.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DriverChoice.h"
#include "PlainCheck.h"

namespace {

namespace fs = std::filesystem;

struct HostRow {
    const char* name;
    HostInputs inputs;
    const char* host;
};

const HostRow HostRows[] = {
    {"named host, in-process kinds", {"/opt/k7/rlbhost", 64, 64}, "/opt/k7/rlbhost"},
    {"named host wins over the 32-bit host", {"/opt/k7/rlbhost", 64, 32}, "/opt/k7/rlbhost"},
    {"32-bit library, 64-bit program", {"", 64, 32}, "/k7/bin/rlbhost32.exe"},
    {"64-bit library, 64-bit program", {"", 64, 64}, ""},
    {"32-bit library, 32-bit program", {"", 32, 32}, ""},
    {"library of unknown kind", {"", 64, 0}, ""},
};

void ChoosesTheHost()
{
    for (const HostRow& row : HostRows) {
        plain::Case() = row.name;
        PLAIN_CHECK(ChooseDriverHost("/k7/bin", row.inputs) == row.host);
    }
}

// The start of a Windows library: a DOS header pointing at the PE header at
// `pe`, the PE signature, a file header and the optional header's magic.
std::vector<uint8_t> Image(uint32_t pe, uint16_t magic, const char* signature = "PE")
{
    std::vector<uint8_t> bytes(pe + 26, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i)
        bytes[0x3C + i] = static_cast<uint8_t>(pe >> (8 * i));
    bytes[pe] = static_cast<uint8_t>(signature[0]);
    bytes[pe + 1] = static_cast<uint8_t>(signature[1]);
    bytes[pe + 24] = static_cast<uint8_t>(magic);
    bytes[pe + 25] = static_cast<uint8_t>(magic >> 8);
    return bytes;
}

struct KindRow {
    const char* name;
    std::vector<uint8_t> bytes;
    int bits;
};

void ReadsTheLibraryKind(const fs::path& dir)
{
    std::vector<uint8_t> cut = Image(0x80, 0x10B);
    cut.resize(0x80 + 20);
    std::vector<uint8_t> far = Image(0x40, 0x20B);
    far[0x3C + 3] = 0x7F; // the PE header would lie 2 GB into the file
    const KindRow rows[] = {
        {"32-bit library", Image(0x80, 0x10B), 32},
        {"64-bit library", Image(0xF8, 0x20B), 64},
        {"unknown optional header", Image(0x80, 0x107), 0},
        {"no PE signature", Image(0x80, 0x10B, "NE"), 0},
        {"header cut short", cut, 0},
        {"PE header past any real file", far, 0},
        {"not a Windows file", {0x7F, 'E', 'L', 'F', 2, 1, 1, 0}, 0},
        {"empty file", {}, 0},
    };
    for (const KindRow& row : rows) {
        plain::Case() = row.name;
        const fs::path file = dir / "library";
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(row.bytes.data()),
                   static_cast<std::streamsize>(row.bytes.size()));
        PLAIN_CHECK(PortableExecutableBits(file.string()) == row.bits);
    }
    plain::Case() = "missing file";
    PLAIN_CHECK(PortableExecutableBits((dir / "nothing").string()) == 0);
}

} // namespace

// With a library built here, its kind: 32, 64, or 0 for a library of this
// machine that is not a Windows one.
int main(int argc, char* argv[])
{
    const fs::path dir =
        fs::temp_directory_path() /
        ("k7-choice-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    ChoosesTheHost();
    ReadsTheLibraryKind(dir);
    for (int i = 1; i + 1 < argc; i += 2) {
        plain::Case() = argv[i];
        PLAIN_CHECK(PortableExecutableBits(argv[i]) == std::atoi(argv[i + 1]));
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return plain::Finish();
}
