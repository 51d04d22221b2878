// k7ctl: the K7 from scripts and terminals, through libk7.
#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "Program.h"
#include "WinePort.h"
#if !defined(_WIN32)
#include <QGuiApplication>

#include "Recording.h"
#endif

namespace {

// Started with standard input, output or error closed, the first file we
// open would take its number, and the shell would read the bus file or a
// message land in it. Each closed one is held by /dev/null instead; says
// which were closed, bit n for descriptor n.
unsigned HoldStandardStreams()
{
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
#if defined(_WIN32)
        if (_get_osfhandle(fd) != -1)
            continue;
        closed |= 1u << fd;
        const int nothing = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (nothing >= 0 && nothing != fd) {
            _dup2(nothing, fd);
            _close(nothing);
        }
#else
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        closed |= 1u << fd;
        const int nothing = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (nothing >= 0 && nothing != fd) {
            dup2(nothing, fd);
            close(nothing);
        }
#endif
    }
    return closed;
}

QStringList Words(int argc, char* argv[])
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return words;
}

// record and plot, apart from the commands on the driver seam: record reads
// the K7 through libk7, and plot draws with QtGui, off screen.
int RunRecorder(int argc, char* argv[], bool outputOpen)
{
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    (void)outputOpen;
    ctl::Complain("record and plot are not available in this build (they are built for "
                  "Linux)");
    return ctl::ExitUsage;
#else
    const ctl::RecorderParsed parsed = ctl::ParseRecorder(Words(argc, argv));
    if (const auto* help = std::get_if<ctl::HelpText>(&parsed))
        return ctl::Finish(ctl::ExitOk, outputOpen ? ctl::Emit(help->text) : EBADF);
    if (const auto* bad = std::get_if<ctl::Outcome>(&parsed)) {
        ctl::Complain(bad->message);
        return bad->status;
    }
    if (const auto* plot = std::get_if<ctl::PlotRequest>(&parsed)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return ctl::RunPlot(*plot);
    }
    QCoreApplication app(argc, argv);
    ctl::StopSignals stop;
    return ctl::RunRecord(std::get<ctl::RecordRequest>(parsed), stop);
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    const unsigned closed = HoldStandardStreams();
    const bool inputOpen = (closed & 1u) == 0;
    const bool outputOpen = (closed & 2u) == 0;
    if (ctl::IsRecorderCommand(Words(argc, argv)))
        return RunRecorder(argc, argv, outputOpen);
    QCoreApplication app(argc, argv);
    const ctl::Parsed parsed = ctl::ParseRequest(QCoreApplication::arguments().mid(1), false);
    if (const auto* help = std::get_if<ctl::HelpText>(&parsed))
        return ctl::Finish(ctl::ExitOk, outputOpen ? ctl::Emit(help->text) : EBADF);
    if (const auto* bad = std::get_if<ctl::Outcome>(&parsed)) {
        // Asked for JSON, a script reads even a refused command line as JSON.
        if (QCoreApplication::arguments().contains(QStringLiteral("--json")))
            return ctl::Finish(bad->status,
                               ctl::Printer(true, outputOpen).Json(ctl::ErrorObject(*bad)) ? 0
                                                                                           : EBADF);
        ctl::Complain(bad->message);
        return bad->status;
    }
    const ctl::Request& request = std::get<ctl::Request>(parsed);

    // Making wine's prefix for a Windows driver takes a while, once; say why.
    wine::StepNotice notice;
    notice.begin = [](const std::string& text) { ctl::Complain(text); };
    if (request.command == ctl::Command::WinePort)
        return ctl::MapWinePort(request, notice);

    ctl::PrepareWine(QCoreApplication::applicationDirPath().toStdString(), notice);
    ctl::StopSignals stop; // from before the driver opens until the program ends
    ctl::Printer out(request.json, outputOpen);
    return ctl::RunProgram(request, stop, out, inputOpen);
}
