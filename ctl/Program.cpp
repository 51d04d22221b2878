#include "Program.h"

#include <QJsonArray>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include "Commands.h"
#include "k7/Vocabulary.h"

namespace ctl {

namespace {

using Clock = std::chrono::steady_clock;

QString Seconds(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

// Prints the inputs once, then each input that the device's polls see
// change, timed by the poll that saw it. Ends after the count of change
// lines or the duration, on a stop signal, or when nobody reads the output
// any more; a failed poll ends it with the driver's words.
Outcome Watch(k7::Device& device, const Request& r, Printer& out, StopSignals& stop)
{
    const Clock::time_point start = Clock::now();
    const auto startNs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    const uint8_t first = device.inputs();
    const QString shown = QString::fromStdString(k7::BitString(first));
    if (!out.Line(QStringLiteral("0.000 inputs ") + shown,
                  {{"command", "watch"}, {"time", 0.0}, {"inputs", shown}, {"inputs_raw", first}}))
        return {};

    const std::optional<Clock::time_point> end =
        r.durationS ? std::optional(start + std::chrono::seconds(*r.durationS)) : std::nullopt;
    int64_t lines = 0;
    for (;;) {
        int wait = -1;
        if (end) {
            const Clock::time_point now = Clock::now();
            if (now >= *end)
                return {};
            wait =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*end - now).count());
        }
        if (stop.Wait(wait, device.descriptor()))
            return {};
        for (const k7::Event& event : device.ReadEvents()) {
            if (event.kind == k7::EventKind::Failed)
                return Failure(k7::Failure{event.call, event.code, event.text});
            if (event.kind != k7::EventKind::Input)
                continue;
            const double seconds =
                event.timestampNs > startNs ? double(event.timestampNs - startNs) / 1e9 : 0.0;
            const QString time = Seconds(seconds);
            const QString state = QString::fromStdString(k7::SwitchWord(event.on));
            if (!out.Line(QStringLiteral("%1 input %2 %3").arg(time).arg(event.line).arg(state),
                          {{"command", "watch"},
                           {"time", time.toDouble()},
                           {"input", event.line},
                           {"state", state}}))
                return {};
            if (r.count && ++lines >= *r.count)
                return {};
        }
    }
}

// Standard input split into lines, read without blocking a stop signal.
class LineReader {
public:
    // Longer than any command; a longer line is refused, not gathered.
    static constexpr size_t MaxLine = 4096;

    enum class Got { Line, TooLong, End, Stopped, Failed };

    explicit LineReader(StopSignals& stop) : stop_(stop) {}

    Got Next(QString& line)
    {
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                const bool tooLong = skipping_ || nl > MaxLine;
                line = QString::fromUtf8(buffer_.data(), static_cast<qsizetype>(nl));
                buffer_.erase(0, nl + 1);
                skipping_ = false;
                return tooLong ? Got::TooLong : Got::Line;
            }
            // Without a newline in sight the line is already too long: what
            // came of it is dropped, and so is the rest up to its newline.
            if (buffer_.size() > MaxLine) {
                buffer_.clear();
                skipping_ = true;
            }
            if (ended_) {
                line = QString::fromStdString(buffer_);
                const bool last = !buffer_.empty() || skipping_;
                buffer_.clear();
                if (!last)
                    return Got::End;
                const bool tooLong = skipping_;
                skipping_ = false;
                return tooLong ? Got::TooLong : Got::Line;
            }
            if (const Got waited = Wait(); waited != Got::Line)
                return waited;
        }
    }

    // Why the input failed, after Got::Failed.
    const std::string& error() const { return error_; }

private:
    // Waits for input and reads what came; Got::Line to go on.
    Got Wait()
    {
        char chunk[65536];
#if defined(_WIN32)
        // A console read ends when Ctrl+C comes; a pipe's read waits for its
        // writer, and the stop is seen after the line that comes.
        if (stop_.Stopped())
            return Got::Stopped;
        const int got = _read(0, chunk, sizeof chunk);
        if (stop_.Stopped())
            return Got::Stopped;
#else
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return Fail(errno);
        if (stop_.Stopped())
            return Got::Stopped;
        if ((fds[0].revents & POLLNVAL) != 0)
            return Fail(EBADF);
        if (fds[0].revents == 0)
            return Got::Line;
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
#endif
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return Got::Line;
        if (got < 0)
            return Fail(errno);
        if (got == 0)
            ended_ = true;
        else
            buffer_.append(chunk, static_cast<size_t>(got));
        return Got::Line;
    }

    Got Fail(int error)
    {
        error_ = std::string("cannot read standard input: ") + std::strerror(error);
        return Got::Failed;
    }

    StopSignals& stop_;
    std::string buffer_;
    bool ended_ = false;
    bool skipping_ = false;
    std::string error_;
};

void Answer(Printer& out, const Outcome& outcome, const Reply& reply)
{
    if (!outcome.ok()) {
        out.Line(QStringLiteral("error: ") + QString::fromStdString(outcome.message),
                 ErrorObject(outcome));
        return;
    }
    if (!out.json()) {
        const QString joined =
            QStringList(reply.lines.begin(), reply.lines.end()).join(QStringLiteral(" | "));
        out.Text(joined.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + joined);
        return;
    }
    if (reply.objects.empty())
        out.Json({{"ok", true}});
    for (QJsonObject object : reply.objects) {
        object.insert(QStringLiteral("ok"), true);
        out.Json(object);
    }
}

// Commands from standard input, one a line; an error is answered, never
// fatal. The shell ends with its input, on a stop signal, or when its
// answers can no longer be written; a command cut short by a signal is the
// shell's outcome.
Outcome Shell(Target& target, Printer& out, StopSignals& stop, bool inputOpen)
{
    if (!inputOpen)
        return Failed(ExitUsage, "standard input is closed; the shell reads its commands there");
    k7::Device& device = *target.device;
    Reply opening;
    Outcome start;
    try {
        Opening(device, opening);
    } catch (const std::exception& error) {
        start = Failure(error);
    }
    Answer(out, start, opening);

    LineReader input(stop);
    QString line;
    for (LineReader::Got got;
         out.error() == 0 && (got = input.Next(line)) != LineReader::Got::End;) {
        if (got == LineReader::Got::Stopped)
            return {};
        if (got == LineReader::Got::Failed)
            return Failed(ExitUsage, input.error());
        if (got == LineReader::Got::TooLong) {
            Answer(out,
                   Failed(ExitUsage, "line longer than " + std::to_string(LineReader::MaxLine) +
                                         " bytes, not read"),
                   {});
            continue;
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const Parsed parsed = ParseRequest(QProcess::splitCommand(line), true);
        Reply reply;
        Outcome outcome;
        if (const auto* help = std::get_if<HelpText>(&parsed)) {
            reply.Add(QString::fromStdString(help->text).section(QLatin1Char('\n'), 0, 0), {});
        } else if (const auto* bad = std::get_if<Outcome>(&parsed)) {
            outcome = *bad;
        } else {
            // A K7 failed by an earlier command is found again first; what
            // was written before the failure is unknown afterwards.
            if (device.failed()) {
                try {
                    device.Restart();
                } catch (const std::exception&) {
                    // Still failed: the command says so.
                }
            }
            outcome = Run(target, std::get<Request>(parsed), stop, reply, false);
        }
        Answer(out, outcome, reply);
        if (stop.Stopped())
            return outcome.status > 128 ? outcome : Outcome{};
    }
    return {};
}

Outcome Dispatch(const Request& r, Printer& out, StopSignals& stop, bool inputOpen)
{
    Target target;
    if (Outcome opened = Open(r, target); !opened.ok())
        return opened;
    Outcome outcome;
    if (r.command == Command::Watch) {
        outcome = Watch(*target.device, r, out, stop);
    } else if (r.command == Command::Shell) {
        outcome = Shell(target, out, stop, inputOpen);
    } else {
        Reply reply;
        outcome = Run(target, r, stop, reply, true);
        if (outcome.ok()) {
            if (out.json())
                for (const QJsonObject& object : reply.objects)
                    out.Json(object);
            else
                for (const QString& line : reply.lines)
                    out.Text(line);
        }
    }
    if (target.device)
        target.device->Close();
    if (target.bus)
        target.bus->Close();
    return outcome;
}

} // namespace

int RunProgram(const Request& request, StopSignals& stop, Printer& out, bool inputOpen)
{
    Outcome outcome = Dispatch(request, out, stop, inputOpen);
    if (!outcome.ok() && out.json())
        out.Json(ErrorObject(outcome));
    else if (!outcome.ok())
        Complain(outcome.message);
    return Finish(outcome.status, out.error());
}

int Finish(int status, int outputError)
{
    if (outputError == 0)
        return status;
#if defined(SIGPIPE)
    // A reader that went away (watch | head) ends us quietly, as it would
    // have without SIGPIPE held off while the bus was open.
    if (outputError == EPIPE) {
        std::signal(SIGPIPE, SIG_DFL);
        raise(SIGPIPE);
    }
#endif
    Complain(std::string("cannot write standard output: ") + std::strerror(outputError));
    return status != ExitOk ? status : ExitOutputFailed;
}

} // namespace ctl
