#include "Recording.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <poll.h>

#include "Printer.h"
#include "k7/Device.h"
#include "k7/Error.h"
#include "Events.h"
#include "VcdReader.h"

namespace ctl {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto FlushEvery = std::chrono::seconds(1);
constexpr auto RestartEvery = std::chrono::seconds(1);

int64_t SteadyNs(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The K7 as the recorder sees it, from libk7's events: inputs and the failed
// state as the polls saw them, outputs and motors as the controlling program
// recorded its writes, each with the time it was seen.
class Looks {
public:
    Looks(k7::Device& device, int64_t originNs) : device_(device), originNs_(originNs)
    {
        current_.inputs = device.inputs();
        TakeState();
        // Afterwards the failed state comes from the events, which carry the
        // driver's text and keep their order with the restarts.
        current_.failed = device.failed();
    }

    const k7rec::Sample& First() const { return current_; }

    // One look for each event, and one at `now` when no event came and `tick` asks for one.
    void Take(Clock::time_point now, bool tick, std::vector<k7rec::Sample>& out)
    {
        bool any = false;
        for (const k7::Event& event : device_.ReadEvents()) {
            Apply(event);
            current_.timeNs = std::max(current_.timeNs, int64_t(event.timestampNs) - originNs_);
            out.push_back(current_);
            Reset();
            any = true;
        }
        if (device_.overflows() != overflows_) {
            // Events were dropped: the K7 is read again, and the gap said.
            overflows_ = device_.overflows();
            current_.inputs = device_.inputs();
            TakeState();
            current_.lostPoll = true;
        }
        if (!any && tick)
            At(now, out);
    }

    // A look at `now` whatever came: where the capture ends.
    void At(Clock::time_point now, std::vector<k7rec::Sample>& out)
    {
        current_.timeNs = std::max(current_.timeNs, SteadyNs(now) - originNs_);
        out.push_back(current_);
        Reset();
    }

private:
    void Apply(const k7::Event& event) { k7rec::Apply(current_, event); }

    void TakeState()
    {
        const k7::State state = device_.state();
        if (state.outputs)
            current_.outputs = uint8_t(~*state.outputs);
        if (state.motors)
            SetMotors(*state.motors);
    }

    void SetMotors(uint8_t raw) { k7rec::SetMotors(current_, raw); }

    void Reset()
    {
        current_.lostPoll = false;
        current_.restart = false;
        current_.failure.clear();
    }

    k7::Device& device_;
    int64_t originNs_;
    k7rec::Sample current_;
    uint64_t overflows_ = 0;
};

int Status(const std::exception& error)
{
    if (dynamic_cast<const k7::NoDeviceError*>(&error))
        return ExitNoK7;
    return ExitDriverFailed;
}

// Waits until `until` or a stop signal or a K7 event; true on a stop signal.
bool WaitFor(k7::Device& device, StopSignals& stop, Clock::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd fds[2] = {{device.descriptor(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    poll(fds, 2, int(std::max<int64_t>(left, 0)));
    return stop.Stopped();
}

int Finished(k7rec::Recorder& recorder)
{
    if (recorder.Close() && !recorder.Failed())
        return ExitOk;
    Complain(recorder.Error());
    return ExitOutputFailed;
}

} // namespace

int RunRecord(const RecordRequest& r, StopSignals& stop)
{
    k7::Options options;
    options.serial = r.serial;
    options.start = k7::StartState::None();
    options.period = std::chrono::milliseconds(r.intervalMs);
    options.control = false;
    options.program = "k7ctl record";
    std::unique_ptr<k7::Device> device;
    try {
        device = std::make_unique<k7::Device>(options);
    } catch (const std::exception& error) {
        Complain(error.what());
        return Status(error);
    }
    const Clock::time_point start = Clock::now();
    Looks looks(*device, SteadyNs(start));
    k7rec::Recorder recorder(r.kind, r.info, r.output);
    k7rec::Capture capture(r.capture);
    std::vector<k7rec::Sample> taken, kept;
    capture.Add(looks.First(), kept);

    // A capture that counts its looks, or waits for a trigger, looks at every
    // poll; any other is woken by the K7's events alone, looks once a second
    // beside them (rotation and the flush go by its time) and once at its end.
    const bool everyPoll = r.capture.count > 0 || r.capture.trigger;
    const Clock::time_point end = !everyPoll && r.capture.durationNs > 0
                                      ? start + std::chrono::nanoseconds(r.capture.durationNs)
                                      : Clock::time_point::max();
    const auto interval = std::chrono::milliseconds(r.intervalMs);
    Clock::time_point nextLook = start + interval, nextFlush = start + FlushEvery;
    Clock::time_point nextRestart = start;
    for (;;) {
        for (const k7rec::Sample& s : kept)
            if (!recorder.Write(s))
                return Finished(recorder);
        kept.clear();
        if (capture.Done())
            break;
        Clock::time_point until = everyPoll ? std::min(nextLook, nextFlush) : nextFlush;
        until = std::min(until, end);
        if (device->failed())
            until = std::min(until, nextRestart);
        const bool stopped = WaitFor(*device, stop, until);
        const Clock::time_point now = Clock::now();
        taken.clear();
        if (stopped || now >= end) {
            if (everyPoll)
                break;
            // The last look is at the end asked for, or when the signal came.
            const Clock::time_point last = stopped ? now : end;
            looks.Take(last, false, taken);
            looks.At(last, taken);
            for (const k7rec::Sample& s : taken)
                capture.Add(s, kept);
            for (const k7rec::Sample& s : kept)
                if (!recorder.Write(s))
                    return Finished(recorder);
            break;
        }
        const bool tick = now >= (everyPoll ? nextLook : nextFlush);
        if (tick && everyPoll)
            nextLook = std::max(nextLook + interval, now); // behind: no burst of looks
        looks.Take(now, tick, taken);
        for (const k7rec::Sample& s : taken)
            capture.Add(s, kept);
        if (now >= nextFlush) {
            nextFlush = now + FlushEvery;
            if (!recorder.Flush())
                return Finished(recorder);
        }
        // A reader brings a failed K7 back itself, so a long capture goes on.
        if (device->failed() && now >= nextRestart) {
            nextRestart = now + RestartEvery;
            try {
                device->Restart();
            } catch (const std::exception&) {
                // Still failed; the next try comes in a second.
            }
        }
    }
    device->Close();
    return Finished(recorder);
}

int RunPlot(const PlotRequest& r)
{
    std::string error;
    const std::optional<k7rec::Recording> recording = k7rec::ReadVcdFile(r.input, &error);
    if (!recording) {
        Complain(r.input + ": " + error);
        return ExitUsage;
    }
    if (!k7rec::SavePlot(*recording, r.options, r.output, &error)) {
        Complain(error);
        return ExitOutputFailed;
    }
    return ExitOk;
}

} // namespace ctl
