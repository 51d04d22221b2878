/*
 * Turns the words of a k7ctl command line, or of one line typed in its shell, into a checked
 * Request, a help text or a usage error. Two tables drive it: Commands gives each command's
 * argument count, option group and help, and Options gives what the parser accepts. ParseRequest
 * parses the words, looks up the command, checks options and argument count, and only then lets
 * ReadArguments convert the values, which relies on that count. The help texts are built from the
 * same tables, so they follow what is parsed. IsRecorderCommand picks out the record and plot
 * commands, which these tables do not hold.
 */
#include "Request.h"

#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <sstream>
#include <string_view>

#include "BusRules.h"
#include "K7Version.h"
#include "MotorBits.h"
#include "NumberReading.h"
#include "k7/Device.h"
#include "k7/Vocabulary.h"

namespace ctl {

namespace {

// The option group a command accepts. ParseRequest compares these values for equality and does not
// test bits, so a command can have one group only; combining two would make it refuse both.
enum Allowed : unsigned {
    NoOptions = 0,
    WatchOptions = 1,
    PulseOptions = 2,
};

// A row serves both parsing and help: name, arguments and options decide what is accepted, while
// syntax, help and example are only printed. arguments is an exact count, neither a minimum nor a
// maximum.
struct CommandInfo {
    const char* name;
    Command command;
    int arguments;
    const char* syntax;
    const char* help;
    const char* example;
    Allowed options = NoOptions;
    // When false, FindCommand does not find the command on a shell line and it is reported as
    // unknown there. watch, shell and wine-port are such commands.
    bool inShell = true;
    bool shellOnly = false;
};

// The order of the rows is the order in k7ctl --help. Line breaks in help are reflowed by Wrapped,
// but an example is printed as it stands, so its further lines carry their own two-space indent.
// The array's size must match the rows: a spare slot would be a row with null texts. A new command
// with arguments or options also needs a case in ReadArguments.
const std::array<CommandInfo, 16> Commands = {{
    {"list", Command::List, 0, "list",
     "Every device on the bus, one a line: index model serial address.",
     "k7ctl list\n  0 K7 417 2"},
    {"inputs", Command::Inputs, 0, "inputs",
     "Reads the K7's inputs once: eight characters, input 1 first, 1 = on, 0 = off.",
     "k7ctl inputs\n  10100000"},
    {"watch", Command::Watch, 0, "watch [--interval MS] [--count N] [--duration S]",
     "Reads the inputs every MS milliseconds (default 100, 1 to 10000). Prints them once, then\n"
     "one line per input that changes, on or off, with the seconds since the start (the time\n"
     "of the read that saw it). Ends after N change lines, after S seconds, or on SIGINT,\n"
     "SIGTERM or SIGHUP.",
     "k7ctl watch --count 2\n  0.000 inputs 10100000\n  1.204 input 3 off\n  2.719 input 3 on",
     WatchOptions, false},
    {"outputs", Command::Outputs, 1, "outputs STATE",
     "Writes all eight outputs. STATE is eight characters, output 1 first, 1 = ON, 0 = OFF;\n"
     "on or off for all eight; or a number, decimal or 0x hex, whose bit 0 is output 1 and\n"
     "a 1 bit ON, as in the characters (0xFF is all ON, 251 is 11011111). Eight characters\n"
     "of 0 and 1 are always read as characters. Prints the outputs written, as eight\n"
     "characters. Words are taken in any case.",
     "k7ctl outputs 11011111\n  11011111"},
    {"pulse", Command::Pulse, 1, "pulse N [--ms MS] [--state STATE]",
     "Writes STATE (as outputs takes it; default the outputs as last written, else all ON)\n"
     "with output N inverted, waits MS milliseconds (default 300, 1 to 60000) and writes\n"
     "STATE. Prints both as outputs prints them.",
     "k7ctl pulse 3\n  11011111 11111111", PulseOptions},
    {"motors", Command::Motors, 2, "motors M1 M2",
     "Writes both motors, each off, forward, reverse or both (both lines high), or 0-3 for "
     "the same, in any case. Prints the two motors written as words, motor 1 first.",
     "k7ctl motors reverse off\n  reverse off"},
    {"address", Command::Address, 1, "address NEW",
     "Moves the K7 to bus address NEW, 0 to 14; an address another device holds is refused.",
     "k7ctl address 7\n  7"},
    {"baud", Command::Baud, 1, "baud RATE",
     "Sets the bus's baud rate: 9600, 19200, 38400, 57600 or 115200.", "k7ctl baud 57600\n  57600"},
    {"reset", Command::Reset, 0, "reset", "Resets the devices on the bus.", "k7ctl reset"},
    {"info", Command::Info, 0, "info", "The K7's factory record, as the panel shows it.",
     "k7ctl info\n  K7\n\n  SN: 417\n  ..."},
    {"last-error", Command::LastError, 0, "last-error", "The driver's text for its last failure.",
     "k7ctl last-error"},
    {"shell", Command::Shell, 0, "shell",
     "Reads commands from standard input, one a line, and answers each with ok ... or error: ....\n"
     "Besides the commands above (not watch): output N on|off and motor N off|forward|reverse\n"
     "change one output or motor and keep the others as last written. The shell starts by\n"
     "writing motors off and all outputs ON. After a failed driver call the next command\n"
     "finds the K7 again first; what was written before is unknown then.",
     "printf 'output 3 off\\nmotor 1 reverse\\n' | k7ctl shell\n"
     "  ok outputs 11111111 motors off off\n  ok 11011111\n  ok reverse off",
     NoOptions, false},
    {"wine-port", Command::WinePort, 2, "wine-port COMn DEVICE",
     "For a Windows driver library run under wine: lets it open DEVICE as its serial port COMn,\n"
     "by a link in this program's own wine prefix ($XDG_DATA_HOME/k7sample/wine). The prefix\n"
     "is made first if need be. Opens no driver; the mapping holds until changed.",
     "k7ctl wine-port COM1 /dev/ttyUSB0", NoOptions, false},
    {"output", Command::Output, 2, "output N on|off",
     "Switches output N and keeps the others as last written; refused while they are "
     "unknown (another program wrote last, or a reset). Prints the outputs written, as\n"
     "outputs does.",
     "k7ctl output 3 off\n  11011111"},
    {"motor", Command::Motor, 2, "motor N off|forward|reverse",
     "Drives motor N and keeps the other as last written; refused while it is unknown. "
     "Prints both motors, as motors does.",
     "k7ctl motor 1 reverse\n  reverse off"},
    {"state", Command::State, 0, "state",
     "The inputs as read now, and the outputs and motors as last written by any program "
     "that controls the K7 (unknown after a reset, or when the last writer kept no record).",
     "k7ctl state\n  inputs 10100000\n  outputs 11011111\n  motor 1 off\n  motor 2 off"},
}};

// A null info means that no command is known yet, and the hint then names the general help. For
// pulse it is (see k7ctl pulse --help).
std::string Hint(const CommandInfo* info)
{
    // The shell's own commands are explained under the shell.
    const char* name = info && info->shellOnly ? "shell" : info ? info->name : nullptr;
    return name ? std::string(" (see k7ctl ") + name + " --help)" : " (see k7ctl --help)";
}

// The usage errors of ParseRequest and its helpers are made here, so they share one exit status
// and end with a hint.
Outcome Usage(const CommandInfo* info, const std::string& reason)
{
    return Failed(ExitUsage, reason + Hint(info));
}

// A paragraph in lines of at most 79 columns, so every help fits a terminal
// of 80; the line breaks written in the table are only spaces.
std::string Wrapped(const std::string& paragraph)
{
    std::string text, line, word;
    std::istringstream words(paragraph);
    while (words >> word) {
        // The 1 is the space before the word: a line of 70 columns still takes a word of 8 (70 + 1
        // + 8 = 79), but one of 9 starts a new line. The test for an empty line keeps a word
        // longer than 79 from putting a blank line before itself; it gets a line of its own,
        // uncut.
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line is still pending when the words run out, so it is added here.
    return text + line + "\n";
}

// k7ctl's options, what the parser takes and the help says of them; the
// general ones are listed by k7ctl --help, the others by their command's help.
struct OptionInfo {
    const char* shortName; // nullptr: none
    const char* name;
    const char* valueName; // nullptr: a switch
    const char* help;
    bool general;
};

// ParseRequest registers these rows for all commands alike. Whether an option suits the command is
// decided there by watchOption and pulseOption, so a new command option must be added to one of
// those as well, or every command would accept it and ignore it.
constexpr OptionInfo Options[] = {
    {nullptr, "json", nullptr, "one JSON object per line instead of text, errors too", true},
    {nullptr, "serial", "N", "the K7 to use when the bus holds several", true},
    {"h", "help", nullptr, "this text; k7ctl COMMAND --help explains one command", true},
    {"V", "version", nullptr, "the program's version", true},
    {nullptr, "interval", "MS", "watch: milliseconds between reads", false},
    {nullptr, "count", "N", "watch: end after N change lines", false},
    {nullptr, "duration", "S", "watch: end after S seconds", false},
    {nullptr, "ms", "MS", "pulse: milliseconds the output stays inverted", false},
    {nullptr, "state", "STATE", "pulse: the outputs written before and after", false},
};

std::string GeneralHelp()
{
    std::string text = "Usage: k7ctl [--json] [--serial N] COMMAND [ARGUMENTS]\n"
                       "Reads and drives the K7 on the RLB bus from scripts and terminals.\n\n"
                       "Commands:\n";
    for (const CommandInfo& c : Commands)
        if (!c.shellOnly)
            text += std::string("  k7ctl ") + c.syntax + "\n";
    // These lines are written by hand because record, plot and help have no row in Commands.
    text += "  k7ctl record [-o FILE] [--format vcd|csv|jsonl] [--duration T] ...\n"
            "  k7ctl plot FILE -o OUT.png|OUT.svg [--from T --to T]\n"
            "  k7ctl help [COMMAND]\n"
            "\nOptions:\n";
    for (const OptionInfo& o : Options) {
        if (!o.general)
            continue;
        std::string left = o.shortName != nullptr
                               ? std::string("  -") + o.shortName + ", --" + o.name
                               : std::string("  --") + o.name;
        if (o.valueName != nullptr)
            left += std::string(" ") + o.valueName;
        // Pads the left part so that the descriptions start in one column. The longest general
        // option, "  -V, --version", has 15 characters and with two spaces gives the 17; a longer
        // one would still keep two spaces but push its own text to the right.
        left.resize(std::max<size_t>(left.size() + 2, 17), ' ');
        text += left + o.help + "\n";
    }
    text +=
        "\n" +
        Wrapped(
            "Numbers are decimal or 0x hexadecimal; a number for the outputs has bit 0 for "
            "output 1 and a 1 bit for ON, as the eight characters read. Exit status: 0 done, 1 a driver "
            "call failed, 2 usage error, 3 no K7 (or several and no --serial), 4 output "
            "could not be written, 5 another program controls the K7, 128 + N a pulse stopped (and undone) by signal N. The "
            "driver library is RLB_DRIVER, else the simulated bus beside the program.");
    return text;
}

std::string CommandHelp(const CommandInfo& c)
{
    return std::string("Usage: ") + (c.shellOnly ? "" : "k7ctl ") + c.syntax + "\n" +
           Wrapped(c.help) + "\nExample:\n  " + c.example + "\n";
}

// A whole number in [lowest, highest], or a usage error naming the argument.
std::variant<int64_t, Outcome> ReadNumberArg(const CommandInfo* info, const char* what,
                                             const QString& word, int64_t lowest, int64_t highest)
{
    // The number is read in 64 bits and compared with the limits before a caller narrows it, so a
    // value too large for the target is reported as out of range and not wrapped. info only shapes
    // the hint and may be null.
    const std::optional<int64_t> value = k7::rules::ReadExactWhole(word.toStdString());
    if (!value)
        return Usage(info, std::string(what) + ": \"" + word.toStdString() + "\" is not a number");
    if (*value < lowest || *value > highest)
        return Usage(info, std::string(what) + ": " + std::to_string(*value) +
                               " is out of range (" + std::to_string(lowest) + " to " +
                               std::to_string(highest) + ")");
    return *value;
}

// The raw byte of the outputs, as k7::ParseOutputs reads them.
std::optional<uint8_t> ReadOutputState(const QString& word)
{
    // A parse exception becomes an empty result, so that the caller can word the error with the
    // argument's name and the command's hint. The motor and switch readers below do the same.
    try {
        return k7::ParseOutputs(word.toStdString());
    } catch (const k7::ParseError&) {
        return std::nullopt;
    }
}

std::optional<int16_t> ReadMotorState(const QString& word)
{
    try {
        return static_cast<int16_t>(k7::ParseMotor(word.toStdString()));
    } catch (const k7::ParseError&) {
        return std::nullopt;
    }
}

std::optional<bool> ReadSwitch(const QString& word)
{
    try {
        return k7::ParseSwitch(word.toStdString());
    } catch (const k7::ParseError&) {
        return std::nullopt;
    }
}

// Reads the command's arguments into the request; an Outcome on the first bad one.
std::optional<Outcome> ReadArguments(const CommandInfo& c, const QStringList& args,
                                     const QCommandLineParser& parser, Request& r)
{
    // Converts one word and stores it in a target of whatever number type the request field has.
    // The cast checks nothing more, so lo and hi must fit that type. On failure the target keeps
    // its value.
    auto number = [&](const char* what, const QString& word, int64_t lo, int64_t hi,
                      auto& target) -> std::optional<Outcome> {
        auto read = ReadNumberArg(&c, what, word, lo, hi);
        if (auto* failed = std::get_if<Outcome>(&read))
            return *failed;
        target = static_cast<std::remove_reference_t<decltype(target)>>(std::get<int64_t>(read));
        return std::nullopt;
    };
    auto outputState = [&](const char* what, const QString& word) -> std::optional<Outcome> {
        const std::optional<uint8_t> state = ReadOutputState(word);
        if (!state)
            return Usage(&c, std::string(what) + ": \"" + word.toStdString() +
                                 "\" is not eight 0/1 characters, on, off or a number 0-255");
        r.outputs = *state;
        return std::nullopt;
    };
    auto motorState = [&](const char* what, const QString& word,
                          int16_t& target) -> std::optional<Outcome> {
        const std::optional<int16_t> state = ReadMotorState(word);
        if (!state)
            return Usage(&c, std::string(what) + ": \"" + word.toStdString() +
                                 "\" is not off, forward, reverse, both or 0-3");
        target = *state;
        return std::nullopt;
    };

    // Holds the first error. Later steps are skipped once it is set, so the user sees the leftmost
    // problem of those read in order.
    std::optional<Outcome> bad;
    switch (c.command) {
    case Command::Watch:
        if (parser.isSet("interval"))
            bad = number("--interval", parser.value("interval"), k7::MinPeriod.count(),
                         k7::MaxPeriod.count(), r.intervalMs);
        // emplace() creates the optional's value before the number is read, because the lambda
        // needs something to write to. If the reading fails the optional stays engaged, which does
        // no harm as ParseRequest then returns the error and drops the request.
        if (!bad && parser.isSet("count"))
            bad = number("--count", parser.value("count"), 1, INT32_MAX, r.count.emplace());
        // The limit INT32_MAX / 1000 is 2147483 seconds, which in milliseconds still fits 32 bits.
        if (!bad && parser.isSet("duration"))
            bad = number("--duration", parser.value("duration"), 1, INT32_MAX / 1000,
                         r.durationS.emplace());
        return bad;
    case Command::Outputs:
        return outputState("STATE", args[0]);
    case Command::Pulse:
        bad = number("N", args[0], 1, 8, r.output);
        if (!bad && parser.isSet("ms"))
            bad = number("--ms", parser.value("ms"), 1, 60000, r.pulseMs);
        if (!bad && parser.isSet("state")) {
            bad = outputState("--state", parser.value("state"));
            // Marks the state as given by the user; the value in r.outputs alone could not tell
            // that from a default.
            r.stateGiven = true;
        }
        return bad;
    case Command::Motors:
        bad = motorState("M1", args[0], r.motors[0]);
        return bad ? bad : motorState("M2", args[1], r.motors[1]);
    case Command::Address:
        // The limits are those of int32_t on purpose: 20 passes here and is refused below with the
        // message about bus addresses, not with a bare range. Only what does not fit 32 bits gets
        // the range message. RATE is read in the same two steps.
        bad = number("NEW", args[0], INT32_MIN, INT32_MAX, r.value);
        if (!bad && !k7::rules::IsBusAddress(r.value))
            bad = Usage(&c, "NEW: " + std::to_string(r.value) + " is not a bus address (0 to 14)");
        return bad;
    case Command::Baud:
        bad = number("RATE", args[0], INT32_MIN, INT32_MAX, r.value);
        if (!bad && !k7::rules::IsBaudRate(r.value))
            bad = Usage(&c, "RATE: " + std::to_string(r.value) +
                                " is not one of 9600, 19200, 38400, 57600, 115200");
        return bad;
    case Command::Output:
        bad = number("N", args[0], 1, 8, r.output);
        // The switch word is read even when N was bad, but then the first error is kept. The else
        // branch also runs in that case, with on possibly empty, hence value_or: for output 9
        // maybe, r.on becomes false and the error about N is returned.
        if (const std::optional<bool> on = ReadSwitch(args[1]); !bad && !on)
            bad = Usage(&c, "\"" + args[1].toStdString() + "\" is not on or off");
        else
            r.on = on.value_or(false);
        return bad;
    case Command::Motor:
        bad = number("N", args[0], 1, 2, r.motor);
        // The state goes into motors[0] whichever motor is meant; r.motor says which one. For
        // motor 2 reverse, r.motor is 2 and motors[0] holds reverse, unlike the motors command,
        // where the index is the motor.
        return bad ? bad : motorState("STATE", args[1], r.motors[0]);
    case Command::WinePort:
        r.port = args[0].toStdString();
        r.device = args[1].toStdString();
        return std::nullopt;
    // The commands left over take no arguments and no options of their own, and ParseRequest has
    // already refused surplus ones.
    default:
        return std::nullopt;
    }
}

// The name must match exactly, in lower case as in the table. The result points into the static
// table, so it stays valid; null means the command does not exist in this context, even if it does
// in the other.
const CommandInfo* FindCommand(const QString& name, bool shellLine)
{
    for (const CommandInfo& c : Commands)
        if (name == QLatin1String(c.name) && (shellLine ? c.inShell : !c.shellOnly))
            return &c;
    return nullptr;
}

} // namespace

// Works by exclusion: a command added to the enum counts as needing the K7 unless it is named
// here.
bool NeedsK7(Command command)
{
    return command != Command::List && command != Command::LastError &&
           command != Command::WinePort;
}

// Looks at the raw words, because the parser in ParseRequest does not know options such as -o or
// --rate and would refuse them. The first word that is not an option decides; without one the
// answer is false.
bool IsRecorderCommand(const QStringList& words)
{
    for (int i = 0; i < words.size(); ++i) {
        // The value of --serial is a separate word and must be skipped, or in --serial 417 record
        // the 417 would be taken for the command. The form --serial=417 is one word and is passed
        // over by the dash test below.
        if (words[i] == QLatin1String("--serial")) {
            ++i;
            continue;
        }
        if (words[i].startsWith(QLatin1Char('-')))
            continue;
        // help record and help plot come there too.
        if (words[i] == QLatin1String("help") && i + 1 < words.size())
            ++i;
        return words[i] == QLatin1String("record") || words[i] == QLatin1String("plot");
    }
    return false;
}

// The checks run from the general to the particular, and the first that fails gives the answer.
// shellLine selects the commands visible in the shell and withholds what belongs to the program's
// own command line.
Parsed ParseRequest(const QStringList& words, bool shellLine)
{
    QCommandLineParser parser;
    for (const OptionInfo& o : Options) {
        // --version belongs to the command line; in the shell it is an unknown option.
        if (shellLine && std::string_view(o.name) == "version")
            continue;
        QStringList names{QLatin1String(o.name)};
        if (o.shortName != nullptr)
            names.prepend(QLatin1String(o.shortName));
        parser.addOption(o.valueName != nullptr ? QCommandLineOption(names, QLatin1String(o.help),
                                                                     QLatin1String(o.valueName))
                                                : QCommandLineOption(names, QLatin1String(o.help)));
    }
    const QString json = QStringLiteral("json"), serial = QStringLiteral("serial"),
                  help = QStringLiteral("help"), version = QStringLiteral("version"),
                  interval = QStringLiteral("interval"), count = QStringLiteral("count"),
                  duration = QStringLiteral("duration"), ms = QStringLiteral("ms"),
                  state = QStringLiteral("state");
    // parse() takes the first word for the program's name, so one is put in front; without it the
    // command itself would be swallowed. Unlike process(), it returns on an error instead of
    // ending the program, which a shell line could not afford.
    if (!parser.parse(QStringList{QStringLiteral("k7ctl")} + words))
        return Usage(nullptr, parser.errorText().toStdString());
    // Asked only outside the shell, since in the shell the option was never registered. It comes
    // before the search for a command, so k7ctl --version needs none.
    if (!shellLine && parser.isSet(version))
        return HelpText{"k7ctl " K7_VERSION "\n"};

    QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        if (parser.isSet(help))
            return HelpText{GeneralHelp()};
        return Usage(nullptr, "no command given");
    }
    const QString name = args.takeFirst();
    // help, or help COMMAND: the same texts as --help and COMMAND --help.
    if (name == QLatin1String("help") && args.size() <= 1) {
        if (args.isEmpty())
            return HelpText{GeneralHelp()};
        // The lookup follows the same context as running the command: help watch on a shell line
        // is answered as unknown.
        if (const CommandInfo* asked = FindCommand(args[0], shellLine))
            return HelpText{CommandHelp(*asked)};
        return Usage(nullptr, "help: unknown command \"" + args[0].toStdString() + "\"");
    }
    const CommandInfo* c = FindCommand(name, shellLine);
    if (!c)
        return Usage(
            nullptr,
            "unknown command \"" + name.toStdString() + "\"" +
                (shellLine && (name == "watch" || name == "shell") ? " in the shell" : ""));
    // Help comes before the option and argument checks, so pulse --help works without N.
    if (parser.isSet(help))
        return HelpText{CommandHelp(*c)};

    const bool watchOption =
        parser.isSet(interval) || parser.isSet(count) || parser.isSet(duration);
    const bool pulseOption = parser.isSet(ms) || parser.isSet(state);
    // Rejects an option of another command's group: pulse 3 --count 2 is refused here, as --count
    // is a watch option. The parser itself accepted it, because it knows the options of every
    // command.
    if ((watchOption && c->options != WatchOptions) || (pulseOption && c->options != PulseOptions))
        return Usage(c, std::string(c->name) + " takes no such option");
    // Both options stay registered for shell lines so that they get this explanation instead of
    // the parser's unknown option.
    if (shellLine && (parser.isSet(json) || parser.isSet(serial)))
        return Usage(c, "--json and --serial are given to the shell itself");
    // From here on the count is exact, which is what lets ReadArguments index args[0] and args[1]
    // without looking.
    if (args.size() < c->arguments)
        return Usage(c, std::string(c->name) + ": missing argument");
    // After the command's name was taken off, index c->arguments is the first surplus word: for
    // outputs on off it is args[1], off.
    if (args.size() > c->arguments)
        return Usage(c, std::string(c->name) + ": unexpected argument \"" +
                            args[c->arguments].toStdString() + "\"");

    Request r;
    r.command = c->command;
    r.json = parser.isSet(json);
    if (parser.isSet(serial)) {
        // The null info makes the hint name the general help, where --serial is explained. The
        // limits are those of int32_t, so the cast below loses nothing.
        auto read = ReadNumberArg(nullptr, "--serial", parser.value(serial), INT32_MIN, INT32_MAX);
        if (auto* failed = std::get_if<Outcome>(&read))
            return *failed;
        r.serial = static_cast<int32_t>(std::get<int64_t>(read));
    }
    // An error leaves the request partly filled; it is dropped here and only the error is
    // returned.
    if (std::optional<Outcome> bad = ReadArguments(*c, args, parser, r))
        return *bad;
    return r;
}

} // namespace ctl
