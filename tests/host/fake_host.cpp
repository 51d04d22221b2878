// Stands in for rlbhost where a test needs a host that breaks the protocol:
// it reads the program's hello and answers with a hello of protocol version 2.
#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "HostProtocol.h"

int main()
{
#if defined(_WIN32)
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
#endif
    unsigned char hello[12];
    if (std::fread(hello, 1, sizeof hello, stdin) != sizeof hello)
        return 1;
    const std::vector<uint8_t> reply =
        hostwire::EncodeHostHello({hostwire::Magic, hostwire::Version + 1, true, {}});
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
    // Waits for the program to close the pipe, as a host would.
    return std::fread(hello, 1, 1, stdin) == 0 ? 0 : 1;
}
