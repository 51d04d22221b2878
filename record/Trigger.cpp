/*
 * Decides which looks of a stream belong to a capture. Parse turns the trigger's text into
 * conditions, and Fires tests them on the inputs of two neighbouring looks. Until the trigger
 * fires, Add keeps looks in ring_; the look that fires sets the time origin and releases the ring,
 * and from then on looks go straight through Emit, which sets done_ when the count or duration is
 * used up. Looks have to come in time order.
 */
#include "Trigger.h"

#include <algorithm>

namespace k7rec {

std::optional<Trigger> Trigger::Parse(std::string_view text, std::string* error)
{
    Trigger trigger;
    auto bad = [&](std::string_view part) {
        if (error)
            *error = "\"" + std::string(part) +
                     "\" is not a trigger: inN=0|1|r|f|e with N 1-8, joined by commas";
        return std::nullopt;
    };
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // The length test comes first because it makes the indexing after it valid. It also
        // refuses an empty part, as between two commas in a row.
        if (part.size() != 5 || !part.starts_with("in") || part[2] < '1' || part[2] > '8' ||
            part[3] != '=' || std::string_view("01rfe").find(part[4]) == std::string_view::npos)
            return bad(part);
        trigger.conditions_.push_back({part[2] - '0', part[4]});
        if (comma != std::string_view::npos && text.empty())
            return bad("");
    }
    if (trigger.conditions_.empty())
        return bad("");
    return trigger;
}

bool Trigger::Fires(uint8_t before, uint8_t now) const
{
    for (const Condition& c : conditions_) {
        bool was = Line(before, c.line);
        bool is = Line(now, c.line);
        bool holds = (c.letter == '0' && !is) || (c.letter == '1' && is) ||
                     (c.letter == 'r' && !was && is) || (c.letter == 'f' && was && !is) ||
                     (c.letter == 'e' && was != is);
        if (!holds)
            return false;
    }
    return true;
}

Capture::Capture(CaptureOptions options) : options_(std::move(options))
{
    int pct = std::clamp(options_.preTriggerPercent, 0, 100);
    // One place stays free for the look that fires: 100 looks at 100 percent keep 99 from before
    // it.
    if (options_.count > 0)
        preCount_ = std::min<uint64_t>(options_.count * uint64_t(pct) / 100, options_.count - 1);
    preNs_ = options_.durationNs * pct / 100;
    triggered_ = !options_.trigger;
}

void Capture::Add(const Sample& sample, std::vector<Sample>& out)
{
    if (done_)
        return;
    bool edgeSeen = lastInputs_.has_value();
    // The first look has none before it and is compared with itself, so only a trigger made of
    // levels alone can fire on it.
    uint8_t before = lastInputs_.value_or(sample.inputs);
    lastInputs_ = sample.inputs;
    if (!triggered_) {
        bool levelsOnly = true;
        for (const auto& c : options_.trigger->Conditions())
            levelsOnly = levelsOnly && (c.letter == '0' || c.letter == '1');
        if ((edgeSeen || levelsOnly) && options_.trigger->Fires(before, sample.inputs)) {
            triggered_ = true;
            originNs_ = sample.timeNs;
            // The ring was last cut against an earlier look, so a ring kept by time is cut again
            // against the trigger's own time.
            while (options_.count == 0 && !ring_.empty() &&
                   ring_.front().timeNs < originNs_ - preNs_)
                ring_.pop_front();
            if (!options_.waitTrigger)
                for (const Sample& kept : ring_)
                    Emit(kept, out);
            // Held looks count even when waitTrigger kept them back: 100 looks at 10 percent with
            // a full ring leave 90 from the trigger on.
            emitted_ = ring_.size();
            ring_.clear();
        } else {
            KeepBeforeTrigger(sample);
            return;
        }
    }
    Emit(sample, out);
}

void Capture::KeepBeforeTrigger(const Sample& sample)
{
    ring_.push_back(sample);
    if (options_.count > 0) {
        while (ring_.size() > preCount_)
            ring_.pop_front();
    } else {
        while (!ring_.empty() && ring_.front().timeNs < sample.timeNs - preNs_)
            ring_.pop_front();
    }
}

void Capture::Emit(Sample sample, std::vector<Sample>& out)
{
    sample.timeNs -= originNs_;
    // The part before the trigger belongs to the duration: 2 s at 25 percent end 1.5 s after the
    // trigger. A look exactly at the end still goes out; the first later one is dropped and ends
    // the capture.
    if (options_.durationNs > 0 && sample.timeNs > options_.durationNs - preNs_ &&
        options_.trigger) {
        done_ = true;
        return;
    }
    if (!options_.trigger && options_.durationNs > 0 && sample.timeNs > options_.durationNs) {
        done_ = true;
        return;
    }
    out.push_back(std::move(sample));
    ++emitted_;
    if (options_.count > 0 && emitted_ >= options_.count)
        done_ = true;
}

} // namespace k7rec
