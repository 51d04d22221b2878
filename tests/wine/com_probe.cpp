// com_probe PORT TEXT: a Windows program that opens serial port PORT (COM1),
// as the maker's driver does, writes TEXT and a newline, and prints the first
// line it reads back within five seconds. Exit status 0 when both went through.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: com_probe PORT TEXT\n");
        return 2;
    }
    const std::string name = std::string("\\\\.\\") + argv[1];
    HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "com_probe: %s cannot be opened (error %lu)\n", argv[1],
                     GetLastError());
        return 1;
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 100;
    timeouts.ReadTotalTimeoutConstant = 5000;
    SetCommTimeouts(port, &timeouts);
    const std::string text = std::string(argv[2]) + "\n";
    DWORD n = 0;
    if (!WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) ||
        n != text.size()) {
        std::fprintf(stderr, "com_probe: writing to %s failed (error %lu)\n", argv[1],
                     GetLastError());
        return 1;
    }
    std::string got;
    char c = 0;
    while (got.size() < 256 && ReadFile(port, &c, 1, &n, nullptr) && n == 1 && c != '\n')
        got += c;
    CloseHandle(port);
    std::printf("%s\n", got.c_str());
    return got.empty() ? 1 : 0;
}
