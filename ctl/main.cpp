// k7ctl: the K7 from scripts and terminals, on the panel's driver seam.
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include "DriverChoice.h"
#include "Program.h"

namespace {

// Started with standard input, output or error closed, the first file we
// open would take its number, and the shell would read the bus file or a
// message land in it. Each closed one is held by /dev/null instead; false
// when standard input was closed.
bool HoldStandardStreams()
{
    bool inputOpen = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        inputOpen = inputOpen && fd != 0;
        const int nothing = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (nothing >= 0 && nothing != fd) {
            dup2(nothing, fd);
            close(nothing);
        }
    }
    return inputOpen;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool inputOpen = HoldStandardStreams();
    QCoreApplication app(argc, argv);
    const ctl::Parsed parsed = ctl::ParseRequest(QCoreApplication::arguments().mid(1), false);
    if (const auto* help = std::get_if<ctl::HelpText>(&parsed))
        return ctl::Finish(ctl::ExitOk, ctl::Emit(help->text));
    if (const auto* bad = std::get_if<ctl::Outcome>(&parsed)) {
        ctl::Complain(bad->message);
        return bad->status;
    }
    const ctl::Request& request = std::get<ctl::Request>(parsed);

    ctl::StopSignals stop; // from before the driver opens until the program ends
    // The same choice of library and of in-process or hosted driver as the panel.
    DriverLoadResult loaded = OpenDriver(QCoreApplication::applicationDirPath().toStdString());
    if (!loaded.driver) {
        ctl::Complain(loaded.error);
        return ctl::ExitDriverFailed;
    }
    ctl::Printer out(request.json);
    return ctl::RunProgram(*loaded.driver, request, stop, out, inputOpen);
}
