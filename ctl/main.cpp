// k7ctl: the K7 from scripts and terminals, on the panel's driver seam.
#include <QCoreApplication>

#include <cstdio>

#include "DriverChoice.h"
#include "Program.h"
#include "WinePort.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const ctl::Parsed parsed = ctl::ParseRequest(QCoreApplication::arguments().mid(1), false);
    if (const auto* help = std::get_if<ctl::HelpText>(&parsed)) {
        std::fputs(help->text.c_str(), stdout);
        return ctl::ExitOk;
    }
    if (const auto* bad = std::get_if<ctl::Outcome>(&parsed)) {
        ctl::Complain(bad->message);
        return bad->status;
    }
    const ctl::Request& request = std::get<ctl::Request>(parsed);

    // Making wine's prefix for a Windows driver takes a while, once; say why.
    wine::StepNotice notice;
    notice.begin = [](const std::string& text) { ctl::Complain(text); };
    if (request.command == ctl::Command::WinePort)
        return ctl::MapWinePort(request, notice);

    ctl::StopSignals stop; // from before the driver opens until the program ends
    // The same choice of library and of in-process or hosted driver as the panel.
    DriverLoadResult loaded =
        OpenDriver(QCoreApplication::applicationDirPath().toStdString(), notice);
    if (!loaded.driver) {
        ctl::Complain(loaded.error);
        return ctl::ExitDriverFailed;
    }
    ctl::Printer out(request.json);
    return ctl::RunProgram(*loaded.driver, request, stop, out);
}
