/*
 * Turns the words after k7ctl record or k7ctl plot into a checked request, a help text or a usage
 * refusal. One parser takes the options of both commands; ParseRecorder then finds which command
 * was meant, refuses the other's options, and either fills a PlotRequest itself or leaves a
 * RecordRequest to ReadRecordOptions. ReadTime and ReadSize turn numbers with units into
 * nanoseconds and bytes. The first bad option ends the reading, so one refusal is reported at a
 * time. Checks that relate two options read fields filled by earlier steps, so the steps cannot be
 * reordered freely.
 */
#include "Recording.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cmath>

#include "K7Version.h"
#include "Timescale.h"

namespace ctl {

namespace {

const char* const RecordHelp =
    "Usage: k7ctl record [-o FILE|-] [--format vcd|csv|jsonl] [--interval T]\n"
    "         [--duration T | --count N] [--trigger in3=r[,in5=1]]\n"
    "         [--pre-trigger P%] [--wait-trigger] [--rotate SIZE|TIME]\n"
    "         [--rate HZ] [--timescale 1us] [--vcd full|plain]\n"
    "Records the K7's inputs at every poll, its outputs and motors as the\n"
    "controlling program wrote them, the failed state and restarts, with times\n"
    "from the monotonic clock. Only reads the K7: takes no owner lock. Ends after\n"
    "the duration or N looks, or on SIGINT, SIGTERM or SIGHUP, the file whole.\n\n"
    "  -o FILE          where to write (default - : standard output)\n"
    "  --format F       vcd (default); csv: time_s,line,value, or with --rate a\n"
    "                   row a sample; jsonl: one event an object\n"
    "  --interval T     the poll period, 1ms to 10s (default 10ms; bare: ms)\n"
    "  --duration T     how long to record (bare: seconds)\n"
    "  --count N        how many looks to record\n"
    "  --trigger C      start at in<N>=0|1|r|f|e, conditions joined by commas\n"
    "  --pre-trigger P  the capture's share kept from before the trigger, 0-100%\n"
    "  --wait-trigger   keep nothing from before the trigger\n"
    "  --rotate X       a new numbered file after SIZE (64k, 10M) or TIME (1h)\n"
    "  --rate HZ        with --format csv: fixed-rate rows, HZ a second\n"
    "  --timescale U    the VCD's unit: 1, 10 or 100 of s, ms, us, ns (1us)\n"
    "  --vcd plain      motors as 1-bit wires, a failed wire, no comments\n"
    "                   between stamps: the VCD Debian's sigrok-cli reads\n\n"
    "Exit status: 0 done, 1 a driver call failed, 2 usage error, 3 no K7,\n"
    "4 the file could not be written.\n\nExample:\n"
    "  k7ctl record -o run.vcd --duration 10s\n";

const char* const PlotHelp =
    "Usage: k7ctl plot FILE -o OUT.png|OUT.svg [--from T --to T] [--width PX]\n"
    "Draws a VCD recording as a logic analyzer shows it: a row a line, a time axis,\n"
    "the failed state shaded. T is a time in the recording (1.5s, -200ms; bare: s).\n\n"
    "Example:\n  k7ctl plot run.vcd -o run.png --from 0 --to 2s\n";

// The reason is followed by a pointer to the command's own help: for plot it adds (see k7ctl plot
// --help). The parser's own errors in ParseRecorder do not pass through here, because the command
// is not yet known at that point.
Outcome Refused(const char* command, const std::string& reason)
{
    return Failed(ExitUsage, reason + " (see k7ctl " + command + " --help)");
}

struct Unit {
    const char* name;
    int64_t ns;
};
// ReadTime compares these names exactly, so a unit must be in lower case. A single m is not among
// them: minutes are written min.
constexpr Unit TimeUnits[] = {{"ns", 1},         {"us", 1000},         {"ms", 1000000},
                              {"s", 1000000000}, {"min", 60000000000}, {"h", 3600000000000}};

// Declared early because ParseRecorder calls it and the body stands at the end. Both unnamed
// namespaces are one and the same in this translation unit. An empty result means success.
std::optional<RecorderParsed> ReadRecordOptions(const QCommandLineParser& p, RecordRequest& r);

} // namespace

// The result is the number times its unit, rounded to a whole nanosecond: 1.5s gives 1500000000,
// and a bare 10 with bareNs 1000000 gives 10 ms. Another form, an unknown unit, too large a value
// or a minus sign where signedTime is false gives nullopt.
std::optional<int64_t> ReadTime(const QString& text, int64_t bareNs, bool signedTime)
{
    static const QRegularExpression form(QStringLiteral("^(-?[0-9]+(?:\\.[0-9]+)?) *([a-z]*)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch() || (!signedTime && text.trimmed().startsWith(QLatin1Char('-'))))
        return std::nullopt;
    // A written unit starts at 0 and stays 0 when the table lacks it, which is refused below. A
    // caller passing bareNs 0 therefore makes the unit compulsory, as --rotate does.
    int64_t unit = m.captured(2).isEmpty() ? bareNs : 0;
    for (const Unit& u : TimeUnits)
        if (m.captured(2) == QLatin1String(u.name))
            unit = u.ns;
    const double value = m.captured(1).toDouble() * double(unit);
    // 9.0e18 lies just under the int64_t limit of about 9.22e18, so the rounding below cannot
    // overflow. In hours the bound is 2500000h.
    if (unit == 0 || std::fabs(value) > 9.0e18)
        return std::nullopt;
    return std::llround(value);
}

std::optional<uint64_t> ReadSize(const QString& text)
{
    // Only k may be in either case. 10m is no size, and since ReadTime has no unit m either,
    // --rotate refuses it rather than guessing.
    static const QRegularExpression form(QStringLiteral("^([0-9]+) *([kKMG]?)B?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString unit = m.captured(2).toUpper();
    const int shift = unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : 0;
    bool ok = false;
    const qulonglong value = m.captured(1).toULongLong(&ok);
    // The bound is tested before the shift so that no high bits are lost: with M the number may be
    // at most 2^42, and no result exceeds 2^62. 64k passes and becomes 64 << 10 = 65536.
    if (!ok || value > (1ull << (62 - shift)))
        return std::nullopt;
    return uint64_t(value) << shift;
}

// The words must hold record or plot as a positional word, optionally after help, because the
// command is taken from the front of the positional list. IsRecorderCommand is the matching test.
RecorderParsed ParseRecorder(const QStringList& words)
{
    QCommandLineParser p;
    // The options of both commands are registered together, since the words must be parsed before
    // it is known which command they name. The descriptions stay empty because the help comes from
    // the fixed texts above.
    p.addOptions({{QStringList{"o", "output"}, {}, "FILE"},
                  QCommandLineOption(QStringList{"h", "help"}),
                  {"serial", {}, "N"},
                  {"format", {}, "F"},
                  {"interval", {}, "T"},
                  {"duration", {}, "T"},
                  {"count", {}, "N"},
                  {"trigger", {}, "C"},
                  {"pre-trigger", {}, "P"},
                  QCommandLineOption(QStringLiteral("wait-trigger")),
                  {"rotate", {}, "X"},
                  {"rate", {}, "HZ"},
                  {"timescale", {}, "U"},
                  {"vcd", {}, "LAYOUT"},
                  {"from", {}, "T"},
                  {"to", {}, "T"},
                  {"width", {}, "PX"}});
    if (!p.parse(QStringList{QStringLiteral("k7ctl")} + words))
        return Failed(ExitUsage, p.errorText().toStdString() + " (see k7ctl --help)");
    QStringList args = p.positionalArguments();
    const bool asked = args.first() == QLatin1String("help");
    if (asked)
        args.removeFirst();
    const bool plot = args.takeFirst() == QLatin1String("plot");
    const char* name = plot ? "plot" : "record";
    // Help is answered before the remaining checks, so plot --help works without a FILE.
    if (p.isSet("help") || asked)
        return HelpText{plot ? PlotHelp : RecordHelp};
    const QStringList recordOnly{"serial", "format",  "interval",    "duration",
                                 "count",  "trigger", "pre-trigger", "wait-trigger",
                                 "rotate", "rate",    "timescale",   "vcd"};
    const QStringList plotOnly{"from", "to", "width"};
    // Walks the other command's list, so record --width 800 is refused instead of ignored. A new
    // option for one command must be entered in its list, or the other command would accept it
    // silently. -o and --help are in neither list, as both commands take them.
    for (const QString& option : plot ? recordOnly : plotOnly)
        if (p.isSet(option))
            return Refused(name, std::string(name) + " takes no --" + option.toStdString());

    if (!plot) {
        if (!args.isEmpty())
            return Refused(name, "record: unexpected argument \"" + args[0].toStdString() + "\"");
        RecordRequest r;
        if (std::optional<RecorderParsed> bad = ReadRecordOptions(p, r))
            return *bad;
        return r;
    }
    PlotRequest r;
    if (args.size() != 1)
        return Refused(name, args.isEmpty() ? "plot: which recording? give FILE"
                                            : "plot: one FILE, not " + std::to_string(args.size()));
    r.input = args[0].toStdString();
    r.output = p.value("o");
    // A missing -o is refused here as well: its value is then empty and has neither ending. The
    // case of the ending does not matter.
    if (!r.output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) &&
        !r.output.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return Refused(name, "plot: -o must name a .png or .svg file");
    for (const char* edge : {"from", "to"}) {
        if (!p.isSet(edge))
            continue;
        // Unlike the times of record, these may be negative, and a bare number is in seconds: -0.2
        // and -200ms give the same point.
        const std::optional<int64_t> t = ReadTime(p.value(edge), 1000000000, true);
        if (!t)
            return Refused(name, std::string("--") + edge + ": \"" + p.value(edge).toStdString() +
                                     "\" is not a time (1.5s, 200ms)");
        (edge[0] == 'f' ? r.options.fromNs : r.options.toNs) = *t;
    }
    // The edges are compared only when both were given. Equal edges are refused too, as they would
    // leave no span to draw.
    if (r.options.fromNs && r.options.toNs && *r.options.toNs <= *r.options.fromNs)
        return Refused(name, "plot: --to must come after --from");
    if (p.isSet("width")) {
        bool ok = false;
        r.options.width = p.value("width").toInt(&ok);
        if (!ok || r.options.width < 320 || r.options.width > 16384)
            return Refused(name, "--width: 320 to 16384 pixels");
    }
    return r;
}

namespace {

// Fills r step by step and returns at the first refusal; r may then be half filled, and
// ParseRecorder drops it.
std::optional<RecorderParsed> ReadRecordOptions(const QCommandLineParser& p, RecordRequest& r)
{
    auto bad = [](const std::string& reason) { return RecorderParsed(Refused("record", reason)); };
    const QString format = p.isSet("format") ? p.value("format") : QStringLiteral("vcd");
    const bool vcd = format == QLatin1String("vcd");
    // csv stands for two kinds: with --rate it is RateCsv, without it EventCsv. The range of the
    // rate itself is checked further down.
    if (vcd)
        r.kind = k7rec::FormatKind::Vcd;
    else if (format == QLatin1String("csv"))
        r.kind = p.isSet("rate") ? k7rec::FormatKind::RateCsv : k7rec::FormatKind::EventCsv;
    else if (format == QLatin1String("jsonl"))
        r.kind = k7rec::FormatKind::Jsonl;
    else
        return bad("--format: \"" + format.toStdString() + "\" is not vcd, csv or jsonl");
    if (p.isSet("rate") && format != QLatin1String("csv"))
        return bad("--rate makes a fixed-rate CSV: give it with --format csv");
    if (!vcd && (p.isSet("timescale") || p.isSet("vcd")))
        return bad("--timescale and --vcd belong to --format vcd");
    if (p.isSet("serial")) {
        bool ok = false;
        r.serial = p.value("serial").toInt(&ok);
        if (!ok)
            return bad("--serial: \"" + p.value("serial").toStdString() + "\" is not a number");
    }
    if (p.isSet("o"))
        r.output.path = p.value("o").toStdString();
    if (r.output.path.empty())
        return bad("-o: give a file, or - for standard output");
    if (p.isSet("interval")) {
        const std::optional<int64_t> ns = ReadTime(p.value("interval"), 1000000);
        // The period is stored in whole milliseconds, so 1.5ms (1500000 ns) leaves a remainder and
        // is refused, while 0.5s becomes 500. The upper bound also lets the quotient fit an
        // int32_t.
        if (!ns || *ns % 1000000 != 0 || *ns < 1000000 || *ns > 10000000000)
            return bad("--interval: \"" + p.value("interval").toStdString() +
                       "\" is not whole milliseconds from 1ms to 10s");
        r.intervalMs = int32_t(*ns / 1000000);
    }
    if (p.isSet("duration") && p.isSet("count"))
        return bad("--duration and --count both end a recording: give one");
    if (p.isSet("duration")) {
        const std::optional<int64_t> ns = ReadTime(p.value("duration"), 1000000000);
        if (!ns || *ns <= 0)
            return bad("--duration: \"" + p.value("duration").toStdString() +
                       "\" is not a time above 0 (10s, 5min, 1h)");
        r.capture.durationNs = *ns;
    }
    if (p.isSet("count")) {
        bool ok = false;
        r.capture.count = p.value("count").toULongLong(&ok);
        // Zero is refused here, which lets the --pre-trigger check below read a count of 0 as not
        // given.
        if (!ok || r.capture.count == 0)
            return bad("--count: \"" + p.value("count").toStdString() +
                       "\" is not a count above 0");
    }
    if (p.isSet("trigger")) {
        std::string error;
        r.capture.trigger = k7rec::Trigger::Parse(p.value("trigger").toStdString(), &error);
        if (!r.capture.trigger)
            return bad("--trigger: " + error);
    }
    if (p.isSet("pre-trigger")) {
        QString share = p.value("pre-trigger");
        // The percent sign is optional and only one is removed: 25% and 25 both give 25, while
        // 25%% fails in toInt.
        if (share.endsWith(QLatin1Char('%')))
            share.chop(1);
        bool ok = false;
        r.capture.preTriggerPercent = share.toInt(&ok);
        if (!ok || r.capture.preTriggerPercent < 0 || r.capture.preTriggerPercent > 100)
            return bad("--pre-trigger: \"" + p.value("pre-trigger").toStdString() +
                       "\" is not 0% to 100%");
        if (!r.capture.trigger)
            return bad("--pre-trigger is kept from before a trigger: give --trigger");
        // A percentage needs a length to be a share of. This relies on --count and --duration
        // having been read above.
        if (r.capture.count == 0 && r.capture.durationNs == 0)
            return bad("--pre-trigger is a share of the capture: give --count or --duration");
    }
    r.capture.waitTrigger = p.isSet("wait-trigger");
    if (r.capture.waitTrigger && !r.capture.trigger)
        return bad("--wait-trigger waits for a trigger: give --trigger");
    // An explicit --pre-trigger 0% passes together with --wait-trigger, since the two ask for the
    // same thing.
    if (r.capture.waitTrigger && r.capture.preTriggerPercent > 0)
        return bad("--wait-trigger keeps nothing from before the trigger; drop --pre-trigger");
    if (p.isSet("rotate")) {
        if (r.output.path == "-")
            return bad("--rotate numbers files: give -o FILE");
        const QString x = p.value("rotate");
        // The size is tried first, so bare digits are bytes: 5000 means 5000 bytes. 1h is no size
        // and falls through to the time, giving 3600000000000 ns.
        if (const std::optional<uint64_t> size = ReadSize(x))
            r.output.rotateBytes = *size;
        else if (const std::optional<int64_t> ns = ReadTime(x, 0))
            r.output.rotateNs = *ns;
        // This option fills at most one of the two fields, and 0 counts as not set. One of them
        // must reach its minimum: 4k (4096) and 1s pass, 2k (2048) and 500ms are refused.
        if ((r.output.rotateBytes == 0 || r.output.rotateBytes < 4096) &&
            (r.output.rotateNs == 0 || r.output.rotateNs < 1000000000))
            return bad("--rotate: \"" + x.toStdString() +
                       "\" is not a size of 4k or more (64k, 10M) or a time of 1s or more");
    }
    if (p.isSet("rate")) {
        bool ok = false;
        r.info.rateHz = p.value("rate").toLongLong(&ok);
        // Only csv can get this far with --rate, because the other formats were refused near the
        // top.
        if (!ok || r.info.rateHz < 1 || r.info.rateHz > 1000000)
            return bad("--rate: \"" + p.value("rate").toStdString() + "\" is not 1 to 1000000 Hz");
    }
    if (p.isSet("timescale")) {
        const std::optional<k7rec::Timescale> scale =
            k7rec::Timescale::Parse(p.value("timescale").toStdString());
        if (!scale)
            return bad("--timescale: \"" + p.value("timescale").toStdString() +
                       "\" is not 1, 10 or 100 of s, ms, us or ns");
        r.info.timescale = *scale;
    }
    if (p.isSet("vcd")) {
        if (p.value("vcd") != QLatin1String("plain") && p.value("vcd") != QLatin1String("full"))
            return bad("--vcd: \"" + p.value("vcd").toStdString() + "\" is not full or plain");
        r.info.plainVcd = p.value("vcd") == QLatin1String("plain");
    }
    r.info.version = K7_VERSION;
    return std::nullopt;
}

} // namespace

} // namespace ctl
