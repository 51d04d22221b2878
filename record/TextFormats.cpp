// The event CSV, the fixed-rate CSV and JSONL: one line an event or a row.
#include "FormatParts.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace k7rec {

// The sign is printed apart from the digits because the whole part loses it between -1 s and 0:
// -500,000,000 ns splits into 0 and -500,000,000 and comes out as -0.500000000.
std::string Seconds(int64_t ns)
{
    char text[40];
    int64_t whole = ns / 1'000'000'000;
    int64_t part = ns % 1'000'000'000;
    const char* sign = ns < 0 ? "-" : "";
    std::snprintf(text, sizeof text, "%s%lld.%09lld", sign,
                  static_cast<long long>(std::llabs(whole)),
                  static_cast<long long>(std::llabs(part)));
    return text;
}

// Blanks out characters that would break the text around them: a $ could form $end inside a VCD
// comment, a quote or backslash would upset a JSON string, and a line break would split a JSONL
// line. Each becomes one space, so the length stays the same.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += (c == '\n' || c == '\r' || c == '$' || c == '"' || c == '\\') ? ' ' : c;
    return out;
}

const char* MotorWord(uint8_t state)
{
    static const char* const words[] = {"off", "forward", "reverse", "both"};
    return words[state & 3u];
}

// The count must match the columns RateCsv writes after the time: 8 inputs, 8 outputs, two bits
// for each of 2 motors and the failed column make 21, so 1000 Hz gives
// csv:column_formats=t,21l:samplerate=1000.
std::string SigrokCsvInput(int64_t rateHz)
{
    int logic = InputLines + OutputLines + 2 * Motors + 1;
    return "csv:column_formats=t," + std::to_string(logic) +
           "l:samplerate=" + std::to_string(rateHz);
}

namespace {

// A line's change, the one thing both the event CSV and JSONL are made of.
struct Change {
    std::string line; // in3, out1, motor2, failed
    uint32_t value;
};

// Lists the lines that differ from the look before, in a fixed order. A null before means that a
// file is starting: all 19 lines are listed, so the file carries its whole starting state.
std::vector<Change> Changes(const Sample& s, const Sample* before)
{
    std::vector<Change> out;
    for (int n = 1; n <= InputLines; ++n)
        if (!before || Line(s.inputs, n) != Line(before->inputs, n))
            out.push_back({"in" + std::to_string(n), Line(s.inputs, n)});
    for (int n = 1; n <= OutputLines; ++n)
        if (!before || Line(s.outputs, n) != Line(before->outputs, n))
            out.push_back({"out" + std::to_string(n), Line(s.outputs, n)});
    for (int m = 1; m <= Motors; ++m)
        if (!before || s.motors[m - 1] != before->motors[m - 1])
            out.push_back({"motor" + std::to_string(m), s.motors[m - 1] & 3u});
    if (!before || s.failed != before->failed)
        out.push_back({"failed", s.failed ? 1u : 0u});
    return out;
}

class EventCsv final : public Format {
public:
    std::string Begin(const Sample& first) override
    {
        last_ = first;
        return "time_s,line,value\n" + Rows(first, nullptr);
    }
    std::string Add(const Sample& s) override
    {
        std::string out = Rows(s, &last_);
        last_ = s;
        return out;
    }
    std::string End(int64_t) override { return {}; }

private:
    static std::string Rows(const Sample& s, const Sample* before)
    {
        std::string out;
        std::string time = Seconds(s.timeNs);
        // A lost poll and a restart belong to the look itself and are not states to compare, so
        // they are written even when no line changed, ahead of the changes.
        if (s.lostPoll)
            out += time + ",lost_poll,1\n";
        if (s.restart)
            out += time + ",restart,1\n";
        for (const Change& c : Changes(s, before))
            out += time + "," + c.line + "," + std::to_string(c.value) + "\n";
        return out;
    }
    Sample last_;
};

// Each object is built in pieces: Head opens it and leaves it open, Body adds the keys of a
// change, and Events closes it with the brace and line end.
class Jsonl final : public Format {
public:
    std::string Begin(const Sample& first) override
    {
        last_ = first;
        return Events(first, nullptr);
    }
    std::string Add(const Sample& s) override
    {
        std::string out = Events(s, &last_);
        last_ = s;
        return out;
    }
    std::string End(int64_t) override { return {}; }

private:
    std::string Events(const Sample& s, const Sample* before)
    {
        std::string out;
        if (s.lostPoll)
            out += Head(s, "lost_poll") + "}\n";
        if (s.restart)
            out += Head(s, "restarted") + "}\n";
        for (const Change& c : Changes(s, before))
            out += Head(s, "") + Body(s, c) + "}\n";
        return out;
    }
    std::string Head(const Sample& s, const char* event)
    {
        // Begin does not reset sequence_, so the numbers start at 1 and run on across the files of
        // a rotated recording.
        std::string out = "{\"time_ns\":" + std::to_string(s.timeNs) +
                          ",\"sequence\":" + std::to_string(++sequence_);
        if (*event)
            out += std::string(",\"event\":\"") + event + "\"";
        return out;
    }
    static std::string Body(const Sample& s, const Change& c)
    {
        const std::string& l = c.line;
        if (l == "failed")
            return c.value ? ",\"event\":\"failed\",\"text\":\"" + OneLine(s.failure) + "\""
                           : std::string(",\"event\":\"served\"");
        if (l.starts_with("motor"))
            return ",\"event\":\"motor\",\"motor\":" + l.substr(5) + ",\"state\":\"" +
                   MotorWord(static_cast<uint8_t>(c.value)) + "\"";
        bool input = l.starts_with("in");
        return std::string(",\"event\":\"") + (input ? "input" : "output") +
               "\",\"line\":" + l.substr(input ? 2 : 3) + ",\"state\":\"" +
               (c.value ? "on" : "off") + "\"";
    }
    Sample last_;
    uint64_t sequence_ = 0;
};

// One row a period, as a logic analyzer samples: the state each row shows is
// the last look at or before the row's time.
class RateCsv final : public Format {
public:
    // A rate of 0 or less counts as 1 Hz, which avoids a division by zero; 1000 Hz gives a period
    // of 1,000,000 ns.
    explicit RateCsv(CaptureInfo info)
        : periodNs_(1'000'000'000 / (info.rateHz > 0 ? info.rateHz : 1))
    {
    }
    std::string Begin(const Sample& first) override
    {
        std::string out = "time_s";
        for (int n = 1; n <= InputLines; ++n)
            out += ",in" + std::to_string(n);
        for (int n = 1; n <= OutputLines; ++n)
            out += ",out" + std::to_string(n);
        for (int m = 1; m <= Motors; ++m)
            out += ",motor" + std::to_string(m) + "_0,motor" + std::to_string(m) + "_1";
        out += ",failed\n";
        last_ = first;
        // The first row falls on the first look's time, but it is written only by a later Add or
        // by End.
        next_ = first.timeNs;
        return out;
    }
    std::string Add(const Sample& s) override
    {
        // Rows before this look must be written while last_ still holds the older state. With a 1
        // ms period, a first look at 0 and the next at 2.5 ms, the rows at 0, 1 and 2 ms show the
        // first look and the row at 3 ms waits. A look replaced before the next row's time never
        // shows.
        std::string out = RowsBefore(s.timeNs);
        last_ = s;
        return out;
    }
    // The limit is exclusive, so the added 1 ns lets out a row that falls exactly on the last
    // look.
    std::string End(int64_t lastNs) override { return RowsBefore(lastNs + 1); }

private:
    std::string RowsBefore(int64_t ns)
    {
        std::string out;
        for (; next_ < ns; next_ += periodNs_)
            out += Row(next_);
        return out;
    }
    std::string Row(int64_t ns) const
    {
        std::string out = Seconds(ns);
        for (int n = 1; n <= InputLines; ++n)
            out += Line(last_.inputs, n) ? ",1" : ",0";
        for (int n = 1; n <= OutputLines; ++n)
            out += Line(last_.outputs, n) ? ",1" : ",0";
        // The low bit comes first, to match the _0 and _1 columns of the heading: forward is 1,0
        // and reverse is 0,1.
        for (uint8_t m : last_.motors)
            out += std::string((m & 1) ? ",1" : ",0") + ((m & 2) ? ",1" : ",0");
        return out + (last_.failed ? ",1\n" : ",0\n");
    }
    int64_t periodNs_;
    int64_t next_ = 0;
    Sample last_;
};

} // namespace

std::unique_ptr<Format> MakeTextFormat(FormatKind kind, CaptureInfo info)
{
    switch (kind) {
    case FormatKind::EventCsv:
        return std::make_unique<EventCsv>();
    case FormatKind::RateCsv:
        return std::make_unique<RateCsv>(std::move(info));
    // Every other kind ends up as JSONL, so Vcd has to be taken out beforehand, as MakeFormat
    // does.
    default:
        return std::make_unique<Jsonl>();
    }
}

std::unique_ptr<Format> MakeFormat(FormatKind kind, CaptureInfo info)
{
    if (kind == FormatKind::Vcd)
        return MakeVcdFormat(std::move(info));
    return MakeTextFormat(kind, std::move(info));
}

} // namespace k7rec
