// VCD as both standard viewers read it: the whole state at the first time
// stamp as well as in $dumpvars, because one of them ignores $dumpvars.
#include "Format.h"
#include "FormatParts.h"

#include "K7Version.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace k7rec {

namespace {

// A declared variable and the way to get its value from a look. Var adds one for each $var line,
// and Begin and Add walk the same list, so the values written match the declarations. index is a
// line or motor number counted from 1; ReadFailed ignores it.
struct Wire {
    std::string id;
    int width;
    uint32_t (*read)(const Sample&, int index);
    int index;
};

uint32_t ReadInput(const Sample& s, int line)
{
    return Line(s.inputs, line);
}
uint32_t ReadOutput(const Sample& s, int line)
{
    return Line(s.outputs, line);
}
uint32_t ReadMotor(const Sample& s, int motor)
{
    return s.motors[motor - 1] & 3u;
}
uint32_t ReadMotorBit0(const Sample& s, int motor)
{
    return s.motors[motor - 1] & 1u;
}
uint32_t ReadMotorBit1(const Sample& s, int motor)
{
    return (s.motors[motor - 1] >> 1) & 1u;
}
uint32_t ReadFailed(const Sample& s, int)
{
    return s.failed ? 1u : 0u;
}

// Identifiers from the printable range, one character each for our few wires.
std::string Id(size_t n)
{
    // Ids count up from !, so the 21 wires of the plain form, the most that Header declares, end
    // at 5.
    return std::string(1, static_cast<char>('!' + n));
}

// Local time with its offset from UTC, the same on every system Qt runs on.
std::string LocalDate()
{
    QDateTime now = QDateTime::currentDateTime();
    // ISODate leaves the offset out of a plain local time, so the time is first given a fixed
    // offset and then ends in, for example, +02:00.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

class VcdFormat final : public Format {
public:
    explicit VcdFormat(CaptureInfo info) : info_(std::move(info))
    {
        if (info_.version.empty())
            info_.version = K7_VERSION;
    }

    std::string Begin(const Sample& first) override
    {
        if (!originSet_) {
            // VCD times cannot be negative, so a capture with looks before its trigger is shifted
            // to start at 0: with a 1 us timescale, a first look at -500 us is written at #0 and
            // the trigger falls on #500. The origin is set once, so later files of a rotated
            // recording keep counting on the same clock.
            origin_ = first.timeNs < 0 ? first.timeNs : 0;
            originSet_ = true;
        }
        // Header has to run before the values are read, because it fills wires_.
        std::string out = Header(first);
        std::string values;
        for (const Wire& w : wires_)
            values += Value(w, w.read(first, w.index));
        out += Stamp(first.timeNs) + "$dumpvars\n" + values + "$end\n" + values;
        lastStamp_ = Ticks(first.timeNs);
        // Passing first.failed as the change means that a file starting in the failed state says
        // so, while one starting without it gets no note of a state that ended.
        out += Marks(first, first.failed);
        last_ = first;
        return out;
    }

    std::string Add(const Sample& s) override
    {
        std::string changes;
        for (const Wire& w : wires_) {
            uint32_t now = w.read(s, w.index);
            if (now != w.read(last_, w.index))
                changes += Value(w, now);
        }
        std::string marks = Marks(s, s.failed != last_.failed);
        last_ = s;
        if (changes.empty() && marks.empty())
            return {};
        std::string out;
        // Looks can share a tick: at 1 us, 1200 ns and 1900 ns both fall on #1, and the second
        // adds its changes under the stamp already written.
        if (Ticks(s.timeNs) != lastStamp_)
            out = Stamp(s.timeNs);
        lastStamp_ = Ticks(s.timeNs);
        return out + marks + changes;
    }

    // The last time stamp tells a viewer how long the capture ran after its last
    // change; a change at the very last look holds for one tick, since a reader
    // that makes samples between stamps would drop it otherwise.
    std::string End(int64_t lastNs) override
    {
        // With the last stamp at #40, a last look in tick 40 gives #41 and one in tick 90 gives
        // #90.
        return "#" + std::to_string(std::max(Ticks(lastNs), lastStamp_ + 1)) + "\n";
    }

private:
    std::string Header(const Sample& first)
    {
        std::string out = "$date " + (info_.date.empty() ? LocalDate() : info_.date) + " $end\n";
        out += "$version " + info_.program + " " + info_.version + " $end\n";
        out += "$comment clock " + info_.clock + ", resolution " +
               std::to_string(info_.clockResolutionNs) + " ns $end\n";
        if (origin_ < 0)
            out += "$comment trigger at #" + std::to_string(-origin_ / info_.timescale.ns) +
                   ", time 0 of the capture $end\n";
        out += "$timescale " + info_.timescale.Text() + " $end\n";
        // Begin calls this again for each rotated file; without the clearing, every wire would be
        // listed twice and the ids would run on.
        wires_.clear();
        out += Scope("inputs", "in", InputLines, ReadInput);
        out += Scope("outputs", "out", OutputLines, ReadOutput);
        out += "$scope module motors $end\n";
        for (int m = 1; m <= Motors; ++m) {
            std::string name = "motor" + std::to_string(m);
            // The plain form has one-bit wires only, so a motor is split in two. Marks writes no
            // comments in that form, which is why the failed state gets a wire of its own below.
            if (info_.plainVcd) {
                out += Var(1, name + "_0", ReadMotorBit0, m);
                out += Var(1, name + "_1", ReadMotorBit1, m);
            } else {
                out += Var(2, name, ReadMotor, m);
            }
        }
        out += "$upscope $end\n";
        if (info_.plainVcd)
            out +=
                "$scope module state $end\n" + Var(1, "failed", ReadFailed, 0) + "$upscope $end\n";
        out += "$enddefinitions $end\n";
        (void)first;
        return out;
    }

    std::string Scope(const char* scope, const char* prefix, int lines,
                      uint32_t (*read)(const Sample&, int))
    {
        std::string out = std::string("$scope module ") + scope + " $end\n";
        for (int n = 1; n <= lines; ++n)
            out += Var(1, prefix + std::to_string(n), read, n);
        return out + "$upscope $end\n";
    }

    std::string Var(int width, const std::string& name, uint32_t (*read)(const Sample&, int),
                    int index)
    {
        // The id comes from the list's size before the push, so the order of the Var calls fixes
        // the ids: in1 gets the first, !.
        wires_.push_back({Id(wires_.size()), width, read, index});
        return "$var wire " + std::to_string(width) + " " + wires_.back().id + " " + name +
               " $end\n";
    }

    static std::string Value(const Wire& w, uint32_t v)
    {
        if (w.width == 1)
            return std::to_string(v) + w.id + "\n";
        // A wider value needs the b prefix, its highest bit first and a space before the id:
        // motor1 in reverse is "b10 1", where the last 1 is the id of the 17th wire.
        std::string bits;
        for (int b = w.width - 1; b >= 0; --b)
            bits += ((v >> b) & 1u) ? '1' : '0';
        return "b" + bits + " " + w.id + "\n";
    }

    std::string Marks(const Sample& s, bool failedChanged) const
    {
        std::string out;
        if (info_.plainVcd)
            return out;
        if (s.lostPoll)
            out += "$comment lost poll $end\n";
        if (s.restart)
            out += "$comment restart $end\n";
        if (failedChanged && s.failed)
            out += "$comment failed: " + OneLine(s.failure) + " $end\n";
        if (failedChanged && !s.failed)
            out += "$comment failed state ended $end\n";
        return out;
    }

    // Drops the part of a tick left over, so a stamp is never later than its look; looks must not
    // come before the origin.
    int64_t Ticks(int64_t ns) const { return (ns - origin_) / info_.timescale.ns; }
    std::string Stamp(int64_t ns) const { return "#" + std::to_string(Ticks(ns)) + "\n"; }

    CaptureInfo info_;
    std::vector<Wire> wires_;
    Sample last_;
    int64_t origin_ = 0;
    bool originSet_ = false;
    int64_t lastStamp_ = -1;
};

} // namespace

std::unique_ptr<Format> MakeVcdFormat(CaptureInfo info)
{
    return std::make_unique<VcdFormat>(std::move(info));
}

} // namespace k7rec
