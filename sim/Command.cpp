/*
 * Turns one command line into one operation on the bus and an exit status. RunCommand answers help
 * and version itself, looks the first word up in Verbs and hands the rest to RunVerb. RunVerb
 * checks the argument count, lets the verb's planner parse the arguments, and only then opens the
 * bus and runs the planned action. A planner returns either a usage error or a closure that owns
 * the parsed values, so a mistyped command ends with ExitUsage before the bus is opened.
 */
#include "Command.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "Bus.h"
#include "K7Version.h"

namespace rlbsim {

namespace {

using Args = std::vector<std::string>;
using Act = std::function<Status(Bus&, std::ostream&)>;

// What a command line asks for, checked before the bus is touched.
struct Plan {
    // Empty means that act is set and may run; with an error here act is empty, and calling it
    // would throw.
    std::string usageError;
    Act act;
};

// One row of the command table. RunVerb enforces minArgs and maxArgs before it calls plan, so a
// planner may index the first minArgs arguments unchecked but must test args.size() for those
// beyond. A planner must not need the bus: it runs before there is one.
struct Verb {
    std::string_view name;
    std::string_view arguments;
    std::string_view help;
    size_t minArgs;
    size_t maxArgs;
    Plan (*plan)(const Args& args);
    // The list that stands for "{}" in the help, kept with the code that checks it.
    std::string (*choices)() = nullptr;
};

Plan Refused(std::string error)
{
    return {std::move(error), {}};
}

// Decimal, or hexadecimal after 0x for whole 32-bit words.
std::optional<int32_t> ParseNumber(std::string_view text)
{
    // At least one character must follow the prefix. A bare "0x" is read as decimal instead, stops
    // at the x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    if (hex) {
        // Parsed unsigned so that all 32 bits can be given: 0xFFFFFFFF becomes -1, while
        // 0x100000000 overflows and is refused, as is a minus sign after the prefix.
        uint32_t word = 0;
        const auto [end, error] = std::from_chars(first, last, word, 16);
        if (error == std::errc() && end == last)
            return static_cast<int32_t>(word);
        return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars stops at the first character it cannot use, so end must reach last: "12a" is
    // refused, and so are " 12", "+12" and 2147483648, which is one too large.
    if (error == std::errc() && end == last && first != last)
        return value;
    return std::nullopt;
}

std::string NotANumber(std::string_view what, std::string_view text)
{
    return std::string(what) + " must be a 32-bit number, not \"" + Printable(text) + "\"";
}

// Tries the known names first, then a plain number, so a type without a name can be given too:
// "k7" gives 1, "9" gives 9.
std::optional<int32_t> ParseType(std::string_view text)
{
    for (int32_t type = TypeK7; type <= TypeVT8; ++type) {
        const std::string name = TypeName(type);
        // The form of equal with both ends also compares lengths, so "K" or "K77" does not match
        // "K7". Only the typed letter is raised, because the table holds capitals; the cast is
        // needed since toupper is undefined for negative char values.
        if (std::equal(name.begin(), name.end(), text.begin(), text.end(), [](char a, char b) {
                return a == std::toupper(static_cast<unsigned char>(b));
            }))
            return type;
    }
    return ParseNumber(text);
}

std::string FunctionList()
{
    std::string list;
    for (int i = 0; i < FunctionCount; ++i)
        list += (i > 0 ? ", " : "") + std::string(FunctionName(static_cast<Function>(i)));
    return list;
}

// The names with commas between them, and `last` before the last one.
std::string Listed(const std::vector<std::string>& names, const char* last = ", ")
{
    // Three names a, b and c with " or " as last give "a, b or c". The first name is tested before
    // the last one, so a single name gets no separator.
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
    return list;
}

// The table holds this function, not its text, because Verbs is constexpr and the names come from
// Bus at run time.
std::string ScenarioChoices()
{
    return Listed(Bus::Scenarios(), " or ");
}
std::string FactoryKeyChoices()
{
    return Listed(Bus::FactoryKeys(), " or ");
}

bool IsFactoryKey(std::string_view key)
{
    const auto& keys = Bus::FactoryKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

Plan PlanInit(const Args& args)
{
    const std::string scenario = args.empty() ? "default" : args[0];
    const auto& known = Bus::Scenarios();
    // An unknown name is caught here so that it counts as wrong usage and ends before the bus is
    // opened.
    if (std::find(known.begin(), known.end(), scenario) == known.end())
        return Refused("unknown scenario \"" + Printable(scenario) + "\" (" +
                       Listed(Bus::Scenarios()) + ")");
    // The name is captured by value because the action runs after this planner has returned.
    return {{}, [scenario](Bus& bus, std::ostream&) { return bus.Init(scenario); }};
}

Plan PlanShow(const Args&)
{
    return {{}, [](Bus& bus, std::ostream& out) {
                Result<std::string> shown = bus.Show();
                // Written without a look at the status, so text that comes along with a failure is
                // still shown; the status alone decides the exit code.
                out << shown.value;
                return shown.status;
            }};
}

Plan PlanSetInputs(const Args& args)
{
    const auto serial = ParseNumber(args[0]);
    const auto value = ParseNumber(args[1]);
    if (!serial)
        return Refused(NotANumber("SERIAL", args[0]));
    if (!value)
        return Refused(NotANumber("VALUE", args[1]));
    // The closure copies both optionals; they hold values by now, since the checks above have
    // returned otherwise.
    return {{}, [=](Bus& bus, std::ostream&) { return bus.SetInputs(*serial, *value); }};
}

// Checks only that the arguments can be read as numbers. Whether the address and serial fit the
// bus is left to Bus::Plug, whose refusal ends in ExitRefused, not ExitUsage.
Plan PlanPlug(const Args& args)
{
    const auto type = ParseType(args[0]);
    const auto serial = ParseNumber(args[1]);
    const auto address = ParseNumber(args[2]);
    if (!type)
        return Refused("TYPE must be K7, P3, RX4, P5, VT8 or a number, not \"" +
                       Printable(args[0]) + "\"");
    if (!serial)
        return Refused(NotANumber("SERIAL", args[1]));
    if (!address)
        return Refused(NotANumber("ADDRESS", args[2]));
    return {{}, [=](Bus& bus, std::ostream&) { return bus.Plug(*type, *serial, *address); }};
}

Plan PlanUnplug(const Args& args)
{
    const auto serial = ParseNumber(args[0]);
    if (!serial)
        return Refused(NotANumber("SERIAL", args[0]));
    return {{}, [=](Bus& bus, std::ostream&) { return bus.Unplug(*serial); }};
}

Plan PlanFail(const Args& args)
{
    const auto function = FunctionFromName(args[0]);
    const auto code = ParseNumber(args[1]);
    // Here -1 stands for "no N given", which keeps it apart from an N that could not be read, for
    // which ParseNumber gives nullopt.
    const std::optional<int32_t> count =
        args.size() > 2 ? ParseNumber(args[2]) : std::optional<int32_t>(-1);
    if (!function)
        return Refused("unknown function \"" + Printable(args[0]) + "\" (" + FunctionList() + ")");
    if (!code)
        return Refused(NotANumber("CODE", args[1]));
    // Testing the argument count first lets the -1 of a missing N through, while a typed -1 or 0
    // is refused.
    if (args.size() > 2 && (!count || *count < 1))
        return Refused("N must be a number of calls, 1 or more, not \"" + Printable(args[2]) +
                       "\"");
    // A negative count can only be the missing N by now. "fail K7SetOutput 3" passes nullopt, and
    // "fail K7SetOutput 3 2" passes 2.
    const auto calls = *count < 0 ? std::nullopt : count;
    return {{}, [=](Bus& bus, std::ostream&) { return bus.Fail(*function, *code, calls); }};
}

Plan PlanErrorText(const Args& args)
{
    const std::string text = args[0];
    // The driver hands its text out in a buffer of TextCapacity bytes with
    // its terminator; a longer text would reach the program cut.
    if (text.size() >= static_cast<size_t>(TextCapacity))
        return Refused("TEXT is " + std::to_string(text.size()) +
                       " bytes; the driver's error text holds at most " +
                       std::to_string(TextCapacity - 1));
    return {{}, [text](Bus& bus, std::ostream&) { return bus.SetErrorText(text); }};
}

Plan PlanFactory(const Args& args)
{
    const auto serial = ParseNumber(args[0]);
    if (!serial)
        return Refused(NotANumber("SERIAL", args[0]));
    // All pairs are parsed before the action exists, so one malformed pair refuses the command
    // before a single field is changed.
    std::vector<std::pair<std::string, int32_t>> fields;
    for (size_t i = 1; i < args.size(); ++i) {
        // Splits at the first equals sign. Without one, substr takes the whole argument as key,
        // and the test for npos must precede equals + 1, which would wrap to 0 and parse the key
        // as the value.
        const size_t equals = args[i].find('=');
        const std::string key = args[i].substr(0, equals);
        const auto value =
            equals == std::string::npos ? std::nullopt : ParseNumber(args[i].substr(equals + 1));
        if (!IsFactoryKey(key) || !value)
            return Refused("\"" + Printable(args[i]) + "\" is not KEY=VALUE with KEY one of " +
                           Listed(Bus::FactoryKeys()) + " and VALUE a number");
        fields.emplace_back(key, *value);
    }
    return {{}, [=](Bus& bus, std::ostream&) {
                // Pairs are applied in the order typed, each with its own call. A refusal ends the
                // loop and becomes the result; the pairs before it have already been handed on and
                // are not undone here.
                for (const auto& [key, value] : fields) {
                    if (Status set = bus.SetFactory(*serial, key, value); !set.ok())
                        return set;
                }
                return Status{};
            }};
}

// Wraps one of the Bus readers that take a serial, passed as a member pointer, so that they share
// one action. The number is printed only on success; otherwise a script could take the default 0
// for a reading.
Act PrintNumber(Result<int32_t> (Bus::*read)(int32_t), int32_t serial)
{
    return [=](Bus& bus, std::ostream& out) {
        const Result<int32_t> got = (bus.*read)(serial);
        if (got.ok())
            out << got.value << '\n';
        return got.status;
    };
}

Plan PlanGet(const Args& args)
{
    const std::string& what = args[0];
    // Handled before the others because it alone takes no serial. The table allows one or two
    // arguments for get, so each branch checks its own count.
    if (what == "baud") {
        if (args.size() != 1)
            return Refused("get baud takes no SERIAL");
        return {{}, [](Bus& bus, std::ostream& out) {
                    const Result<int32_t> got = bus.BaudRate();
                    if (got.ok())
                        out << got.value << '\n';
                    return got.status;
                }};
    }
    Result<int32_t> (Bus::*read)(int32_t) = what == "output"    ? &Bus::Output
                                            : what == "motors"  ? &Bus::Motors
                                            : what == "inputs"  ? &Bus::Inputs
                                            : what == "address" ? &Bus::Address
                                                                : nullptr;
    // An unknown word is reported before a missing serial, so "get foo" complains about foo.
    if (read == nullptr)
        return Refused("get what? output, motors, inputs, address or baud, not \"" +
                       Printable(what) + "\"");
    if (args.size() != 2)
        return Refused("get " + what + " needs a SERIAL");
    const auto serial = ParseNumber(args[1]);
    if (!serial)
        return Refused(NotANumber("SERIAL", args[1]));
    return {{}, PrintNumber(read, *serial)};
}

Plan PlanLog(const Args& args)
{
    bool clear = false;
    bool times = false;
    std::optional<Function> function;
    // The words may come in any order. The last condition stores the function it finds and tests
    // it in one go; a second name is refused because function is already set.
    for (const std::string& arg : args) {
        if (arg == "--clear")
            clear = true;
        else if (arg == "--times")
            times = true;
        else if (function || !(function = FunctionFromName(arg)))
            return Refused("log takes one FUNCTION (" + FunctionList() + "), not \"" +
                           Printable(arg) + "\"");
    }
    if (clear && (function || times))
        return Refused("log --clear empties the whole log; give it nothing else");
    if (clear)
        return {{}, [](Bus& bus, std::ostream&) { return bus.ClearLog(); }};
    return {{}, [=](Bus& bus, std::ostream& out) {
                const Result<std::vector<LogEntry>> log = bus.Log(function);
                // With --times a line reads like "81234 K7SetOutput(2, 4) = 0". Entries are
                // printed before the status is returned, so those that came with a failure are
                // shown too.
                for (const LogEntry& entry : log.value)
                    out << (times ? std::to_string(entry.timeMs) + " " : "") << entry.Text()
                        << '\n';
                return log.status;
            }};
}

Plan PlanHold(const Args& args)
{
    const std::optional<int32_t> seconds = ParseNumber(args[0]);
    // Zero is allowed: the lock is then taken, announced and given up without a wait.
    if (!seconds || *seconds < 0)
        return Refused("SECONDS must be a number of seconds, not \"" + Printable(args[0]) + "\"");
    const int32_t wait = *seconds;
    return {{}, [wait](Bus& bus, std::ostream& out) {
                // The inner lambda borrows out and wait by reference, so it must run before Hold
                // returns. The flush by endl matters: without it the line could sit in a buffer
                // until the sleep is over.
                return bus.Hold([&] {
                    // Whoever waits for the lock to be taken reads this line.
                    out << "Holding the bus lock for " << wait << " s" << std::endl;
                    std::this_thread::sleep_for(std::chrono::seconds(wait));
                });
            }};
}

// Counts the serial as well, so factory takes at most 63 pairs.
constexpr size_t Many = 64;

// PrintUsage lists the rows in this order, and a new row needs no other registration. The two
// numbers are the fewest and most arguments after the verb; they must agree with what the planner
// indexes. A help text with "{}" needs a choices function, or the braces are printed as they
// stand.
constexpr Verb Verbs[] = {
    {"init", "[SCENARIO]",
     "(Re)writes the bus with a scenario: {}.\n"
     "The K7 the program serves is serial 417 in each.",
     0, 1, PlanInit, ScenarioChoices},
    {"show", "",
     "Prints the devices, the K7s' inputs, outputs and motors, the baud rate,\n"
     "injected failures and error texts.",
     0, 0, PlanShow},
    {"set-inputs", "SERIAL VALUE",
     "Sets a K7's input word to any 32-bit value (0x... for hexadecimal) and\n"
     "unwires its inputs from its outputs.",
     2, 2, PlanSetInputs},
    {"plug", "TYPE SERIAL ADDRESS",
     "Adds a device: TYPE is K7, P3, RX4, P5, VT8 or a number; ADDRESS is 0 to 14.", 3, 3,
     PlanPlug},
    {"unplug", "SERIAL", "Removes a device.", 1, 1, PlanUnplug},
    {"fail", "FUNCTION CODE [N]",
     "The next N calls (without N: all, until cleared) of the driver function\n"
     "FUNCTION answer CODE without acting. CODE 0 clears.",
     2, 3, PlanFail},
    {"error-text", "TEXT",
     "GetLastErrorText reports TEXT from now on; \"\" goes back to the real text.", 1, 1,
     PlanErrorText},
    {"factory", "SERIAL KEY=VALUE...", "Changes a device's factory record; KEY is {}.", 2, Many,
     PlanFactory, FactoryKeyChoices},
    {"get", "output|motors|inputs|address SERIAL | baud",
     "Prints one number: a K7's output, motor or input byte, a device's address,\n"
     "or the bus's baud rate.",
     1, 2, PlanGet},
    {"log", "[FUNCTION] [--times] | --clear",
     "Prints the recent driver calls, one a line, like K7SetOutput(2, 4) = 0;\n"
     "--times puts a millisecond timestamp first; --clear empties the log.",
     0, 3, PlanLog},
    {"hold", "SECONDS",
     "Holds the bus lock for SECONDS seconds, as a stuck program would: driver\n"
     "calls meanwhile give up after a short wait and answer \"bus busy\".",
     1, 1, PlanHold},
};

// The pointer leads into the static table, so it stays valid for the whole run; null means no such
// verb.
const Verb* FindVerb(std::string_view name)
{
    for (const Verb& verb : Verbs) {
        if (verb.name == name)
            return &verb;
    }
    return nullptr;
}

void PrintUsage(std::ostream& out)
{
    out << "Usage: rlbsim COMMAND [ARGUMENTS]\n"
           "Reads and changes the simulated RLB bus in the file named by RLBSIM_BUS\n"
           "(now "
        << Bus::DefaultPath() << ").\n\nCommands:\n";
    for (const Verb& verb : Verbs)
        out << "  rlbsim " << verb.name << (verb.arguments.empty() ? "" : " ") << verb.arguments
            << '\n';
    out << "\nrlbsim COMMAND --help tells more about one command; rlbsim --version prints\n"
           "the version.\n";
}

std::string Help(const Verb& verb)
{
    std::string help(verb.help);
    // A row with choices must have "{}" in its help: otherwise find gives npos and replace throws.
    // Only the first "{}" is filled in.
    if (verb.choices != nullptr)
        help.replace(help.find("{}"), 2, verb.choices());
    return help;
}

void PrintVerbUsage(std::ostream& out, const Verb& verb)
{
    out << "Usage: rlbsim " << verb.name << (verb.arguments.empty() ? "" : " ") << verb.arguments
        << '\n'
        << Help(verb) << '\n';
}

int RunVerb(const Verb& verb, const Args& args, std::ostream& out, std::ostream& err)
{
    if (args.size() < verb.minArgs || args.size() > verb.maxArgs) {
        err << "rlbsim: wrong number of arguments\n";
        PrintVerbUsage(err, verb);
        return ExitUsage;
    }
    const Plan plan = verb.plan(args);
    // Returning here keeps a usage error apart from the state of the bus: it is reported alike
    // whether or not the bus file can be used.
    if (!plan.usageError.empty()) {
        err << "rlbsim " << verb.name << ": " << plan.usageError << '\n';
        return ExitUsage;
    }
    Bus bus;
    const Status opened = bus.OpenDefault();
    // Only init may mend a file that is not a sound bus, and only in a folder
    // that is ours (a refused folder leaves no name to write to).
    if (!opened.ok() && (verb.name != "init" || bus.Path().empty())) {
        err << "rlbsim: " << opened.error << '\n';
        return ExitRefused;
    }
    // For init this is also reached when opening failed but left a path, so Bus::Init must cope
    // with a bus that did not open.
    const Status done = plan.act(bus, out);
    if (!done.ok()) {
        err << "rlbsim: " << done.error << '\n';
        return ExitRefused;
    }
    return ExitDone;
}

} // namespace

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // A missing command is an error, so the usage goes to err with ExitUsage; the same text asked
    // for by --help goes to out with ExitDone.
    if (args.empty()) {
        PrintUsage(err);
        return ExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintUsage(out);
        return ExitDone;
    }
    if (args[0] == "--version") {
        // K7_VERSION must be a string literal, since it is joined to its neighbours at compile
        // time.
        out << "rlbsim " K7_VERSION "\n";
        return ExitDone;
    }
    const Verb* verb = FindVerb(args[0]);
    if (verb == nullptr) {
        err << "rlbsim: unknown command \"" << Printable(args[0])
            << "\"; rlbsim --help lists them\n";
        return ExitUsage;
    }
    // "--" ends the options: what follows is taken as written, even "--help".
    Args rest(args.begin() + 1, args.end());
    // Without a "--" this is rest.end(), and the search for --help covers all the arguments.
    const auto end = std::find(rest.begin(), rest.end(), "--");
    // Answered before RunVerb counts arguments, so "plug --help" works although plug needs three.
    // "error-text --help" prints help too, while "error-text -- --help" sets the text "--help".
    if (std::find(rest.begin(), end, "--help") != end) {
        PrintVerbUsage(out, *verb);
        return ExitDone;
    }
    // Only the first "--" is dropped; a later one stays an argument, so "error-text -- --" sets
    // the text "--". The erase invalidates end, which is not used again.
    if (end != rest.end())
        rest.erase(end);
    return RunVerb(*verb, rest, out, err);
}

} // namespace rlbsim
