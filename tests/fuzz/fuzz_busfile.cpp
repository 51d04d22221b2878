// Bus files of any content against the driver: opening one and making every
// driver call on it must answer with a code, a count within the device table
// and, when the text is handed out, a terminated one; and nothing may crash,
// whatever the file holds.
//
// The first byte chooses the file's shape: 0 writes the rest as the whole
// file (any size, any header); otherwise the rest is laid over a bus file of
// the right size, so the checks past the header are reached too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Bus.h"
#include "BusLayout.h"
#include "BusTypes.h"
#include "RlbAbi.h"

extern "C" {
int32_t InitializeRLB(int32_t a, int32_t b);
int32_t GetNumberOfDevices();
int32_t GetDeviceInfo(int32_t index, int32_t* type, int32_t* serial, int32_t* spare,
                      int32_t* address);
int32_t GetAllDeviceInfo(int32_t index, int32_t* type, int32_t* serial, int32_t* version,
                         int32_t* address, int32_t* month, int32_t* day, int32_t* year,
                         int32_t* config);
int32_t K7GetInput(int32_t address, int32_t* inputs);
int32_t K7SetOutput(int32_t address, int32_t outputs);
int32_t K7SetMotors(int32_t address, int32_t motors);
int32_t SetDeviceAddress(int32_t serial, int32_t address);
int32_t SetBaudRate(int32_t rate);
int32_t ResetRLB();
int32_t GetLastErrorText(char* buffer);
int32_t CloseRLB();
}

namespace {

std::string busPath;

[[noreturn]] void Finding(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The file as written, for what a sound bus may answer.
rlbsim::BusImage image;

void WriteBus(const uint8_t* data, size_t size)
{
    std::memset(&image, 0, sizeof image);
    std::memcpy(&image, data + 1, std::min(size - 1, sizeof image));
    const void* bytes = data + 1;
    size_t length = size - 1;
    if (data[0] != 0) {
        bytes = &image;
        length = sizeof image;
    }
    const int fd = open(busPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes, length) != static_cast<ssize_t>(length))
        Finding("the bus file could not be written");
    close(fd);
}

void CheckText()
{
    char text[RlbErrorTextSize + 1];
    std::memset(text, 'x', sizeof text);
    // An injected failure of the call itself answers without filling the buffer.
    if (GetLastErrorText(text) == 0 && std::memchr(text, '\0', RlbErrorTextSize) == nullptr)
        Finding("error text without a terminator in its buffer");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/fuzz-busfile-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        Finding("no temporary folder");
    busPath = std::string(folder) + "/bus";
    setenv("RLBSIM_BUS", busPath.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    WriteBus(data, size);
    if (InitializeRLB(0, 1) != 0) {
        CheckText();
        return 0;
    }
    // An injected failure answers its code as the count; any other count is
    // a place in the device table.
    const int32_t count = GetNumberOfDevices();
    const bool injected =
        image.failures[static_cast<int>(rlbsim::Function::GetNumberOfDevices)].code != 0;
    if (!injected && (count < 0 || count > rlbsim::MaxDevices))
        Finding("device count outside the table");
    for (int32_t index = -1; index <= rlbsim::MaxDevices; ++index) {
        int32_t v[8] = {};
        GetDeviceInfo(index, &v[0], &v[1], &v[2], &v[3]);
        GetAllDeviceInfo(index, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    }
    for (int32_t address = -1; address <= rlbsim::MaxAddress + 1; ++address) {
        int32_t inputs = 0;
        K7GetInput(address, &inputs);
        K7SetOutput(address, address * 17);
        K7SetMotors(address, 0x100 - address);
        SetDeviceAddress(417, address);
    }
    SetBaudRate(19200);
    ResetRLB();
    CheckText();
    rlbsim::Bus bus;
    if (bus.Open(busPath).ok()) {
        bus.Show();
        bus.Log();
    }
    CloseRLB();
    return 0;
}
