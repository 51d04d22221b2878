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
#include "Owner.h"
#include "Session.h"

namespace ctl {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QString Seconds(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

// Reads the inputs every interval and prints each input that changes. Ends
// after the count of change lines or the duration, on a stop signal, or when
// nobody reads the output any more.
Outcome Watch(Session& s, const Request& r, Printer& out, StopSignals& stop)
{
    const Clock::time_point start = Clock::now();
    uint8_t shown = 0;
    if (Outcome read = ReadInputs(s, shown); !read.ok())
        return read;
    const QString first = InputText(shown);
    if (!out.Line(QStringLiteral("0.000 inputs ") + first,
                  {{"command", "watch"}, {"time", 0.0}, {"inputs", first}, {"value", shown}}))
        return {};

    const auto interval = std::chrono::milliseconds(r.intervalMs);
    const std::optional<Clock::time_point> end =
        r.durationS ? std::optional(start + std::chrono::seconds(*r.durationS)) : std::nullopt;
    int64_t lines = 0;
    for (Clock::time_point next = start + interval;; next += interval) {
        const Clock::time_point wake = end ? std::min(next, *end) : next;
        for (Clock::time_point now = Clock::now(); now < wake; now = Clock::now()) {
            if (stop.Wait(static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(wake - now).count())))
                return {};
        }
        if (end && Clock::now() >= *end)
            return {};
        uint8_t inputs = 0;
        if (Outcome read = ReadInputs(s, inputs); !read.ok())
            return read;
        const QString time = Seconds(SecondsSince(start));
        for (int n = 0; n < 8 && inputs != shown; ++n) {
            const bool on = (inputs >> n) & 1;
            if (on == bool((shown >> n) & 1))
                continue;
            const QString state = on ? QStringLiteral("ON") : QStringLiteral("OFF");
            if (!out.Line(QStringLiteral("%1 input %2 %3").arg(time).arg(n + 1).arg(state),
                          {{"command", "watch"},
                           {"time", time.toDouble()},
                           {"input", n + 1},
                           {"state", state}}))
                return {};
            if (r.count && ++lines >= *r.count)
                return {};
        }
        shown = inputs;
        // After a stall (a stopped process, a slow driver) polling resumes
        // from now instead of catching up with a burst of reads.
        if (Clock::now() > next + interval)
            next = Clock::now();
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
Bytes BytesOf(const Written& written)
{
    Bytes bytes;
    if (written.outputsKnown)
        bytes.outputs = written.outputs;
    if (written.motorsKnown)
        bytes.motors = written.motors;
    return bytes;
}

Written WrittenFrom(const Bytes& bytes)
{
    return {bytes.outputs.value_or(0), bytes.motors.value_or(0), bytes.outputs.has_value(),
            bytes.motors.has_value()};
}

// The commands that change the K7 or the bus, and so hold the owner lock.
bool Writes(Command command)
{
    switch (command) {
    case Command::Outputs:
    case Command::Output:
    case Command::Pulse:
    case Command::Motors:
    case Command::Motor:
    case Command::Address:
    case Command::Baud:
    case Command::Reset:
    case Command::Shell:
        return true;
    default:
        return false;
    }
}

Outcome Shell(Session& s, Printer& out, StopSignals& stop, bool inputOpen, const Owner& owner)
{
    if (!inputOpen)
        return Failed(ExitUsage, "standard input is closed; the shell reads its commands there");
    Written written;
    Outcome start = s.Check("K7SetMotors", s.driver().K7SetMotors(s.address, 0));
    if (start.ok())
        start = s.Check("K7SetOutput", s.driver().K7SetOutput(s.address, 0));
    written.outputsKnown = written.motorsKnown = start.ok();
    owner.Remember(BytesOf(written));
    Reply opening;
    opening.Add(QStringLiteral("motors 0 outputs 0: all outputs ON, motors OFF"),
                {{"command", "shell"}, {"motors", 0}, {"outputs", 0}});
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
        if (const auto* help = std::get_if<HelpText>(&parsed))
            reply.Add(QString::fromStdString(help->text).section(QLatin1Char('\n'), 0, 0), {});
        else if (const auto* bad = std::get_if<Outcome>(&parsed))
            outcome = *bad;
        else
            outcome = Run(s, std::get<Request>(parsed), written, stop, reply);
        owner.Remember(BytesOf(written));
        Answer(out, outcome, reply);
        if (stop.Stopped())
            return outcome.status > 128 ? outcome : Outcome{};
    }
    return {};
}

Outcome Dispatch(Session& s, const Request& r, Printer& out, StopSignals& stop, bool inputOpen)
{
    if (Outcome opened = s.Open(r.serial); !opened.ok())
        return opened;
    if (NeedsK7(r.command))
        if (Outcome chosen = s.ChooseK7(); !chosen.ok())
            return chosen;
    if (r.command == Command::Watch)
        return Watch(s, r, out, stop);
    Owner owner(s.serial);
    if (NeedsK7(r.command) && Writes(r.command))
        if (Outcome taken = owner.Take(); !taken.ok())
            return taken;
    if (r.command == Command::Shell)
        return Shell(s, out, stop, inputOpen, owner);
    Written written = WrittenFrom(owner.Known());
    Reply reply;
    Outcome outcome = Run(s, r, written, stop, reply);
    if (Writes(r.command))
        owner.Remember(BytesOf(written));
    if (outcome.ok()) {
        if (out.json())
            for (const QJsonObject& object : reply.objects)
                out.Json(object);
        else
            for (const QString& line : reply.lines)
                out.Text(line);
    }
    return outcome;
}

} // namespace

int RunProgram(RlbDriver& driver, const Request& request, StopSignals& stop, Printer& out,
               bool inputOpen)
{
    Session session(driver);
    Outcome outcome = Dispatch(session, request, out, stop, inputOpen);
    session.Close();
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
